"""The browser edition's server (scripts/serve.py) on a small folder of its
own: a port is ASCII digits, one in use is told before the build runs, a
failed build ends it, malformed paths get error replies and the server goes
on, and every reply isolates the page from other sites.

Run from the project's top folder (a ctest, web_serve); standard library only."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

SERVE = [sys.executable, "scripts/serve.py"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_of(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, b"", e.headers


class Serve(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hwtest-serve-")
        self.site = os.path.join(self.dir, "site")
        self.built = os.path.join(self.dir, "built")
        # The build: a site of one page, and a mark that it ran.
        self.build = ["sh", "-c", f"mkdir -p {self.site} && echo page > {self.site}/index.html "
                      f"&& touch {self.built}"]

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_port_in_use_is_told_before_the_build_runs(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            r = subprocess.run(SERVE + [str(port), self.site] + self.build, capture_output=True,
                               text=True, timeout=60)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr, f"web: port {port} is in use (WEB_PORT chooses another)\n")
            self.assertEqual(r.stdout, "")
            self.assertFalse(os.path.exists(self.built), "nothing was built")
            if shutil.which("em++"):  # web.sh itself, which would build the whole site
                r = subprocess.run(["sh", "scripts/web.sh"], capture_output=True, text=True,
                                   env=dict(os.environ, WEB_PORT=str(port)), timeout=120)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (
                    2, "", f"web: port {port} is in use (WEB_PORT chooses another)\n"))

    def test_port_is_ascii_digits_or_the_port_message(self):
        # Digits of other scripts are digits to str.isdigit(); "²" then
        # ended in int()'s traceback, and "٣" was taken as port 3.
        for port in ("²", "٣", "８０", "+80", " 80", "-1", "65536", "80a", ""):
            with self.subTest(port=port):
                r = subprocess.run(SERVE + [port, self.site] + self.build, capture_output=True,
                                   text=True, timeout=60)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (
                    2, "", f"web: port '{port}' is not a port number (WEB_PORT)\n"))
                self.assertFalse(os.path.exists(self.built), "nothing was built")

    def test_failed_build_ends_it_with_its_status(self):
        r = subprocess.run(SERVE + [str(free_port()), self.site, "sh", "-c", "exit 3"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 3)
        self.assertEqual(r.stdout, "")

    def test_malformed_paths_get_error_replies_and_the_server_goes_on(self):
        port = free_port()
        server = subprocess.Popen(SERVE + [str(port), self.site] + self.build,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  start_new_session=True)
        try:
            address = f"http://127.0.0.1:{port}/"
            self.assertEqual(server.stdout.readline(),
                             f"web: serving on {address} (Ctrl-C stops)\n")
            self.assertTrue(os.path.exists(self.built))
            for path, want in (("index.html", 200), ("%00", 400), ("a%00b.html", 400),
                               ("%ff", 400), ("missing.html", 404), ("index.html", 200)):
                with self.subTest(path):
                    got, body, headers = status_of(address + path)
                    self.assertEqual(got, want)
                    if want == 200:
                        self.assertEqual(body, b"page\n")
                    # The page shares memory with its worker: a browser
                    # allows that to a page isolated from other sites only.
                    self.assertEqual(headers.get("Cross-Origin-Opener-Policy"), "same-origin")
                    self.assertEqual(headers.get("Cross-Origin-Embedder-Policy"),
                                     "require-corp")
        finally:
            os.killpg(server.pid, signal.SIGINT)
            server.wait(timeout=20)
            err = server.stderr.read()
            server.stdout.close()
            server.stderr.close()
        self.assertEqual(server.returncode, 0)
        self.assertNotIn("Traceback", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
