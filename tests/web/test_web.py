"""The browser edition in a real headless Chromium: the page's canvas after
the same input as a headless run is that run's picture, bit for bit; the
saved PNG is the canvas; the page is scaled crisply, names its keys, says
when the transmitter is off, and loads nothing from elsewhere.

Run by ctest a class a test (web_page.Class, label browser), or with Debian's /usr/bin/python3
from the project's top folder; the site and the runner are build-web/site
and build/hwtest-headless unless HWTEST_SITE and HWTEST_HEADLESS say
otherwise. Without Chromium or the site it says so and ends as skipped."""

import functools
import http.server
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
from urllib.parse import urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE = os.environ.get("HWTEST_SITE", "build-web/site")
RUNNER = os.environ.get("HWTEST_HEADLESS", "build/hwtest-headless")
# What `sh scripts/web.sh` builds and serves.
SERVED = "build-web/site"

# Each case: its input, step by step, in the headless runner's words
# (passes N, down K, up K, touch X Y, lift) and a few more:
#   key K              down and up at once, no pass between
#   ctrl-up K          K let go while Ctrl is held
#   place CODE KEY K   a key held down that says KEY at place CODE, which
#                      stands for K (other layouts, the keypad without Num Lock)
#   touch X Y DEVICE, lift DEVICE   by mouse or by finger
#   blur               the page loses the focus (another tab in front)
#   off                key x, then the pass that reads the power switch
# The first step is the pass count the page is loaded with.
CASES = [
    ("sign-on only", [("passes", 0)]),
    ("after load", [("passes", 5)]),
    ("digits held", [("passes", 3), ("down", "3"), ("down", "0"), ("passes", 2)]),
    ("digit let go", [("passes", 3), ("down", "7"), ("passes", 1), ("up", "7"), ("passes", 1)]),
    ("digit let go with Ctrl held", [("passes", 2), ("down", "3"), ("passes", 1),
                                     ("ctrl-up", "3"), ("passes", 1)]),
    ("press shorter than a pass", [("passes", 2), ("key", "5"), ("passes", 1)]),
    ("digits by place on another layout and on the keypad",
     [("passes", 2), ("place", "Digit2", "é", "2"), ("place", "Numpad9", "PageUp", "9"),
      ("place", "Numpad0", "0", "0"), ("passes", 1)]),
    ("stick keys", [("passes", 2)] + [("key", "q")] * 3 + [("key", "a")] +
     [("key", "w")] * 12 + [("key", "e"), ("key", "d"), ("key", "d"), ("key", "r")] +
     [("key", "r")] * 6 + [("key", "f"), ("passes", 1)]),
    ("tap by mouse", [("passes", 2), ("touch", 100, 50, "mouse"), ("lift", "mouse"),
                      ("passes", 1)]),
    ("touch held at the far corner", [("passes", 2), ("touch", 319, 239, "touch"),
                                      ("passes", 2)]),
    ("drag by finger", [("passes", 2), ("touch", 10, 200, "touch"), ("passes", 1),
                        ("touch", 250, 30, "touch"), ("passes", 1)]),
    ("drag by mouse, then lift", [("passes", 1), ("touch", 0, 0, "mouse"), ("passes", 1),
                                  ("touch", 161, 121, "mouse"), ("lift", "mouse"),
                                  ("passes", 3)]),
    ("drag out of the canvas", [("passes", 2), ("touch", 300, 220, "mouse"), ("passes", 1),
                                ("touch", 330, 250, "mouse"), ("passes", 1),
                                ("touch", 340, 120, "mouse"), ("passes", 1)]),
    ("focus loss lets go of held digits",
     [("passes", 2), ("down", "4"), ("down", "9"), ("passes", 1), ("blur",), ("passes", 1)]),
    ("power off", [("passes", 3), ("down", "1"), ("passes", 1), ("off",)]),
]


def assert_loads_only(test, server, url, name):
    """The page at url, in a browser of its own (nothing cached), loads
    NAME.js (its worker) and NAME.wasm, and nothing else: from elsewhere
    nothing at all."""
    origin = urlparse(url).netloc
    b = browser.Browser()
    try:
        del server.paths[:]
        b.load(url, 1)
        loaded = b.js("return performance.getEntriesByType('resource').map(e => e.name)")
        test.assertTrue(all(urlparse(u).netloc == origin for u in loaded), loaded)
        test.assertEqual(sorted(set(server.paths)), ["/", f"/{name}.js", f"/{name}.wasm"])
    finally:
        b.close()


def key_event(k):
    return ("Digit" if k.isdigit() else "Key") + k.upper(), k


