"""The page's flash, serial console and buzzer in a real headless Chromium,
driven through the serial line by a monitor firmware (flash_monitor.c): the
flash's semantics, its image kept in the browser's storage across reloads
and visits, the page's erase, save and load, what was sent and what is
typed, and the tone that reaches Web Audio.

Run by ctest (web_devices, label browser), or with Debian's /usr/bin/python3
from the project's top folder; the monitor's site is build/web/loops unless
HWTEST_LOOP_SITES says otherwise. Without Chromium or the site it says so
and ends as skipped."""

import os
import sys
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SITES = os.environ.get("HWTEST_LOOP_SITES", "build/web/loops")
SIZE, COUNTER = 0x400000, 0x3FF000

# The flash's semantics, command by command, each with the monitor's
# answer: in order, on one start.
FLASH_TABLE = [
    # Programmed after an erase.
    ("E", "ok"), ("r 0 4", "= ff ff ff ff"),
    ("w 10 a5 3c", "ok"), ("r f 4", "= ff a5 3c ff"),
    # Programmed over programmed bits: each byte its old value AND the new one.
    ("w 10 0f f0", "ok"), ("r 10 2", "= 05 30"),
    ("w 10 ff ff", "ok"), ("r 10 2", "= 05 30"),
    # The sector holding an address, and only it: 0x1000 ... 0x1fff.
    ("w ffe 11 22 33 44", "ok"), ("w 2000 55", "ok"), ("e 1abc", "ok"),
    ("r ffe 4", "= 11 22 ff ff"), ("r 1fff 2", "= ff 55"),
    ("e 0", "ok"), ("r ffe 2", "= ff ff"), ("r 10 2", "= ff ff"),
    # Ranges that end at the end.
    ("w 3ffffe 12 34", "ok"), ("r 3ffffe 2", "= 12 34"), ("r 400000 0", "="),
    ("e 3fffff", "ok"), ("r 3ffffe 2", "= ff ff"),
    # The chip, the start counter's sector too.
    ("w 200000 00", "ok"), ("w 2000 00", "ok"), ("E", "ok"),
    ("r 200000 1", "= ff"), ("r 2000 1", "= ff"), ("r 3ff000 1", "= ff"),
]

# Ranges past the end, each ending the program: the call, address and length named.
PAST_END = [
    ("r 3fffff 2", "SPIFlash_ReadBytes at address 0x003FFFFF, length 2"),
    ("w 400000 00", "SPIFlash_WriteBytes at address 0x00400000, length 1"),
    ("e 400000", "SPIFlash_EraseSector at address 0x00400000, length 4096"),
    ("r ffffffff 2", "SPIFlash_ReadBytes at address 0xFFFFFFFF, length 2"),
]


# Before the page's scripts: a read-write transaction after the first
# (the start counter's) is kept busy and never done.
NEVER_DONE = """(function () {
  var made = 0, transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (names, mode) {
    var t = transaction.apply(this, arguments);
    if (mode === 'readwrite' && ++made > 1) {
      t.commit = function () {};
      var store = t.objectStore(names);
      (function again() { store.count().onsuccess = again; })();
    }
    return t;
  };
})();"""


def first_difference(want, got):
    """Empty when equal; else the first differing address and the count."""
    if want == got:
        return ""
    if len(want) != len(got):
        return f"{len(got)} bytes, not {len(want)}"
    diff = [i for i in range(len(want)) if want[i] != got[i]]
    return (f"{len(diff)} byte(s) differ, the first at 0x{diff[0]:06x}: "
            f"0x{got[diff[0]]:02x}, not 0x{want[diff[0]]:02x}")


def image(*at):
    """A flash image: erased but for the (address, bytes) given."""
    out = bytearray(b"\xff" * SIZE)
    for address, data in at:
        out[address:address + len(data)] = data
    return bytes(out)


