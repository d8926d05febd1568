"""Sessions recorded on the page (#record) in a real headless Chromium: the
saved session.script, replayed by the headless runner, gives the page's
screens: its expect lines pass against the pictures Save PNG saved beside
it, and its last screen is the page's canvas; with the runner's clock and
with the real one, by keyboard and mouse and on a touch-only phone.

Run by ctest (web_record, label browser), or with Debian's /usr/bin/python3
from the project's top folder (HWTEST_SITE, HWTEST_HEADLESS, HWTEST_LOOP_SITES
and HWTEST_LOOPS as for test_web.py). Without Chromium or the site it says
so and ends as skipped."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITE = os.environ.get("HWTEST_SITE", "build/web/hwtest")
RUNNER = os.environ.get("HWTEST_HEADLESS", "build/hwtest-headless")
LOOP_SITES = os.environ.get("HWTEST_LOOP_SITES", "build/web/loops")
LOOPS = os.environ.get("HWTEST_LOOPS", "build/tests/program/loops")
MONITOR = os.environ.get("HWTEST_MONITOR", "build/tests/web/flash_monitor-headless")


def wait_file(path, seconds=20):
    """The bytes of a download once it is whole (Chromium writes it under
    another name and renames it into place)."""
    end = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise AssertionError(f"{os.path.basename(path)} was not saved within {seconds} s: "
                                 f"{sorted(os.listdir(os.path.dirname(path)))}")
        time.sleep(0.05)
    with open(path, "rb") as f:
        return f.read()


class Recorder:
    """A browser whose downloads go to a folder of its own, recording
    sessions on a site's page."""

    def downloads(self, b):
        """A new folder for the browser's downloads, removed after the test."""
        self.folder = tempfile.mkdtemp(prefix="hwtest-record-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        b.cdp("Browser.setDownloadBehavior", behavior="allow", downloadPath=self.folder)

    def start(self, b, url, stop, query=""):
        self.downloads(b)
        b.load(url, stop, query)
        # The flash as the program left it, which the recording starts from.
        b.wait("hwtest.flashStored", "the flash stored")
        b.js("document.getElementById('record').click()")
        # The transmitter starts again, recording, stopped at the same count.
        b.wait("hwtest.recording && document.getElementById('status').textContent"
               ".includes('recording')", "the page recording")
        b.wait_paused()
        self.pictures = []

    def save_png(self, b):
        """Save PNG while recording: the picture of the next pass end, which
        a page stopped at its pass count shows already."""
        self.pictures.append(b.canvas())
        b.js("document.getElementById('save').click()")

    def stop(self, b):
        """The recording stopped at the next pass end and saved: its
        script's text."""
        b.js("document.getElementById('record').click()")
        b.run(1)
        text = wait_file(os.path.join(self.folder, "session.script")).decode()
        b.wait("!hwtest.recording", "the recording saved")
        return text

    def replay(self, test, runner, text):
        """The runner's status for the saved session (its expect lines
        against the saved pictures), each picture the page's screen, and the
        runner's last screen before the off line."""
        for n, want in enumerate(self.pictures, 1):
            data = wait_file(os.path.join(self.folder, f"session-{n}.png"))
            width, height, rgb = browser.png_rgb(data)
            test.assertEqual((width, height), (browser.W, browser.H))
            test.assertEqual(browser.compare(want, rgb), "", f"session-{n}.png")
            test.assertIn(f"expect session-{n}.png\n", text)
        test.assertTrue(text.endswith("\noff\n"), text)
        run = subprocess.run([runner, os.path.join(self.folder, "session.script")],
                             capture_output=True, text=True, timeout=120)
        test.assertEqual(run.returncode, 0, f"{run.stderr}\n{text}")
        # The same, but a shot where the off line was.
        last = os.path.join(self.folder, "last.script")
        with open(last, "w") as f:
            f.write(text[:-len("off\n")] + "shot last.png\n")
        subprocess.run([runner, last], check=True, timeout=120, stdout=subprocess.DEVNULL)
        width, height, rgb = browser.png_rgb(wait_file(os.path.join(self.folder, "last.png")))
        return rgb


class RecordedOnTheDesktop(Recorder, unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        browser.need(SITE)
        cls.server, cls.url = browser.serve(SITE)
        cls.loops_server, cls.loops_url = browser.serve(LOOP_SITES)
        cls.b = browser.Browser()
        # A gamepad the test plugs in (window.testPad) and out (null).
        cls.b.cdp("Page.addScriptToEvaluateOnNewDocument", source="window.testPad = null;"
                  "Object.defineProperty(navigator, 'getGamepads',"
                  " {value: function () { return [window.testPad]; }});")

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()
        cls.loops_server.shutdown()

    def test_page_controls_and_a_gamepad_replay_to_the_pages_screens(self):
        b = self.b
        self.start(b, self.url, 2)
        b.js("document.getElementById('controls').open = true")
        b.js("window.testPad = {connected: true, mapping: 'standard', axes: [0.5, -0.5, -1, 0.25],"
             " buttons: [...Array(17).keys()].map(i => ({pressed: i === 2, value: +(i === 2)}))}")
        b.run(2)
        b.js("var c = document.getElementById('battery'); c.value = 3.7;"
             "c.dispatchEvent(new Event('input'))")
        b.run(1)
        b.js("document.getElementById('button-7').scrollIntoView()")
        x, y = b.element_point("button-7", 0.5, 0.5)
        b.cdp("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left",
              buttons=1, clickCount=1)
        b.run(2)
        self.save_png(b)
        b.run(1)
        b.cdp("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y, button="left",
              clickCount=1)
        b.js("window.testPad = null")
        b.run(2)
        canvas = b.canvas()
        text = self.stop(b)
        for line in ("down b2", "battery 3.700", "down b7", "up b7", "up b2"):
            self.assertIn(f"\n{line}\n", text)
        # The right stick's x stays at its 0, which is no input.
        self.assertEqual(len(re.findall(r"^stick \w+ \d+$", text, re.M)), 3, text)
        want = self.replay(self, RUNNER, text)
        self.assertEqual(browser.compare(want, canvas), "", text)

    def test_keys_mouse_and_pictures_replay_to_the_pages_screens(self):
        b = self.b
        for clock in ("script", "real"):
            with self.subTest(clock=clock):
                self.start(b, self.url, 2, f"clock={clock}")
                b.run(3)
                b.key("keyDown", "Digit3", "3")
                b.run(2)
                b.pointer("mouse", 60, 170)
                b.run(1)
                self.save_png(b)
                b.pointer("mouse", 200, 40)
                b.run(1)
                b.release("mouse")
                b.key("keyUp", "Digit3", "3")
                b.key("keyDown", "KeyQ", "q")
                b.key("keyUp", "KeyQ", "q")
                b.run(4)
                self.save_png(b)
                b.run(1)
                canvas = b.canvas()
                # A key just before the stop reaches the program at the
                # stop's pass end: it is the recording's too.
                b.key("keyDown", "Digit7", "7")
                text = self.stop(b)
                self.assertRegex(text, r"^# recorded on the page of hwtest on \d{4}-\d\d-\d\d ")
                for line in ("down 3", "touch 60 170", "touch 200 40", "lift", "up 3", "down q",
                             "down 7"):
                    self.assertIn(f"\n{line}\n", text)
                want = self.replay(self, RUNNER, text)
                self.assertEqual(browser.compare(want, canvas), "", text)

    def test_real_clock_is_recorded_as_the_program_read_it(self):
        # A clock in tenths and a cursor blinking each 500 ms: the real
        # clock's readings are clock lines, and the replay shows the same
        # time; under the runner's clock there are none.
        b = self.b
        runner = os.path.join(LOOPS, "loop_clock_blink-headless")
        for clock, passes in (("real", 30), ("script", 700)):
            with self.subTest(clock=clock):
                self.start(b, f"{self.loops_url}clock_blink/", 1, f"clock={clock}")
                b.run(passes)
                self.save_png(b)
                b.run(1)
                # Real milliseconds go by between the passes stopped at.
                time.sleep(0.3)
                b.run(passes)
                canvas = b.canvas()
                text = self.stop(b)
                clocks = re.findall(r"^clock \d+$", text, re.M)
                self.assertEqual(bool(clocks), clock == "real", text)
                want = self.replay(self, runner, text)
                self.assertEqual(browser.compare(want, canvas), "", text)

    def test_power_off_while_recording_saves_the_session_with_its_off_line(self):
        b = self.b
        self.start(b, self.url, 1)
        b.key("keyDown", "Digit5", "5")
        b.run(2)
        self.save_png(b)
        canvas = b.canvas()
        b.key("keyDown", "KeyX", "x")
        b.key("keyUp", "KeyX", "x")
        b.js("hwtest.run(1)")
        text = wait_file(os.path.join(self.folder, "session.script")).decode()
        self.assertFalse(b.js("return hwtest.recording"))
        # The key-up of x comes after the power went off: no line.
        self.assertEqual(text.count("\noff\n"), 1, text)
        self.assertNotIn("up x", text)
        want = self.replay(self, RUNNER, text)
        self.assertEqual(browser.compare(want, canvas), "", text)


    def test_session_starts_from_the_pages_flash(self):
        # The monitor counts its starts in the flash and shows the count: the
        # replay shows the page's, from the image saved beside the script.
        b = self.b
        self.start(b, f"{self.loops_url}flash_monitor/", 2)
        b.js("var i = document.getElementById('serial-in'); i.value = 'w 100 5A A5'; i.focus();"
             "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}))")
        b.run(40)
        self.save_png(b)
        b.run(1)
        canvas = b.canvas()
        text = self.stop(b)
        self.assertIn("\nflash session.flash.bin\n", text)
        self.assertIn("\nserial ", text)
        image = wait_file(os.path.join(self.folder, "session.flash.bin"))
        # The image as the session found it: one start counted, the bytes
        # written during it not yet.
        self.assertEqual(image[0x3FF000:0x3FF002], b"\x00\xff")
        self.assertEqual(image[0x100:0x102], b"\xff\xff")
        want = self.replay(self, MONITOR, text)
        self.assertEqual(browser.compare(want, canvas), "", text)


class RecordedOnAPhone(Recorder, unittest.TestCase):
    """Touch only: the record button, the screen, the buttons and a stick
    each by a finger."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        browser.need(SITE)
        cls.server, cls.url = browser.serve(SITE)
        cls.b = browser.Browser()
        b = cls.b
        b.cdp("Emulation.setDeviceMetricsOverride", width=412, height=1600,
              deviceScaleFactor=1, mobile=True)
        b.cdp("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()

    def tap(self, element):
        b = self.b
        b.finger(0, *b.element_point(element, 0.5, 0.5))
        b.lift_finger(0)

    def test_touches_on_the_screen_and_controls_replay_to_the_pages_screens(self):
        b = self.b
        self.downloads(b)
        b.load(self.url, 2)
        self.assertTrue(b.js("return document.getElementById('controls').open"))
        self.tap("record")
        b.wait("hwtest.recording", "the page recording")
        b.wait_paused()
        self.pictures = []
        b.run(2)
        b.finger(1, *b.lcd_point(150, 100))
        b.run(1)
        b.finger(2, *b.element_point("button-4", 0.5, 0.5))
        b.run(2)
        b.finger(1, *b.lcd_point(20, 220))
        b.finger(3, *b.element_point("stick-left", 0.8, 0.3))
        b.run(2)
        b.lift_finger(1)
        b.lift_finger(2)
        b.lift_finger(3)
        b.run(2)
        # A tap is a click only with no other finger down.
        self.pictures.append(b.canvas())
        self.tap("save")
        b.run(1)
        b.finger(1, *b.lcd_point(300, 10))
        b.run(1)
        b.lift_finger(1)
        b.run(3)
        canvas = b.canvas()
        self.tap("record")
        b.run(1)
        text = wait_file(os.path.join(self.folder, "session.script")).decode()
        for line in ("touch 150 100", "down b4", "touch 20 220", "up b4", "lift", "touch 300 10"):
            self.assertIn(f"\n{line}\n", text)
        self.assertRegex(text, r"\nstick \w+ \d+\n")
        want = self.replay(self, RUNNER, text)
        self.assertEqual(browser.compare(want, canvas), "", text)


class RecordedOnFromAPlay(Recorder, unittest.TestCase):
    """A script played on the page, recorded (#record) while it plays or
    once it is taken over, then keys, a drag and a finger by hand: the
    saved session holds the script's commands up to the take-over, its
    expect line, and the session by hand, and replays headless to the
    page's screen."""
    maxDiff = None
    SCRIPT = ("passes 2\nkey 5\npasses 1\nexpect scene-1.png\ntouch 100 50\npasses 2\nlift\n"
              "down 3\npasses 3\nup 3\npasses 500\n")

    @classmethod
    def setUpClass(cls):
        browser.need(SITE)
        cls.site = tempfile.mkdtemp(prefix="hwtest-record-play-")
        for name in os.listdir(SITE):
            os.symlink(os.path.abspath(os.path.join(SITE, name)), os.path.join(cls.site, name))
        with open(os.path.join(cls.site, "scene.script"), "w") as f:
            f.write(cls.SCRIPT)
        # The golden the expect line names, as the runner shows that pass.
        first = os.path.join(cls.site, "first.script")
        with open(first, "w") as f:
            f.write(cls.SCRIPT.split("expect")[0] + "shot scene-1.png\n")
        subprocess.run([RUNNER, first], check=True, timeout=60, stdout=subprocess.DEVNULL)
        cls.server, cls.url = browser.serve(cls.site)
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()
        shutil.rmtree(cls.site, True)

    def click(self, button):
        self.b.js(f"document.getElementById('{button}').click()")

    def record(self):
        """#record on the run as it is: no new start, the pass count kept."""
        b = self.b
        passes = b.js("return hwtest.passes")
        self.click("record")
        b.wait("hwtest.recording", "the page recording")
        self.assertEqual(b.js("return hwtest.passes"), passes)
        self.assertNotIn("recording the session",
                         b.js("return document.getElementById('status').textContent"))

    def take_over(self):
        b = self.b
        self.click("take-over")
        b.wait("document.getElementById('play-status').textContent.includes('taken over')",
               "taken over")
        # The page runs freely now: held at a pass count again.
        b.run(1)

    def test_recorded_while_playing_or_taken_over_replays_to_the_pages_screen(self):
        b = self.b
        for when in ("playing", "taken over"):
            with self.subTest(record=when):
                self.downloads(b)
                self.pictures = []
                b.driver.get(f"{self.url}?play=scene.script&paused")
                b.wait("hwtest.paused && document.getElementById('play-status').textContent"
                       ".endsWith(', pass 0, speed 1, paused')", "the play at pass 0")
                if when == "playing":
                    self.record()
                for _ in range(6):  # past the expect line, a step at a time
                    self.click("play-step")
                b.wait("hwtest.paused && hwtest.passes === 6", "the play at pass 6")
                self.take_over()
                b.key("keyDown", "Digit9", "9")
                b.run(2)
                if when == "taken over":
                    self.record()
                b.key("keyUp", "Digit9", "9")
                b.pointer("mouse", 60, 170)
                b.run(1)
                b.pointer("mouse", 200, 40)
                b.run(1)
                b.release("mouse")
                b.pointer("touch", 250, 200)
                b.run(2)
                b.release("touch")
                b.run(3)
                canvas = b.canvas()
                text = self.stop(b)
                self.assertRegex(text, r"^# recorded on the page of hwtest on \d{4}-\d\d-\d\d ")
                # The script's commands up to the take-over, its expect line
                # kept, then the session by hand.
                script_part = text.split("\nexpect scene-1.png\n")
                self.assertEqual(len(script_part), 2, text)
                for line in ("down 5", "up 5"):
                    self.assertIn(f"\n{line}\n", script_part[0])
                for line in ("touch 100 50", "down 9", "up 9", "touch 60 170", "touch 200 40",
                             "lift", "touch 250 200"):
                    self.assertIn(f"\n{line}\n", "\n" + script_part[1])
                # Taken over before the script came to it.
                self.assertNotIn("down 3", text)
                shutil.copy(os.path.join(self.site, "scene-1.png"), self.folder)
                want = self.replay(self, RUNNER, text)
                self.assertEqual(browser.compare(want, canvas), "", text)


if __name__ == "__main__":
    unittest.main()