class Player:
    """A page of a site in the browser self.b at self.url, played step by step.
    A test case class sets SITE, RUNNER (its headless program) and CASES."""

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = browser.serve(cls.SITE)
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()

    def test_canvas_is_the_headless_picture_after_the_same_input(self):
        for name, steps in self.CASES:
            with self.subTest(name):
                script = self.play(steps)
                want = browser.headless_picture(self.RUNNER, script)
                self.assertEqual(browser.compare(want, self.b.canvas()), "",
                                 f"after:\n{script}")

    def play(self, steps):
        """Runs the steps on the page; returns the same input as a script."""
        b, script = self.b, []
        b.load(self.url, steps[0][1])
        script.append(f"passes {steps[0][1]}")
        for step in steps[1:]:
            what, args = step[0], step[1:]
            if what == "passes":
                b.run(args[0])
                script.append(f"passes {args[0]}")
            elif what in ("down", "up", "key"):
                kinds = {"down": ["keyDown"], "up": ["keyUp"], "key": ["keyDown", "keyUp"]}
                for kind in kinds[what]:
                    b.key(kind, *key_event(args[0]))
                    script.append(f"{'down' if kind == 'keyDown' else 'up'} {args[0]}")
            elif what == "ctrl-up":
                b.key("keyUp", *key_event(args[0]), modifiers=2)
                script.append(f"up {args[0]}")
            elif what == "place":
                b.key("keyDown", args[0], args[1])
                script.append(f"down {args[2]}")
            elif what == "touch":
                b.pointer(args[2], args[0], args[1])
                script.append(f"touch {args[0]} {args[1]}")
            elif what == "lift":
                b.release(args[0])
                script.append("lift")
            elif what == "blur":
                self.focus_away()
                script.append("release")
            elif what == "off":
                b.key("keyDown", "KeyX", "x")
                b.key("keyUp", "KeyX", "x")
                b.js("hwtest.run(1)")
                b.wait("document.getElementById('status').textContent.includes('off')",
                       "the page saying the transmitter is off")
            else:
                raise ValueError(what)
        return "\n".join(script)

    def focus_away(self):
        d = self.b.driver
        page = d.current_window_handle
        d.switch_to.new_window("tab")
        d.close()
        d.switch_to.window(page)


