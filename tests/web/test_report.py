"""A run's report (HWTEST_REPORT) in a real headless Chromium, opened from
disk: a run with a failed and a passed expect shows both rows, the failed
row's pictures are the files the run wrote, the slider lays the screen over
the golden, the page loads nothing from outside its folder, and the accept
command it gives, run as given, makes the run pass.

Run by ctest (web_report, label browser), or with Debian's /usr/bin/python3
from the project's top folder; the runner is build/tests/headless/late_screen-headless
unless HWTEST_LATE says otherwise. Without Chromium it says so and ends as
skipped. With --screenshot FILE it runs no tests but saves the report of
the late-screen scenario run against a box golden a quarter too narrow, at
its failed row, as FILE (docs/report.png; ImageMagick's convert paints the
golden)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import unquote, urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

LATE = os.path.abspath(os.environ.get("HWTEST_LATE", "build/tests/headless/late_screen-headless"))

# The box arrives at 300 ms: awaited, it passes; against the screen at
# 200 ms (no box yet), it fails.
SCRIPT = """\
# The box, awaited; then against the empty picture of it.
expect box.png 100 100 40 30 within 500
expect empty.png 100 100 40 30
off
"""


def run(cwd, script, env=None):
    """The runner on the script file `script` from `cwd`: (status, stderr)."""
    e = {k: v for k, v in os.environ.items() if not k.startswith("HWTEST_")}
    e.update(env or {})
    r = subprocess.run([LATE, script], cwd=cwd, env=e, capture_output=True, text=True,
                       timeout=120)
    return r.returncode, r.stderr


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="hwtest-report-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        scenario = os.path.join(self.work, "scenario")
        os.mkdir(scenario)
        with open(os.path.join(scenario, "make.txt"), "w") as f:
            f.write("wait 200\nshot empty.png 100 100 40 30\nwait 200\nshot box.png 100 100 40 30\n")
        status, err = run(self.work, "scenario/make.txt")
        self.assertEqual(status, 0, err)
        with open(os.path.join(scenario, "session.txt"), "w") as f:
            f.write(SCRIPT)

    def test_a_failed_run_shows_both_rows_and_its_accept_command_makes_it_pass(self):
        status, err = run(self.work, "scenario/session.txt", {"HWTEST_REPORT": "out/report"})
        self.assertEqual(status, 1, err)
        self.assertTrue(err.endswith("the report of the run: out/report/index.html\n"), err)
        folder = os.path.join(self.work, "out", "report")
        page = "file://" + os.path.join(folder, "index.html")
        b = self.b
        b.driver.set_window_size(1000, 1500)
        b.driver.get(page)
        b.wait("document.readyState === 'complete'", "the page loading")
        rows = b.js("""return Array.from(document.querySelectorAll('section.expect')).map(s =>
            ({cls: s.className, head: s.querySelector('h2').textContent,
              pictures: Array.from(s.querySelectorAll('.pictures > figure:not(.over) img'))
                  .map(i => [i.closest('figure').className, i.src, i.complete && i.naturalWidth,
                             i.width, getComputedStyle(i).imageRendering]),
              accept: (s.querySelector('pre.accept') || {}).textContent}))""")
        self.assertEqual([r["cls"] for r in rows], ["expect passed", "expect failed"])
        self.assertIn("session.txt:2", rows[0]["head"])
        self.assertIn("pass 301, 300 ms", rows[0]["head"])
        self.assertIn("session.txt:3", rows[1]["head"])
        self.assertIsNone(rows[0]["accept"])
        # The failed row's golden, screen and difference are the run's files,
        # at a whole-number zoom, crisp.
        failed = {kind: (unquote(urlparse(src).path), loaded, width, rendering)
                  for kind, src, loaded, width, rendering in rows[1]["pictures"]}
        self.assertEqual(sorted(failed), ["diff", "golden", "screen"])
        for kind, name in [("golden", "empty.png"), ("screen", "empty.got.png"),
                           ("diff", "empty.diff.png")]:
            path, loaded, width, rendering = failed[kind]
            self.assertEqual(read(path), read(os.path.join(self.work, "scenario", name)), kind)
            self.assertEqual(loaded, 40, f"{kind} not loaded")
            self.assertEqual(width % 40, 0)
            self.assertGreater(width, 40)
            self.assertEqual(rendering, "pixelated")
        # The slider lays the screen over the golden: all of it at 100, none at 0.
        clips = b.js("""var over = document.querySelectorAll('section.expect')[1]
                .querySelector('.over'), slider = over.querySelector('input'),
                top = over.querySelector('.stack img + img'), clips = [];
            [0, 100].forEach(function (v) {
                slider.value = v; slider.dispatchEvent(new Event('input'));
                clips.push(top.style.clipPath); });
            return clips;""")
        self.assertEqual(clips, ["inset(0px 100% 0px 0px)", "inset(0px 0% 0px 0px)"])
        # Nothing from outside the folder, and every picture there.
        urls = b.js("""return Array.from(document.querySelectorAll('[src], [href]'))
                .map(e => e.src || e.href).concat(
            performance.getEntriesByType('resource').map(e => e.name))""")
        self.assertTrue(urls)
        base = "file://" + folder + "/"
        self.assertEqual([u for u in urls if not u.startswith(base)], [])
        for u in urls:
            self.assertTrue(os.path.isfile(unquote(urlparse(u).path)), u)
        self.assertEqual(b.console_errors(), [])
        # The command, run as given from the folder the run was started in.
        accept = subprocess.run(["sh", "-c", rows[1]["accept"]], cwd=self.work,
                                capture_output=True, text=True)
        self.assertEqual(accept.returncode, 0, accept.stderr)
        status, err = run(self.work, "scenario/session.txt")
        self.assertEqual(status, 0, err)

    def test_the_strip_shows_each_new_screen_with_its_pass(self):
        status, err = run(self.work, "scenario/session.txt", {"HWTEST_REPORT": "out"})
        self.assertEqual(status, 1, err)
        self.b.driver.get("file://" + os.path.join(self.work, "out", "index.html"))
        self.b.wait("document.readyState === 'complete'", "the page loading")
        strip = self.b.js("""return Array.from(document.querySelectorAll('.strip figure')).map(
            f => [f.querySelector('figcaption').textContent, f.querySelector('img').naturalWidth])""")
        # The clock's tenths from 0.0 s, the box among them at 0.3 s.
        self.assertEqual([c for c, _ in strip][:4],
                         ["pass 1, 0 ms", "pass 101, 100 ms", "pass 201, 200 ms", "pass 301, 300 ms"])
        self.assertTrue(all(w == 320 for _, w in strip), strip)


def screenshot(to):
    """The late-screen scenario's report, its box golden a quarter too narrow."""
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="hwtest-report-shot-")
    try:
        shutil.copytree(os.path.join(here, "..", "program", "scenarios", "late-screen"),
                        os.path.join(work, "late-screen"))
        box = os.path.join(work, "late-screen", "box.png")
        subprocess.run(["convert", box, "-fill", "black", "-draw", "rectangle 30,0 39,29",
                        "-strip", "PNG24:" + box], check=True)
        status, err = run(work, "late-screen/session.txt", {"HWTEST_REPORT": "report"})
        assert status == 1, err
        b = browser.Browser()
        try:
            b.driver.set_window_size(1400, 1000)
            b.driver.get("file://" + os.path.join(work, "report", "index.html"))
            b.wait("document.readyState === 'complete'", "the page loading")
            b.js("document.querySelector('section.expect.failed').scrollIntoView()")
            b.driver.save_screenshot(to)
        finally:
            b.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    why = None
    if not (os.access(browser.CHROMIUM, os.X_OK) and os.access(browser.DRIVER, os.X_OK)):
        why = "no Chromium here (the packages chromium, chromium-driver)"
    elif browser.webdriver is None:
        why = "no Selenium for /usr/bin/python3 (the package python3-selenium)"
    elif not os.access(LATE, os.X_OK):
        why = f"no runner {LATE} (build the tests first)"
    if why:
        print(f"browser tests skipped: {why}", flush=True)
        sys.exit(browser.SKIPPED)
    if len(sys.argv) == 3 and sys.argv[1] == "--screenshot":
        screenshot(os.path.abspath(sys.argv[2]))
        sys.exit(0)
    unittest.main(verbosity=2)
