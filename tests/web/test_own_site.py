"""A program of one's own as a site (examples/own-program, built against the
installed package by vextu_add_web_site), in a real headless Chromium: its
canvas after the same input as its headless program is that program's
picture, through the same hooks as the hardware test's page (?stop=N,
hwtest.run(N)); the page bears the program's name and loads its own files.

Run by ctest (web_own_program, label browser) with HWTEST_SITE, the site's
folder, and HWTEST_HEADLESS, the example's headless program. Without
Chromium or the site it says so and ends as skipped."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from test_web import Player, assert_loads_only  # noqa: E402

SITE = os.environ["HWTEST_SITE"]
RUNNER = os.environ["HWTEST_HEADLESS"]
NAME = os.path.basename(os.path.normpath(SITE))

# As test_web.py's cases: the first step is the pass count the page loads with.
CASES = [
    ("sign-on only", [("passes", 0)]),
    ("its demo script", [("passes", 0), ("down", "1")] + [("key", "q")] * 3 +
     [("touch", 100, 180, "mouse"), ("passes", 1), ("touch", 240, 200, "mouse"),
      ("passes", 2)]),
    ("button 0 let go", [("passes", 2), ("down", "1"), ("passes", 1), ("up", "1"),
                         ("passes", 1)]),
    ("throttle up past the top, then down", [("passes", 1)] + [("key", "q")] * 12 +
     [("passes", 1)] + [("key", "a")] * 4 + [("passes", 1)]),
    ("tap by finger off the marks' area, then on it",
     [("passes", 1), ("touch", 160, 20, "touch"), ("passes", 1), ("lift", "touch"),
      ("touch", 300, 120, "touch"), ("passes", 1)]),
    ("focus loss lets go of button 0",
     [("passes", 2), ("down", "1"), ("passes", 1), ("blur",), ("passes", 1)]),
    ("power off", [("passes", 2), ("down", "1"), ("passes", 1), ("off",)]),
]


class OwnPage(Player, unittest.TestCase):
    maxDiff = None
    SITE, RUNNER, CASES = SITE, RUNNER, CASES

    def test_page_bears_the_programs_name_and_loads_its_own_files(self):
        b = self.b
        b.load(self.url, 1)
        self.assertEqual(b.js("return document.title"), NAME)
        assert_loads_only(self, self.server, self.url, NAME)
        self.assertEqual(sorted(os.listdir(SITE)),
                         sorted([f"{NAME}.js", f"{NAME}.wasm", "index.html"]))


if __name__ == "__main__":
    browser.need(SITE)
    unittest.main(verbosity=2)