class Devices(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = browser.serve(SITES)
        cls.url += "flash_monitor/"
        cls.b = browser.Browser()
        cls.downloads = tempfile.mkdtemp(prefix="hwtest-downloads-")
        cls.b.cdp("Browser.setDownloadBehavior", behavior="allow",
                  downloadPath=cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()

    def setUp(self):
        # Each case from a browser that has kept nothing of the site.
        d = self.b.driver
        d.get("about:blank")
        self.b.cdp("Storage.clearDataForOrigin", origin=self.url.rstrip("/").rsplit("/", 1)[0],
                   storageTypes="all")
        self.b.console_errors()

    def tearDown(self):
        self.assertEqual(self.b.console_errors(), [])

    # ---- the page and its monitor ----

    def open(self, starts=1):
        """The monitor's page, loaded (or reloaded): it has said `start N`."""
        self.b.driver.get(self.url)
        self.wait_start(starts)

    def wait_start(self, starts):
        self.b.wait("document.getElementById('status').textContent.includes('is on')",
                    "the transmitter on")
        self.wait_out(lambda text: text.endswith(f"start {starts}\n"), f"start {starts}")

    def out(self):
        return self.b.js("return document.getElementById('serial-out').textContent")

    def wait_out(self, done, what, seconds=20):
        end = time.monotonic() + seconds
        while True:
            text = self.out()
            if done(text):
                return text
            if time.monotonic() > end:
                raise AssertionError(f"{what}: not sent within {seconds} s; sent:\n{text[-400:]}")
            time.sleep(0.01)

    def type(self, line):
        """The line typed into the console, and Enter."""
        self.b.driver.find_element(By.ID, "serial-in").send_keys(line + Keys.ENTER)

    def command(self, line):
        """The monitor's answer to the line typed: its next line sent."""
        before = self.out()
        self.type(line)
        text = self.wait_out(lambda t: len(t) > len(before) and t.endswith("\n"),
                             f"the answer to {line!r}")
        return text[len(before):-1]

    def status(self):
        return self.b.js("return document.getElementById('status').textContent")

    def stored(self):
        self.b.wait("hwtest.flashStored", "the flash stored")

    def saved(self, name="flash.bin"):
        """The flash saved with the page's button: the file's bytes."""
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.b.driver.find_element(By.ID, "flash-save").click()
        end = time.monotonic() + 20
        while not (os.path.exists(path) and os.path.getsize(path) == SIZE):
            if time.monotonic() > end:
                raise AssertionError(f"{name}: not saved within 20 s")
            time.sleep(0.05)
        with open(path, "rb") as f:
            return f.read()

    def load_file(self, data, name="image.bin"):
        path = os.path.join(self.downloads, name)
        with open(path, "wb") as f:
            f.write(data)
        self.b.driver.find_element(By.ID, "flash-load").send_keys(path)

    # ---- the flash ----

    def test_flash_semantics_as_a_table(self):
        self.open()
        got = [(line, self.command(line)) for line, _ in FLASH_TABLE]
        self.assertEqual(got, FLASH_TABLE)

    def test_a_range_past_the_end_ends_the_program_naming_call_address_and_length(self):
        for starts, (line, named) in enumerate(PAST_END, 1):
            with self.subTest(line):
                self.open(starts)
                self.type(line)
                self.b.wait("document.getElementById('status').textContent.includes('ended')",
                            "the program ended")
                self.assertEqual(self.status(), f"The program ended with status 1: hwtest: "
                                 f"{named}: past the flash's end (0x400000 bytes). To start it "
                                 "again, press Power on or reload the page.")

    def test_flash_survives_reloads_and_later_visits(self):
        # Each reload comes as soon as the write is answered: the page has
        # stored it by then.
        self.open(1)
        for starts in (2, 3, 4):
            self.assertEqual(self.command(f"w {0x100 + starts:x} {starts:02x}"), "ok")
            self.b.driver.refresh()
            self.wait_start(starts)
            self.assertEqual(self.command("r 102 3"),
                             "= " + " ".join(f"{n:02x}" if n <= starts else "ff"
                                             for n in (2, 3, 4)))
        # Another visit, after a page of another site.
        self.b.driver.get("about:blank")
        self.open(5)
        self.assertEqual(self.command("r 102 3"), "= 02 03 04")
        # An erase is kept too: a sector no longer stored.
        self.assertEqual(self.command("e 100"), "ok")
        self.b.driver.refresh()
        self.wait_start(6)
        self.assertEqual(self.command("r 102 3"), "= ff ff ff")

    def test_write_whose_storing_a_reload_cut_short_is_kept(self):
        # The page's transactions kept busy, never done: the reload aborts
        # the one that holds the write; the note the page left of it comes
        # back at the next start.
        b = self.b
        busy = b.cdp("Page.addScriptToEvaluateOnNewDocument", source=NEVER_DONE)["identifier"]
        try:
            self.open()
            self.assertEqual(self.command("w 102 42"), "ok")
            time.sleep(0.2)
            self.assertFalse(b.js("return hwtest.flashStored"))
        finally:
            b.cdp("Page.removeScriptToEvaluateOnNewDocument", identifier=busy)
        b.driver.refresh()
        self.wait_start(2)
        self.assertEqual(self.command("r 102 1"), "= 42")
        self.stored()
        self.assertEqual(b.js("return Object.keys(localStorage)"), [], "notes left")
        b.driver.refresh()
        self.wait_start(3)
        self.assertEqual(self.command("r 102 1"), "= 42")

    def test_second_tab_of_the_page_keeps_nothing_and_leaves_the_first_s_flash(self):
        b, d = self.b, self.b.driver
        self.open()
        self.assertEqual(self.command("w 100 42"), "ok")
        first = d.current_window_handle
        d.switch_to.new_window("tab")
        try:
            self.open(1)
            self.assertEqual(b.js("return document.getElementById('flash-note').textContent"),
                             "The flash is in use by another tab of this page: this one starts "
                             "erased and keeps nothing.")
            self.assertEqual(self.command("r 100 1"), "= ff")
            self.assertEqual(self.command("w 100 0f"), "ok")
        finally:
            d.close()
            d.switch_to.window(first)
        d.refresh()
        self.wait_start(2)
        self.assertEqual(self.command("r 100 1"), "= 42")
        self.assertEqual(b.js("return document.getElementById('flash-note').textContent"), "")

    def test_saved_flash_is_the_flash_and_loads_back(self):
        self.open()
        self.assertEqual(self.command("w 100 42 43"), "ok")
        self.assertEqual(self.command("w 3ffffe 01"), "ok")
        want = image((0x100, b"\x42\x43"), (0x3ffffe, b"\x01"), (COUNTER, b"\x00"))
        saved = self.saved()
        self.assertEqual(first_difference(want, saved), "")
        # Loaded back, whole, after changes: the transmitter starts again
        # on it (its second start).
        self.assertEqual(self.command("E"), "ok")
        self.load_file(saved)
        self.wait_start(2)
        self.assertIn("started again with the flash of image.bin", self.status())
        self.assertEqual(self.command("r 100 2"), "= 42 43")
        self.stored()
        self.assertEqual(first_difference(want[:COUNTER + 1] + b"\x00" + want[COUNTER + 2:],
                                          self.saved()), "")

    def test_erase_button_erases_the_flash_kept_and_starts_again(self):
        self.open()
        self.assertEqual(self.command("w 100 42"), "ok")
        # Not confirmed: nothing changes.
        self.b.driver.find_element(By.ID, "flash-erase").click()
        self.b.driver.switch_to.alert.dismiss()
        self.assertEqual(self.command("r 100 1"), "= 42")
        self.b.driver.find_element(By.ID, "flash-erase").click()
        self.b.driver.switch_to.alert.accept()
        # Its first start again: the counter was erased too.
        self.wait_start(1)
        self.assertIn("the flash erased", self.status())
        self.assertEqual(self.command("r 100 1"), "= ff")
        self.b.driver.refresh()
        self.wait_start(2)
        self.assertEqual(self.command("r 100 1"), "= ff")

    def test_load_takes_a_shorter_image_with_erased_bytes_after_and_refuses_a_longer(self):
        self.open()
        self.assertEqual(self.command("w 300 42"), "ok")
        short = bytearray(0x200)
        short[0x100] = 0x77
        self.load_file(bytes(short), "short.bin")
        # Its counter is past the image: erased, so a first start.
        self.wait_start(1)
        self.assertEqual(self.command("r ff 3"), "= 00 77 00")
        self.assertEqual(self.command("r 1ff 2"), "= 00 ff")
        self.assertEqual(self.command("r 300 1"), "= ff")
        self.b.driver.refresh()
        self.wait_start(2)
        self.assertEqual(self.command("r 100 1"), "= 77")
        # One byte too long: refused, said, and the flash and the program
        # as they were.
        passes = self.b.js("return hwtest.passes")
        self.load_file(b"\x00" * (SIZE + 1), "long.bin")
        self.b.wait("document.getElementById('flash-note').textContent.includes('long.bin')",
                    "the page refusing long.bin")
        self.assertEqual(self.b.js("return document.getElementById('flash-note').textContent"),
                         "long.bin is 4194305 bytes, more than the flash's 4194304 (4 MiB): "
                         "not loaded; the flash is as it was.")
        self.assertEqual(self.command("r 100 1"), "= 77")
        self.assertGreater(self.b.js("return hwtest.passes"), passes)
        self.assertEqual(self.out().count("start"), 1, "the program started again")

    # ---- the serial console ----

    def test_console_shows_what_was_sent_and_sends_what_is_typed(self):
        self.open()
        self.assertEqual(self.command("echo héllo, wörld #1"), "héllo, wörld #1")
        # Control keys typed into the line stay there: x is no power off, a
        # digit no button.
        self.assertEqual(self.command("echo x 1 q"), "x 1 q")
        self.assertIn("is on", self.status())
        self.assertEqual(self.out(), "start 1\nhéllo, wörld #1\nx 1 q\n")
        self.assertEqual(self.b.js("return document.getElementById('serial-in').value"), "")

    def test_a_loop_that_takes_a_byte_a_pass_takes_a_line_at_once(self):
        # Each byte the monitor takes ends a pass; a pass with bytes still
        # waiting for it does not wait for input (16 ms a byte would take
        # 3 s and more here).
        b = self.b
        self.open()
        text = "abcdefghij" * 20
        b.js("var i = document.getElementById('serial-in'); i.value = arguments[0]; i.focus()",
             "echo " + text)
        t0 = time.monotonic()
        b.key("keyDown", "Enter", "Enter")
        b.key("keyUp", "Enter", "Enter")
        self.wait_out(lambda t: t.endswith(text + "\n"), "the line echoed")
        self.assertLess(time.monotonic() - t0, 1.5)

    def test_console_keeps_the_last_64_kib(self):
        self.open()
        self.type("x 70000")
        sent = ("0123456789" * 7000 + "end\n")[-65536:]
        text = self.wait_out(lambda t: t.endswith("end\n"), "70000 bytes and end")
        self.assertEqual(len(text), 65536)
        self.assertEqual(text, sent)
        # Still scrolled to its end.
        self.b.frames()
        self.assertTrue(self.b.js("var o = document.getElementById('serial-out');"
                                  "return o.scrollTop + o.clientHeight >= o.scrollHeight - 4"))

    # ---- the buzzer ----

    def test_tone_plays_from_the_first_press_as_a_square_wave_muted_by_the_switch(self):
        b = self.b
        self.open()
        self.assertIsNone(b.js("return hwtest.audio"), "sound before a press on the page")
        # The line typed is the first press.
        self.assertEqual(self.command("t 440 50"), "ok")
        self.assertEqual(b.js("return hwtest.tone"), {"hz": 440, "volume": 50})
        b.wait("hwtest.audio.state === 'running'", "the page's audio running")
        self.assertEqual(b.js("return hwtest.audio"), {"state": "running", "type": "square",
                                                       "frequency": 440, "gain": 0.125})
        mute = b.driver.find_element(By.ID, "mute")
        mute.click()
        self.assertEqual(mute.get_attribute("aria-checked"), "true")
        self.assertEqual(b.js("return hwtest.audio.gain"), 0)
        self.assertEqual(self.command("t 1000 100"), "ok")
        self.assertEqual(b.js("return [hwtest.tone.hz, hwtest.audio.gain]"), [1000, 0])
        mute.click()
        self.assertEqual(b.js("return hwtest.audio"), {"state": "running", "type": "square",
                                                       "frequency": 1000, "gain": 0.25})
        self.assertEqual(self.command("s"), "ok")
        self.assertEqual(b.js("return [hwtest.tone.hz, hwtest.audio.gain]"), [0, 0])
        # A program that ends is silent.
        self.assertEqual(self.command("t 440 50"), "ok")
        self.type("r ffffffff 1")
        b.wait("document.getElementById('status').textContent.includes('ended')",
               "the program ended")
        self.assertEqual(b.js("return [hwtest.tone.hz, hwtest.audio.gain]"), [0, 0])

    def test_first_key_makes_no_audio_until_a_tone_sounds_and_the_mute_is_kept(self):
        # Making the page's audio holds the page some 90 ms: made at the
        # first key, it kept that key's screen from the canvas as long.
        b = self.b
        self.open()
        b.key("keyDown", "Digit1", "1")
        b.key("keyUp", "Digit1", "1")
        b.frames()
        self.assertIsNone(b.js("return hwtest.audio"), "audio made at a key, with no tone")
        self.assertEqual(self.command("t 440 50"), "ok")
        b.wait("hwtest.audio && hwtest.audio.state === 'running'", "the page's audio running")
        b.driver.find_element(By.ID, "mute").click()
        b.driver.refresh()
        self.wait_start(2)
        self.assertEqual(b.driver.find_element(By.ID, "mute").get_attribute("aria-checked"),
                         "true")


if __name__ == "__main__":
    browser.need(os.path.join(SITES, "flash_monitor"))
    unittest.main(verbosity=2)