class Page(Player, unittest.TestCase):
    maxDiff = None
    SITE, RUNNER, CASES = SITE, RUNNER, CASES

    def test_late_yield_does_not_run_a_stopped_loop(self):
        # The pass run() allows sees the key, pressed before it (a press
        # holds until a pass has seen it) and let go in the same turn; that
        # pass stops the loop before the yield run() posted arrives. A pass
        # run by the late yield would show the button free again. (Pressed
        # after run(), the key raced the worker's pass.)
        self.b.load(self.url, 2)
        self.b.js("""
            function key(type) {
                document.dispatchEvent(new KeyboardEvent(type, {code: 'Digit5', key: '5'}));
            }
            key('keydown');
            hwtest.run(1);
            key('keyup');
        """)
        time.sleep(0.2)
        want = browser.headless_picture(RUNNER, "passes 2\ndown 5\npasses 1")
        self.assertEqual(browser.compare(want, self.b.canvas()), "")

    def test_power_off_says_so_and_how_to_start_again(self):
        b = self.b
        self.play([("passes", 1), ("off",)])
        status = b.js("return document.getElementById('status').textContent")
        self.assertIn("off", status)
        self.assertIn("reload", status.lower())
        passes = b.js("return hwtest.passes")
        b.key("keyDown", "Digit1", "1")
        time.sleep(0.1)
        self.assertEqual(b.js("return hwtest.passes"), passes, "a pass ran after power off")
        b.js("document.getElementById('power').click()")
        b.wait("document.getElementById('status').textContent.includes('is on')",
               "the transmitter on again")

    def test_saved_png_is_the_canvas(self):
        b = self.b
        with tempfile.TemporaryDirectory() as d:
            b.cdp("Browser.setDownloadBehavior", behavior="allow", downloadPath=d)
            self.play([("passes", 2), ("down", "2"), ("touch", 40, 150, "mouse"),
                       ("passes", 1)])
            canvas = b.canvas()
            for n in (1, 2):
                b.js("document.getElementById('save').click()")
                path = os.path.join(d, f"hwtest-{n}.png")
                end = time.monotonic() + 20
                while not os.path.exists(path) and time.monotonic() < end:
                    time.sleep(0.05)
                time.sleep(0.2)
                with open(path, "rb") as f:
                    width, height, rgb = browser.png_rgb(f.read())
                self.assertEqual((width, height), (browser.W, browser.H))
                self.assertEqual(browser.compare(canvas, rgb), "", f"hwtest-{n}.png")

    def test_canvas_gets_whole_device_pixels_per_lcd_pixel(self):
        # (device pixel ratio, viewport width, height): LCD pixels each way.
        # A phone 320 CSS pixels wide at ratio 2 gets an LCD as wide as itself.
        table = [(1, 800, 700, 2), (1.25, 800, 700, 3), (2, 400, 800, 2), (3, 360, 740, 3),
                 (1.5, 1400, 1000, 4), (1, 300, 500, 1), (2, 320, 640, 2, True)]
        b = self.b
        try:
            for ratio, width, height, k, *phone in table:
                with self.subTest(ratio=ratio, viewport=(width, height), phone=bool(phone)):
                    b.cdp("Emulation.setDeviceMetricsOverride", width=width, height=height,
                          deviceScaleFactor=ratio, mobile=bool(phone))
                    b.load(self.url, 0)
                    r = b.js("var r = document.getElementById('lcd').getBoundingClientRect();"
                             "return [r.width, r.height, devicePixelRatio,"
                             " getComputedStyle(document.getElementById('lcd')).imageRendering]")
                    self.assertEqual(r[2], ratio)
                    # Layout keeps sizes in 1/64 CSS pixel: to the nearest device pixel.
                    self.assertEqual((round(r[0] * ratio), round(r[1] * ratio)),
                                     (browser.W * k, browser.H * k))
                    self.assertEqual(r[3], "pixelated")
            # Another density with the same page size (a window moved to
            # another screen): no reload, maybe no resize either.
            b.cdp("Emulation.setDeviceMetricsOverride", width=800, height=700,
                  deviceScaleFactor=1, mobile=False)
            b.load(self.url, 0)
            b.cdp("Emulation.setDeviceMetricsOverride", width=800, height=700,
                  deviceScaleFactor=1.25, mobile=False)
            b.run(1)
            b.wait("Math.round(document.getElementById('lcd').getBoundingClientRect().width"
                   " * devicePixelRatio) == 960", "the canvas refitted to the new density")
        finally:
            b.cdp("Emulation.clearDeviceMetricsOverride")

    def test_page_names_every_key_and_loads_only_its_own_files(self):
        b = self.b
        b.load(self.url, 1)
        keys = b.js("return document.getElementById('keys').textContent")
        for k in ["1", "9", "0", "keypad", "q / a", "w / s", "e / d", "r / f", "x", "touch"]:
            self.assertIn(k, keys)
        # The table names the keys the program has, and no others (the
        # buttons' keys as a run, 1 ... 9, 0).
        named = b.js("return [...document.querySelectorAll('#keys kbd')].map(k => k.textContent)")
        program = b.js("return hwtest.keys")
        self.assertEqual(program[:10], "1234567890")
        self.assertEqual(sorted(named), sorted(program[0] + program[8:]))
        self.assertRegex(b.js("var s = document.getElementById('save');"
                              "return s.textContent + ' ' + s.title"), "PNG|Save")
        assert_loads_only(self, self.server, self.url, "hwtest")
        self.assertEqual(sorted(os.listdir(SITE)), ["hwtest.js", "hwtest.wasm", "index.html"])


# The sticks under the left and right thumb in each stick mode: (x, y).
THUMBS = {1: [("rudder", "elevator"), ("aileron", "throttle")],
          2: [("rudder", "throttle"), ("aileron", "elevator")],
          3: [("aileron", "elevator"), ("rudder", "throttle")],
          4: [("aileron", "throttle"), ("rudder", "elevator")]}
STEP_KEYS = {"throttle": "qa", "rudder": "ws", "elevator": "ed", "aileron": "rf"}
STEP, MOST = 409, 4090

