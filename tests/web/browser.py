"""The browser side of the web tests and benchmarks: the site served on a
loopback port, a headless Chromium driven through chromium-driver, the
canvas and PNG files read back as pixels, and the headless runner's
picture for comparison."""

import functools
import http.server
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    webdriver = None

CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
# The status that tells ctest a test was skipped (SKIP_RETURN_CODE).
SKIPPED = 77


def need(site):
    """Ends the test run as skipped, saying why, where the browser or the
    site is missing."""
    why = None
    if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
        why = f"no Chromium here ({CHROMIUM}, {DRIVER}: the packages chromium, chromium-driver)"
    elif webdriver is None:
        why = "no Selenium for /usr/bin/python3 (the package python3-selenium)"
    elif not os.path.isfile(os.path.join(site, "index.html")):
        why = f"no site in {site}/ (emscripten not installed: the package emscripten)"
    if why:
        print(f"browser tests skipped: {why}", flush=True)
        sys.exit(SKIPPED)

W, H = 320, 240

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--window-size=800,700"]


def _serve_py():
    """scripts/serve.py as a module: the tests serve as it does."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                        "serve.py")
    found = importlib.util.spec_from_file_location("serve", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class _Quiet(_serve_py().Handler):
    def log_message(self, *args):
        pass

    def send_head(self):
        self.server.paths.append(urllib.parse.urlsplit(self.path).path)
        return super().send_head()


def serve(site):
    """Serves the site on a free loopback port as scripts/serve.py does:
    (server, its address); server.paths lists the paths asked for."""
    handler = functools.partial(_Quiet, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.paths = []  # every path asked for, in order
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


class Browser:
    """A headless Chromium with a profile of its own, removed on close."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="hwtest-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in FLAGS + ["--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        # The console's messages, for console_errors().
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(DRIVER),
                                       options=options)
        self.pointer_down = False
        self.fingers = {}
        self.first_finger = 0

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def console_errors(self):
        """The console's errors since the last call, the page's and its workers'."""
        return [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def cdp(self, command, **params):
        return self.driver.execute_cdp_cmd(command, params)

    def load(self, url, stop, query=""):
        """The page, stopped after `stop` passes; query: more of the address
        after an &."""
        # A finger or button still down from the last page would swallow the next press.
        if self.pointer_down:
            self.release(self.device)
        if self.fingers:
            self.cdp("Input.dispatchTouchEvent", type="touchCancel", touchPoints=[])
            self.fingers = {}
        # Fingers of another page are new ones to the browser.
        self.first_finger += 10
        self.driver.get(f"{url}?stop={stop}" + (f"&{query}" if query else ""))
        self.wait_paused()

    def wait(self, script, what, seconds=20):
        end = time.monotonic() + seconds
        while not self.js("return " + script):
            if time.monotonic() > end:
                raise AssertionError(f"{what}: not within {seconds} s")
            time.sleep(0.01)

    def wait_paused(self):
        self.wait("window.hwtest && hwtest.paused && hwtest.passes === hwtest.stop",
                  "the page stopping at its pass count")

    def run(self, passes):
        self.js("hwtest.run(arguments[0])", passes)
        self.wait_paused()

    def key(self, kind, code, key, modifiers=0):
        """A key event as the keyboard gives it: kind keyDown or keyUp;
        modifiers as CDP counts them (2 Ctrl)."""
        event = {"type": kind, "code": code, "key": key, "modifiers": modifiers}
        if kind == "keyDown" and len(key) == 1:
            event["text"] = key
        self.cdp("Input.dispatchKeyEvent", **event)

    def lcd_point(self, x, y):
        """The page position of the middle of LCD pixel x, y."""
        r = self.js("return document.getElementById('lcd').getBoundingClientRect().toJSON()")
        return r["left"] + (x + 0.5) * r["width"] / W, r["top"] + (y + 0.5) * r["height"] / H

    def pointer(self, device, x, y):
        """Press at LCD pixel x, y, or move there when already pressed."""
        px, py = self.lcd_point(x, y)
        if device == "mouse":
            kind = "mouseMoved" if self.pointer_down else "mousePressed"
            self.cdp("Input.dispatchMouseEvent", type=kind, x=px, y=py, button="left",
                     buttons=1, clickCount=1)
        else:
            kind = "touchMove" if self.pointer_down else "touchStart"
            self.cdp("Input.dispatchTouchEvent", type=kind,
                     touchPoints=[{"x": px, "y": py, "id": 1}])
        self.pointer_down = True
        self.device, self.last_point = device, (px, py)

    def release(self, device):
        px, py = self.last_point
        if device == "mouse":
            self.cdp("Input.dispatchMouseEvent", type="mouseReleased", x=px, y=py,
                     button="left", clickCount=1)
        else:
            self.cdp("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        self.pointer_down = False

    def element_point(self, element, fx, fy):
        """The page position at fractions fx left to right and fy bottom to
        top of the element of that id (beyond 0 ... 1: outside it)."""
        r = self.js("return document.getElementById(arguments[0]).getBoundingClientRect().toJSON()",
                    element)
        return r["left"] + fx * r["width"], r["bottom"] - fy * r["height"]

    def finger(self, n, x, y):
        """Finger n put down at page position x, y, or moved there; the
        other fingers down stay where they are."""
        kind = "touchMove" if n in self.fingers else "touchStart"
        self.fingers[n] = (x, y)
        self.cdp("Input.dispatchTouchEvent", type=kind, touchPoints=[
            {"x": fx, "y": fy, "id": self.first_finger + i} for i, (fx, fy) in self.fingers.items()])
        self.frames()

    def frames(self):
        """Waits for two animation frames: the browser hands moves of a
        pointer to the page once a frame, so a move is then the page's."""
        self.js("return new Promise(function (done) {"
                " requestAnimationFrame(function () { requestAnimationFrame(done); }); });")

    def lift_finger(self, n):
        # A touchEnd's points are the ones that end; with none, all end.
        x, y = self.fingers.pop(n)
        self.cdp("Input.dispatchTouchEvent", type="touchEnd",
                 touchPoints=[{"x": x, "y": y, "id": self.first_finger + n}] if self.fingers else [])
        self.frames()

    def canvas(self):
        """The canvas's pixels: RGB bytes, row by row from the top-left."""
        rgba = bytes(self.js("""
            var c = document.getElementById('lcd');
            return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
        """))
        assert all(a == 255 for a in rgba[3::4]), "the canvas has pixels that are not opaque"
        return rgb_of_rgba(rgba)


def rgb_of_rgba(rgba):
    out = bytearray(len(rgba) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return bytes(out)


def png_rgb(data):
    """A non-interlaced 8-bit RGB or RGBA PNG: (width, height, RGB bytes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG form"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    pixels = b"".join(rows)
    return width, height, pixels if bpp == 3 else rgb_of_rgba(pixels)


def headless_picture(runner, script):
    """The headless runner's screen at the end of the script."""
    with tempfile.TemporaryDirectory() as d:
        shot = os.path.join(d, "shot.png")
        subprocess.run([runner], input=f"{script}\nshot {shot}\n", text=True, check=True,
                       timeout=60)
        with open(shot, "rb") as f:
            width, height, rgb = png_rgb(f.read())
    assert (width, height) == (W, H)
    return rgb


def _letter(rgb):
    return {(0, 0, 0): ".", (248, 252, 248): "#", (248, 0, 0): "r"}.get(rgb, "?")


def compare(want, got, margin=2, most=(60, 16)):
    """Empty when the pictures are equal; else the region around the first
    difference, wanted and got side by side (. black, # white, r red)."""
    diff = [i for i in range(W * H) if want[3 * i:3 * i + 3] != got[3 * i:3 * i + 3]]
    if not diff:
        return ""
    xs, ys = [i % W for i in diff], [i // W for i in diff]
    x0, y0 = max(min(xs) - margin, 0), max(min(ys) - margin, 0)
    x1, y1 = min(max(xs) + margin, x0 + most[0] - 1, W - 1), min(max(ys) + margin,
                                                                  y0 + most[1] - 1, H - 1)
    lines = [f"{len(diff)} pixel(s) differ; region ({x0}, {y0})-({x1}, {y1}):",
             "  wanted" + " " * (x1 - x0 - 3) + "got"]
    for y in range(y0, y1 + 1):
        row = [(want[3 * (y * W + x):3 * (y * W + x) + 3], got[3 * (y * W + x):3 * (y * W + x) + 3])
               for x in range(x0, x1 + 1)]
        w = "".join(_letter(tuple(a)) for a, _ in row)
        g = "".join(_letter(tuple(b)) for _, b in row)
        lines.append(f"  |{w}|  |{g}|" + ("  <" if w != g or any(a != b for a, b in row) else ""))
    return "\n".join(lines)
