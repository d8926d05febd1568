"""A script played on the page (?play=URL, #play-file) in a real headless
Chromium: paused, stepped, played, gone back and started again, the canvas
at each pass is the headless runner's screen at the same pass (pass N: the
screen after N passes, as the window counts them), and #play-status says
where the play is as the window's title does; a failed check holds the play
there, and taken over, the page's keys reach the controls again.

Run by ctest (web_play, label browser), or with Debian's /usr/bin/python3
from the project's top folder (HWTEST_SITE and HWTEST_HEADLESS as for
test_web.py). Without Chromium or the site it says so and ends as skipped."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SITE = os.environ.get("HWTEST_SITE", "build/web/hwtest")
RUNNER = os.environ.get("HWTEST_HEADLESS", "build/hwtest-headless")
LOOP_SITES = os.environ.get("HWTEST_LOOP_SITES", "build/web/loops")
LOOPS = os.environ.get("HWTEST_LOOPS", "build/tests/program/loops")

# A session of keys and a drag: each command with the passes it lets run
# before the next (a key: down, a pass, up, a pass).
SCRIPT = [("passes 2", 2), ("key 5", 2), ("touch 100 50", 0), ("passes 1", 1),
          ("touch 200 120", 0), ("passes 2", 2), ("lift", 0), ("down 3", 0), ("passes 3", 3),
          ("up 3", 0), ("passes 1", 1)]
TEXT = "# played on the page\n" + "\n".join(c for c, _ in SCRIPT) + "\n"
LINES = len(SCRIPT) + 1
LAST = 1 + sum(n for _, n in SCRIPT)  # the pass its end holds at


def headless_at(p, script=SCRIPT, runner=RUNNER, top=()):
    """The headless runner's screen at pass p of a script: its commands up
    to that pass end, then a shot (pass 0: black, nothing drawn yet); top:
    its clock lines before any pass."""
    if p == 0:
        return bytes(browser.W * browser.H * 3)
    lines, at = list(top), 1  # the first command runs at the end of pass 1
    for command, n in script:
        if at == p:
            break
        if at + n > p:  # within its passes
            if command.startswith("key "):  # held down, then let go a pass
                lines += ["down " + command.split()[1], f"passes {p - at}"]
            else:
                lines.append(f"passes {p - at}")
            break
        lines.append(command)
        at += n
    return browser.headless_picture(runner, "\n".join(lines))


class PlayOnThePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        browser.need(SITE)
        # The site with scripts of its own beside it, in a folder of its own.
        cls.folder = tempfile.mkdtemp(prefix="hwtest-play-")
        for name in os.listdir(SITE):
            os.symlink(os.path.abspath(os.path.join(SITE, name)), os.path.join(cls.folder, name))
        os.mkdir(os.path.join(cls.folder, "scenes"))
        cls.write("demo.script", TEXT)
        cls.server, cls.url = browser.serve(cls.folder)
        cls.b = browser.Browser()
        cls.want = {}

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()
        shutil.rmtree(cls.folder, True)

    @classmethod
    def write(cls, name, text):
        with open(os.path.join(cls.folder, "scenes", name), "w") as f:
            f.write(text)

    def status(self):
        return self.b.js("return document.getElementById('play-status').textContent")

    def click(self, button):
        self.b.js(f"document.getElementById('{button}').click()")

    def at(self, p, word="paused", script="demo.script", lines=LINES, line=None, speed="1"):
        """The play held at pass p, the status saying so; its canvas is the
        headless runner's at that pass."""
        tail = f", pass {p}, speed {speed}, {word}"
        self.b.wait(f"document.getElementById('play-status').textContent.endsWith({tail!r}) "
                    "&& hwtest.paused", f"the play at pass {p}, {word}: {self.status()}")
        if line is not None:
            self.assertEqual(self.status(),
                             f"hwtest: play {script} line {line} of {lines}{tail}")
        if p not in self.want:
            self.want[p] = headless_at(p)
        self.assertEqual(browser.compare(self.want[p], self.b.canvas()), "", f"at pass {p}")

    def load(self, script="demo.script"):
        self.b.driver.get(f"{self.url}?play=scenes/{script}&paused")

    def test_stepped_played_and_gone_back_gives_the_headless_screens(self):
        self.load()
        self.at(0, line=2)
        for p in range(1, 6):
            self.click("play-step")
            self.at(p)
        self.click("play-pause")  # plays on to the end, where it holds
        self.at(LAST, "ended", line=LINES)
        self.click("play-back")
        self.at(LAST - 1)
        self.click("play-back")
        self.at(LAST - 2)
        self.click("play-step")
        self.at(LAST - 1)
        self.click("play-start")
        self.at(0)
        for p in range(1, 4):
            self.click("play-step")
            self.at(p)
        # Played slowly, paused in the middle, gone back, played on: the same screens.
        for _ in range(4):
            self.click("play-slower")
        self.click("play-pause")
        # Paused by the page itself once pass 6 is played: a round trip to
        # the browser for each look let a loaded machine play on to the end.
        self.b.driver.execute_async_script("""
            var done = arguments[arguments.length - 1];
            (function look() {
                if (hwtest.passes < 6) return setTimeout(look, 1);
                document.getElementById('play-pause').click();
                done();
            })();""")
        self.b.wait("hwtest.paused", "paused again")
        passes = self.b.js("return hwtest.passes")
        self.assertLess(passes, LAST, "paused before the end")
        self.at(passes, speed="1/16")
        self.click("play-back")
        self.at(passes - 1, speed="1/16")
        for _ in range(4):
            self.click("play-faster")
        self.click("play-pause")
        self.at(LAST, "ended")

    def test_window_keys_steer_the_play(self):
        self.load()
        self.at(0)
        for key, tail in (("ArrowRight", "pass 1, speed 1, paused"),
                          ("ArrowRight", "pass 2, speed 1, paused"),
                          ("ArrowUp", "pass 2, speed 2, paused"),
                          ("ArrowDown", "pass 2, speed 1, paused"),
                          ("ArrowLeft", "pass 1, speed 1, paused"),
                          ("Home", "pass 0, speed 1, paused"),
                          (" ", "speed 1, ended")):
            self.b.key("keyDown", "Space" if key == " " else key, key)
            self.b.wait(f"document.getElementById('play-status').textContent.endsWith({tail!r})",
                        f"{key!r}: {tail}: {self.status()}")
        self.at(LAST, "ended")

    def test_speed_doubles_and_halves_within_its_range(self):
        self.load()
        self.at(0)
        for button, times, speed in (("play-faster", 3, "8"), ("play-faster", 10, "64"),
                                     ("play-slower", 8, "1/4"), ("play-slower", 5, "1/16")):
            for _ in range(times):
                self.click(button)
            self.assertIn(f", speed {speed}, paused", self.status())
        # At 64 the whole script plays at once.
        for _ in range(10):
            self.click("play-faster")
        self.click("play-pause")
        self.b.wait("document.getElementById('play-status').textContent.endsWith('ended')",
                    "the end at speed 64")
        self.assertIn(f"pass {LAST}, speed 64, ended", self.status())

    def test_failed_check_holds_the_play_there(self):
        self.write("tone.script", "passes 3\nexpect-tone 1000\npasses 2\nexpect shot.png\n"
                                  "passes 1\n")
        self.load("tone.script")
        self.at(0)
        self.click("play-pause")
        self.b.wait("document.getElementById('play-status').textContent.includes('failed')",
                    "the failed check")
        self.assertEqual(self.status(), "hwtest: play tone.script line 2 of 5, pass 4, speed 1, "
                                        "failed: expect-tone 1000")
        self.click("play-pause")  # plays on
        self.b.wait("document.getElementById('play-status').textContent.includes('ended')",
                    "the end")
        self.assertEqual(self.status(), "hwtest: play tone.script line 5 of 5, pass 7, speed 1, "
                                        "ended (not checked on the page: shot.png)")

    EXPECTS = "expect early.png\npasses 5\nexpect early.png\npasses 1\nexpect missing.png\n"

    def early_golden(self, folder):
        """The sign-on's screen as the headless runner writes it: the golden
        of the script's first expect, which its second fails against."""
        subprocess.run([RUNNER], input=f"passes 0\nshot {folder}/early.png\n", text=True,
                       check=True, timeout=60)

    def expects_checked(self):
        """EXPECTS played: the first holds, the second fails there and names
        its picture, and the missing one is told as not checked."""
        self.at(0)
        self.click("play-pause")
        self.b.wait("document.getElementById('play-status').textContent.includes('failed')",
                    "the failed expect")
        self.assertEqual(self.status(), "hwtest: play expects.script line 3 of 5, pass 6, "
                                        "speed 1, failed: early.png")
        self.assertEqual(self.b.js("return hwtest.passes"), 6, "held at the failed expect")
        self.click("play-pause")
        self.b.wait("document.getElementById('play-status').textContent.includes('ended')",
                    "the end")
        self.assertEqual(self.status(), "hwtest: play expects.script line 5 of 5, pass 7, speed 1,"
                                        " ended (not checked on the page: missing.png)")

    def test_expect_checked_against_the_golden_beside_the_script(self):
        self.early_golden(os.path.join(self.folder, "scenes"))
        self.write("expects.script", self.EXPECTS)
        self.load("expects.script")
        self.expects_checked()

    def test_expect_checked_against_the_picture_picked_with_the_script(self):
        with tempfile.TemporaryDirectory() as d:
            self.early_golden(d)
            with open(os.path.join(d, "expects.script"), "w") as f:
                f.write(self.EXPECTS)
            self.b.driver.get(f"{self.url}?paused")
            self.b.wait("hwtest.passes > 0", "the page running")
            self.b.driver.find_element(By.ID, "play-file").send_keys(
                os.path.join(d, "expects.script") + "\n" + os.path.join(d, "early.png"))
            self.expects_checked()

    def test_wrong_line_is_told_and_nothing_plays(self):
        self.write("wrong.script", "passes 2\nfly 3\n")
        self.load("wrong.script")
        self.b.wait("document.getElementById('status').textContent.includes('not played')",
                    "the wrong line told")
        self.assertIn("script line 2:", self.b.js("return document.getElementById('status')"
                                                 ".textContent"))

    def test_other_site_script_is_refused(self):
        self.b.driver.get(f"{self.url}?play=http://example.invalid/x.script&paused")
        self.b.wait("document.getElementById('status').textContent.includes('this site')",
                    "the other site refused")

    def test_taken_over_the_keys_steer_again(self):
        self.load()
        self.at(0)
        self.click("play-step")
        self.click("play-step")  # at once: two passes all the same
        self.at(2)
        self.b.key("keyDown", "Digit3", "3")  # the script steers: no key reaches the controls
        self.click("play-step")
        self.at(3)
        self.b.key("keyUp", "Digit3", "3")
        self.click("take-over")
        self.b.wait("document.getElementById('play-status').textContent.includes('taken over')",
                    "taken over")
        self.b.key("keyDown", "Digit9", "9")
        want = browser.headless_picture(RUNNER, "passes 2\nkey 5\ndown 9\npasses 3")
        end = time.monotonic() + 10  # the page runs freely now
        while browser.compare(want, self.b.canvas()) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(browser.compare(want, self.b.canvas()), "", "key 9 held, taken over")
        self.b.key("keyUp", "Digit9", "9")
        # Back to the script's start: it steers again.
        self.click("play-start")
        self.at(0)
        self.click("play-step")
        self.at(1)