# The controls under the canvas, by touch (several fingers at once) and by
# a gamepad. Each case: the stick mode, then its steps after the first,
# which is the pass count the page is loaded with:
#   finger N ID X Y   finger N down (or moved) on the element of that id:
#                     a stick at positions X, Y (beyond 0 ... 4090: outside
#                     it), the LCD at pixel X, Y, a button anywhere
#   lift N            finger N up
#   pad AXES BUTTONS  the gamepad's axes and the button lines it holds
#   battery V         the battery control at V volts
#   power             the power switch, then the pass that reads it
CONTROL_CASES = [
    ("left stick to the top right", 2, [("passes", 2), ("finger", 1, "stick-left", 3681, 3272),
                                        ("finger", 1, "stick-left", 4200, 4500),
                                        ("passes", 1)]),
    ("a stick stays where it is let go", 2,
     [("passes", 2), ("finger", 1, "stick-right", 1227, 409), ("passes", 1),
      ("finger", 1, "stick-right", 2454, 3681), ("lift", 1), ("passes", 2)]),
    ("dragged beyond the edges", 2,
     [("passes", 1), ("finger", 1, "stick-right", 2045, 2045), ("passes", 1),
      ("finger", 1, "stick-right", -900, 6000), ("passes", 1),
      ("finger", 1, "stick-right", 5000, -600), ("passes", 1)]),
    ("two thumbs and a finger on the LCD", 2,
     [("passes", 2), ("finger", 1, "stick-left", 818, 3272),
      ("finger", 2, "stick-right", 3681, 1636), ("finger", 3, "lcd", 200, 100), ("passes", 1),
      ("finger", 1, "stick-left", 409, 4090), ("finger", 3, "lcd", 40, 180),
      ("finger", 2, "stick-right", 0, 0), ("passes", 1), ("lift", 3), ("passes", 1)]),
] + [
    (f"both sticks in mode {m}", m,
     [("passes", 1), ("finger", 1, "stick-left", 409, 1227),
      ("finger", 2, "stick-right", 2863, 3272), ("passes", 1)]) for m in (1, 3, 4)
] + [
    ("buttons held while pressed", 2,
     [("passes", 2), ("finger", 1, "button-3", 0, 0), ("finger", 2, "button-9", 0, 0),
      ("passes", 1), ("lift", 1), ("passes", 1)]),
    ("button lines beyond the keys'", 2,
     [("passes", 2), ("finger", 1, "button-17", 0, 0), ("finger", 2, "button-31", 0, 0),
      ("passes", 1), ("lift", 2), ("passes", 1)]),
    ("a button and a stick at once", 2,
     [("passes", 2), ("finger", 1, "button-0", 0, 0),
      ("finger", 2, "stick-left", 3681, 409), ("passes", 1),
      ("finger", 2, "stick-left", 4500, -600), ("passes", 1)]),
    ("battery", 2, [("passes", 2), ("battery", 7.25), ("passes", 1)]),
    ("battery at the ends", 2, [("passes", 1), ("battery", 15.999), ("passes", 1),
                                ("battery", 0), ("passes", 1)]),
    ("gamepad sticks", 2, [("passes", 2), ("pad", [-1, -1, 0.6, 0.2], []), ("passes", 1)]),
    ("gamepad sticks in mode 4", 4,
     [("passes", 2), ("pad", [0.2, 1, -0.6, -0.2], []), ("passes", 1)]),
    ("gamepad buttons", 2, [("passes", 2), ("pad", [0, 0, 0, 0], [1, 8]), ("passes", 1),
                            ("pad", [0, 0, 0, 0], [8]), ("passes", 1)]),
    ("gamepad button beyond the keys'", 2,
     [("passes", 2), ("pad", [0, 0, 0, 0], [12]), ("passes", 1)]),
    ("a finger moves a stick the gamepad moved", 2,
     [("passes", 2), ("pad", [1, 1, 0, 0], []), ("passes", 1),
      ("finger", 1, "stick-left", 1636, 2454), ("passes", 1)]),
    ("power switch", 2, [("passes", 3), ("finger", 1, "button-2", 0, 0), ("passes", 1),
                         ("power",)]),
    ("a gamepad unplugged lets go of its buttons", 2,
     [("passes", 2), ("pad", [0, 0, 0, 0], [2, 12]), ("passes", 1), ("unplug",),
      ("passes", 1)]),
]

# A line two holders hold stays held while either does: two fingers on one
# button (each its own down and up), a finger and a gamepad. It needs the
# controls to count the holders of a line.
HOLDER_CASES = [
    ("two fingers on one button, one lifted", 2,
     [("passes", 2), ("finger", 1, "button-3", 0, 0), ("finger", 2, "button-3", 0, 0),
      ("passes", 1), ("lift", 1), ("passes", 1)]),
    ("a finger and a gamepad on one line, the gamepad unplugged", 2,
     [("passes", 2), ("finger", 1, "button-12", 0, 0), ("pad", [0, 0, 0, 0], [12]),
      ("passes", 1), ("unplug",), ("passes", 1)]),
]

# Put before the page's scripts: a gamepad the test holds in window.testPad.
FAKE_PAD = """window.testPad = null;
Object.defineProperty(navigator, 'getGamepads', {value: function () { return [window.testPad]; }});"""