class PlayedClock(unittest.TestCase):
    """A loop that draws the clock and a count of its passes: played, gone
    back and played on, each screen is the headless runner's at that pass,
    the script's clock and the loop's own state alike."""

    TOP = ("clock 5000",)
    SCRIPT = [("passes 3", 3), ("key 0 4", 5), ("passes 2", 2), ("clock 90000", 0),
              ("passes 3", 3)]

    @classmethod
    def setUpClass(cls):
        site = os.path.join(LOOP_SITES, "clock_counter")
        browser.need(site)
        cls.folder = tempfile.mkdtemp(prefix="hwtest-play-")
        for name in os.listdir(site):
            os.symlink(os.path.abspath(os.path.join(site, name)), os.path.join(cls.folder, name))
        with open(os.path.join(cls.folder, "count.script"), "w") as f:
            f.write("\n".join(list(cls.TOP) + [c for c, _ in cls.SCRIPT]) + "\n")
        cls.server, cls.url = browser.serve(cls.folder)
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.shutdown()
        shutil.rmtree(cls.folder, True)

    def at(self, p, word="paused"):
        tail = f", pass {p}, speed 1, {word}"
        self.b.wait(f"document.getElementById('play-status').textContent.endsWith({tail!r}) "
                    "&& hwtest.paused", f"the play at pass {p}")
        want = headless_at(p, self.SCRIPT, os.path.join(LOOPS, "loop_clock_counter-headless"),
                           self.TOP)
        self.assertEqual(browser.compare(want, self.b.canvas()), "", f"at pass {p}")

    def click(self, button):
        self.b.js(f"document.getElementById('{button}').click()")

    def test_clock_and_counter_are_the_runners_gone_back_and_on(self):
        last = 1 + sum(n for _, n in self.SCRIPT)
        self.b.driver.get(f"{self.url}?play=count.script&paused")
        self.at(0)
        for p in range(1, 7):
            self.click("play-step")
            self.at(p)
        self.click("play-back")
        self.at(5)
        self.click("play-step")
        self.at(6)
        self.click("play-pause")
        self.at(last, "ended")
        self.click("play-back")
        self.at(last - 1)
        self.click("play-start")
        self.at(0)
        self.click("play-pause")
        self.at(last, "ended")


if __name__ == "__main__":
    browser.need(SITE)
    unittest.main(verbosity=2)