class Script:
    """The headless runner's script for the same input: sticks by their
    keys where a position is a whole number of steps, else `stick NAME
    POS`; buttons by their digit, else `down bN`; `battery V`."""

    def __init__(self, first_passes):
        self.lines, self.at, self.new = [f"passes {first_passes}"], {}, False

    def stick(self, name, pos):
        pos = max(0, min(MOST, pos))
        if pos % STEP:
            self.new = True
            self.lines.append(f"stick {name} {pos}")
            self.at[name] = pos
            return
        here = self.at.get(name, 0)
        if here % STEP:
            self.new = True
            self.lines.append(f"stick {name} {pos}")
        else:
            key = STEP_KEYS[name][0 if pos > here else 1]
            self.lines += [f"down {key}", f"up {key}"] * (abs(pos - here) // STEP)
        self.at[name] = pos

    def button(self, line, down):
        if line < 10:
            self.lines.append(f"{'down' if down else 'up'} {(line + 1) % 10}")
        else:
            self.new = True
            self.lines.append(f"{'down' if down else 'up'} b{line}")

    def battery(self, volts):
        if volts != 5.5:
            self.new = True
        self.lines.append(f"battery {volts}")


class Controls(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = browser.serve(SITE)
        cls.b = browser.Browser()
        # Whether the runner has the commands for what its keys cannot do.
        probe = subprocess.run([RUNNER], input="battery 5.5\nstick throttle 1\ndown b17\n",
                               text=True, capture_output=True, timeout=60)
        cls.runner_has_controls = probe.returncode == 0

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()

    def new_tab(self):
        """A tab of its own: fingers left down on another page would keep
        the browser from taking new touches."""
        b, d = self.b, self.b.driver
        old = d.current_window_handle
        d.switch_to.new_window("tab")
        d.switch_to.window(old)
        d.close()
        d.switch_to.window(d.window_handles[0])
        b.fingers = {}
        b.cdp("Page.addScriptToEvaluateOnNewDocument", source=FAKE_PAD)
        # Room for the canvas and the controls under it, all in view.
        b.cdp("Emulation.setDeviceMetricsOverride", width=800, height=1400,
              deviceScaleFactor=1, mobile=False)
        b.cdp("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def test_touch_only_device_shows_the_controls_and_no_keyboard_table(self):
        b = self.b
        self.new_tab()
        b.load(self.url, 1)
        self.assertTrue(b.js("return document.getElementById('controls').open"))
        self.assertIsNone(b.js("return document.getElementById('keys')"))
        # Elsewhere the controls wait behind their switch, beside the table.
        b.cdp("Emulation.setTouchEmulationEnabled", enabled=False)
        b.load(self.url, 1)
        self.assertFalse(b.js("return document.getElementById('controls').open"))
        self.assertIsNotNone(b.js("return document.getElementById('keys')"))

    def play(self, mode, steps):
        """Runs the steps on the page; returns the same input as a Script."""
        b = self.b
        self.new_tab()
        b.load(self.url, steps[0][1], f"mode={mode}")
        b.js("document.getElementById('controls').open = true")
        script, held, fingers = Script(steps[0][1]), set(), {}
        for step in steps[1:]:
            what, args = step[0], step[1:]
            if what == "passes":
                b.run(args[0])
                script.lines.append(f"passes {args[0]}")
            elif what == "finger":
                n, element, x, y = args
                if element == "lcd":
                    b.finger(n, *b.lcd_point(x, y))
                    script.lines.append(f"touch {x} {y}")
                elif element.startswith("stick-"):
                    b.finger(n, *b.element_point(element, x / MOST, y / MOST))
                    names = THUMBS[mode][element == "stick-right"]
                    script.stick(names[0], x)
                    script.stick(names[1], y)
                else:
                    b.finger(n, *b.element_point(element, 0.5, 0.5))
                    script.button(int(element.split("-")[1]), True)
                fingers[n] = element
            elif what == "lift":
                b.lift_finger(args[0])
                element = fingers.pop(args[0])
                if element == "lcd":
                    script.lines.append("lift")
                elif element.startswith("button-"):
                    script.button(int(element.split("-")[1]), False)
            elif what == "pad":
                axes, buttons = args
                b.js("window.testPad = {connected: true, mapping: 'standard', axes: arguments[0],"
                     " buttons: [...Array(17).keys()].map(i => ({pressed:"
                     " arguments[1].includes(i), value: +arguments[1].includes(i)}))}",
                     axes, buttons)
                for j in (0, 1):
                    names = THUMBS[mode][j]
                    script.stick(names[0], round((axes[2 * j] + 1) / 2 * MOST))
                    script.stick(names[1], round((1 - axes[2 * j + 1]) / 2 * MOST))
                for line in sorted(held ^ set(buttons)):
                    script.button(line, line in buttons)
                held = set(buttons)
            elif what == "unplug":
                b.js("window.testPad = null")
                for line in sorted(held):
                    script.button(line, False)
                held = set()
            elif what == "battery":
                b.js("var c = document.getElementById('battery'); c.value = arguments[0];"
                     "c.dispatchEvent(new Event('input'))", args[0])
                script.battery(args[0])
            elif what == "power":
                b.js("document.getElementById('power').click(); hwtest.run(1)")
                b.wait("document.getElementById('status').textContent.includes('off')",
                       "the page saying the transmitter is off")
            else:
                raise ValueError(what)
        return script

    def test_canvas_is_the_headless_picture_after_the_same_controls(self):
        for name, mode, steps in CONTROL_CASES:
            with self.subTest(name):
                script = self.play(mode, steps)
                if script.new and not self.runner_has_controls:
                    self.skipTest("the headless runner has no stick, battery or bN commands")
                text = "\n".join(script.lines)
                want = browser.headless_picture(RUNNER, text)
                self.assertEqual(browser.compare(want, self.b.canvas()), "", f"after:\n{text}")

    def test_a_line_stays_held_while_any_holder_holds_it(self):
        # The headless input: the same but for the line, held from the
        # first press to the end by one holder.
        held = {"two fingers on one button, one lifted": "down 4",
                "a finger and a gamepad on one line, the gamepad unplugged": "down b12"}
        for name, mode, steps in HOLDER_CASES:
            with self.subTest(name):
                lines = [line for line in self.play(mode, steps).lines
                         if not re.fullmatch(r"(down|up) b?\d+", line)]
                text = "\n".join(lines[:1] + [held[name]] + lines[1:])
                want = browser.headless_picture(RUNNER, text)
                self.assertEqual(browser.compare(want, self.b.canvas()), "", text)

    def test_controls_have_their_ids(self):
        b = self.b
        b.load(self.url, 1)
        ids = ["stick-left", "stick-right", "power", "battery"] + [f"button-{n}" for n in range(32)]
        self.assertEqual(b.js("return arguments[0].filter(i => !document.getElementById(i))", ids),
                         [])
        self.assertEqual(b.js("return document.querySelectorAll('[id^=button-]').length"), 32)


# The browser tests' own firmware, each a site (tests/program/loops/, tests/web/
# clock_wait.c), and the loops' headless programs.
LOOP_SITES = os.environ.get("HWTEST_LOOP_SITES", "build/web/loops")
LOOPS = os.environ.get("HWTEST_LOOPS", "build/tests/program/loops")


def status(b):
    return b.js("return document.getElementById('status').textContent")


class Liveness(unittest.TestCase):
    """Whatever the firmware's loop, the page answers: the program runs in a
    worker of its own, its clock waits take their time, and a program that
    makes no pass is stopped by the watchdog, which says where it was."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = browser.serve(LOOP_SITES)
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()

    def open(self, loop, query=""):
        self.b.driver.get(f"{self.url}{loop}/?{query}")
        self.b.wait("document.getElementById('status').textContent.includes('is on')",
                    f"{loop} started")

    def test_clock_waits_take_their_time_and_a_spin_is_stopped_where_it_was(self):
        # A hundred 2 ms waits on the clock; then it reads the buttons and
        # spins without another pass.
        b = self.b
        self.open("clock_wait", "watchdog=1")
        b.wait("document.getElementById('lcd').getContext('2d').getImageData(0, 1, 1, 1)"
               ".data[0] === 248", "the waits done")
        row = bytes(b.js("return Array.from(document.getElementById('lcd').getContext('2d')"
                         ".getImageData(0, 0, 32, 1).data)"))
        took = sum(1 << x for x in range(32) if row[4 * x] == 248)
        # Each wait 2 ms, or a little more under load; a pass's idle wait
        # (16 ms) would make it 1.6 s and more.
        self.assertTrue(200 <= took <= 800, f"a hundred 2 ms waits took {took} ms")
        b.wait("document.getElementById('status').textContent.includes('no loop pass')",
               "the watchdog stopping the spin", seconds=10)
        self.assertEqual(status(b), "The program made no loop pass for 1 s and was stopped; "
                         "it was last seen in ScanButtons. To start it again, press Power on "
                         "or reload the page.")
        self.assertEqual(b.js("return document.getElementById('power').textContent"),
                         "Power on")

    def test_page_answers_a_loop_that_reads_nothing(self):
        # It draws for ever and never ends a pass: the page's controls and
        # its power button still answer (within 500 ms; here a generous
        # bound), the watchdog off.
        b = self.b
        self.open("reads_nothing", "watchdog=0")
        time.sleep(0.3)
        t0 = time.monotonic()
        b.js("var c = document.getElementById('battery'); c.value = 7.25;"
             "c.dispatchEvent(new Event('input'))")
        self.assertEqual(b.js("return document.getElementById('volts').textContent"), "7.250 V")
        b.js("document.getElementById('power').click()")
        b.wait("document.getElementById('status').textContent.includes('off')",
               "the power button ending the program", seconds=5)
        self.assertLess(time.monotonic() - t0, 2.0)
        self.assertIn("The transmitter is off (the Power off button).", status(b))
        # The last frame handed over stays on the canvas: the red and white line.
        self.assertTrue(b.js("return document.getElementById('lcd').getContext('2d')"
                             ".getImageData(10, 10, 1, 1).data[0] === 248"))

    def test_watchdog_names_the_draw_call_of_a_loop_that_reads_nothing(self):
        b = self.b
        self.open("reads_nothing", "watchdog=1")
        b.wait("document.getElementById('status').textContent.includes('no loop pass')",
               "the watchdog stopping the program", seconds=10)
        self.assertIn("no loop pass for 1 s and was stopped; it was last seen in "
                      "LCD_DrawPixelXY.", status(b))

    def test_a_program_that_ends_is_told_with_what_it_said(self):
        # It clears the screen before LCD_Init: a fault that ends it with status 1.
        b = self.b
        b.driver.get(f"{self.url}before_init/")
        b.wait("document.getElementById('status').textContent.includes('ended')",
               "the page saying the program ended")
        self.assertEqual(status(b), "The program ended with status 1: hwtest: LCD_SetDrawArea "
                         "before LCD_Init: the display must be started with LCD_Init first. "
                         "To start it again, press Power on or reload the page.")
        self.assertEqual(b.console_errors(), [])

    def test_script_clock_gives_the_headless_picture_of_a_clock_driven_screen(self):
        # A clock in tenths and a cursor blinking each 500 ms, by the clock.
        b = self.b
        for passes, more in ((0, 0), (499, 2), (1234, 567)):
            with self.subTest(passes=passes, more=more):
                b.load(f"{self.url}clock_blink/", passes, "clock=script")
                script = f"passes {passes}"
                if more:
                    b.run(more)
                    script += f"\npasses {more}"
                want = browser.headless_picture(os.path.join(LOOPS, "loop_clock_blink-headless"),
                                                script)
                self.assertEqual(browser.compare(want, b.canvas()), "", script)


class Faults(unittest.TestCase):
    """The page's smaller faults: the console after power off, the status's
    cause, the layout on a desktop and on a phone."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = browser.serve(SITE)
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()

    def test_power_off_logs_no_error_and_names_its_cause(self):
        b = self.b
        for name, how, cause in (
                ("key x", lambda: (b.key("keyDown", "KeyX", "x"), b.key("keyUp", "KeyX", "x")),
                 "(key x)"),
                ("Power off", lambda: b.js("document.getElementById('power').click()"),
                 "(the Power off button)")):
            with self.subTest(name):
                b.console_errors()
                b.load(self.url, 2)
                how()
                b.js("hwtest.run(1)")
                b.wait("document.getElementById('status').textContent.includes('off')",
                       "the page saying the transmitter is off")
                time.sleep(0.3)
                self.assertIn(cause, status(b))
                self.assertEqual(b.console_errors(), [])

    def test_page_served_without_isolation_says_what_it_needs(self):
        plain = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(http.server.SimpleHTTPRequestHandler,
                                                directory=SITE))
        threading.Thread(target=plain.serve_forever, daemon=True).start()
        try:
            self.b.driver.get(f"http://127.0.0.1:{plain.server_address[1]}/")
            self.b.wait("document.getElementById('status').textContent.includes('headers')",
                        "the page naming the headers it needs")
            text = status(self.b)
            for name in ("Cross-Origin-Opener-Policy: same-origin",
                         "Cross-Origin-Embedder-Policy: require-corp", "scripts/serve.py"):
                self.assertIn(name, text)
        finally:
            plain.shutdown()
            plain.server_close()

    def test_layout_fits_a_desktop_beside_and_a_phone_above_with_finger_sized_controls(self):
        b = self.b
        measure = """
            var box = function (e) { return e.getBoundingClientRect().toJSON(); };
            var small = [...document.querySelectorAll('button, summary, input')]
                .filter(e => e.getClientRects().length)
                .map(e => [e.id || e.tagName, box(e).width, box(e).height])
                .filter(x => x[1] < 44 || x[2] < 44);
            return {lcd: box(document.getElementById('lcd')),
                    side: box(document.getElementById('side')),
                    scroll: [document.scrollingElement.scrollWidth,
                             document.scrollingElement.scrollHeight],
                    view: [innerWidth, innerHeight], small: small};"""
        try:
            for width, height, ratio, phone in ((1200, 900, 1, False), (320, 640, 2, True)):
                with self.subTest(viewport=(width, height), phone=phone):
                    b.cdp("Emulation.setDeviceMetricsOverride", width=width, height=height,
                          deviceScaleFactor=ratio, mobile=phone)
                    b.cdp("Emulation.setTouchEmulationEnabled", enabled=phone,
                          maxTouchPoints=5)
                    b.load(self.url, 1)
                    b.js("document.getElementById('controls').open = true")
                    m = b.js(measure)
                    lcd, side = m["lcd"], m["side"]
                    # One screen: the page itself does not scroll, the LCD is whole in it.
                    self.assertLessEqual(m["scroll"][0], m["view"][0], m)
                    self.assertLessEqual(m["scroll"][1], m["view"][1], m)
                    self.assertLessEqual(lcd["bottom"], height)
                    self.assertLessEqual(lcd["right"], width)
                    if phone:
                        self.assertGreaterEqual(side["top"], lcd["bottom"], "controls under the LCD")
                        self.assertEqual(round(lcd["width"]), 320)
                    else:
                        self.assertGreaterEqual(side["left"], lcd["right"], "controls beside it")
                        self.assertLess(side["top"], lcd["bottom"])
                        self.assertLessEqual(side["bottom"], height)
                    self.assertEqual(m["small"], [], "controls smaller than 44 CSS px")
        finally:
            b.cdp("Emulation.setTouchEmulationEnabled", enabled=False)
            b.cdp("Emulation.clearDeviceMetricsOverride")


class Command(unittest.TestCase):
    """`sh scripts/web.sh` builds, then serves the site at the address it prints."""

    def test_serves_the_site_on_web_port_until_stopped(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        env = dict(os.environ, WEB_PORT=str(port))
        web = subprocess.Popen(["sh", "scripts/web.sh"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            address = f"http://127.0.0.1:{port}/"
            for line in web.stdout:
                if address in line:
                    break
            else:
                self.fail(f"web.sh ended ({web.wait()}) without printing {address}")
            for name in ("index.html", "hwtest.js", "hwtest.wasm"):
                with self.subTest(name):
                    got = None
                    for _ in range(100):
                        try:
                            with urllib.request.urlopen(address + name, timeout=5) as r:
                                got = r.read()
                            break
                        except OSError:
                            time.sleep(0.05)
                    with open(os.path.join(SERVED, name), "rb") as f:
                        self.assertEqual(got, f.read())
        finally:
            os.killpg(web.pid, signal.SIGINT)
            web.wait(timeout=20)
            web.stdout.close()


class Swap(unittest.TestCase):
    """`sh scripts/web.sh --build` under a live server switches the site
    whole: a client asking all the while gets every file, never a 404."""

    def test_rebuilds_under_a_live_server_serve_every_request(self):
        subprocess.run(["sh", "scripts/web.sh", "--build"], check=True, capture_output=True,
                       timeout=300)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        server = subprocess.Popen([sys.executable, "scripts/serve.py", str(port), SERVED],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  start_new_session=True)
        got, done = [], threading.Event()

        def ask():
            names = ["", "index.html", "hwtest.js", "hwtest.wasm"]
            while not done.is_set():
                for name in names:
                    try:
                        with urllib.request.urlopen(f"http://127.0.0.1:{port}/{name}",
                                                    timeout=10) as r:
                            r.read()
                            got.append((name, r.status))
                    except urllib.error.HTTPError as e:
                        got.append((name, e.code))
        try:
            server.stdout.readline()
            asking = threading.Thread(target=ask)
            asking.start()
            for _ in range(20):
                subprocess.run(["sh", "scripts/web.sh", "--build"], check=True,
                               capture_output=True, timeout=300)
            done.set()
            asking.join(timeout=30)
        finally:
            done.set()
            os.killpg(server.pid, signal.SIGINT)
            server.wait(timeout=20)
            server.stdout.close()
        failed = [g for g in got if g[1] != 200]
        self.assertGreater(len(got), 100)
        self.assertEqual(failed, [], f"{len(failed)} of {len(got)} requests failed")


if __name__ == "__main__":
    browser.need(SITE)
    unittest.main(verbosity=2)
