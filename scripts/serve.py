"""Serves a folder on a loopback port until interrupted: the browser
edition's web server (scripts/web.sh).

    python3 scripts/serve.py PORT FOLDER [COMMAND ...]

The port is taken first: one in use is told (status 2) before COMMAND, the
build of the folder, runs; COMMAND failing ends it with its status. A
request for a path that cannot name a file (a NUL byte, say) gets an error
reply, and the server goes on. Every reply says the page is isolated from
other sites (Cross-Origin-Opener-Policy, Cross-Origin-Embedder-Policy): the
page shares memory with the program's worker, which a browser allows only
to such a page. The folder is looked up afresh for each request, so that
it may be a symbolic link switched to a new build while serving."""

import errno
import functools
import http.server
import os
import re
import subprocess
import sys
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def send_head(self):
        try:
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path,
                                        errors="strict")
        except UnicodeDecodeError:
            path = "\0"
        if "\0" in path:
            self.send_error(400, "Bad path")
            return None
        try:
            return super().send_head()
        except (OSError, ValueError):
            self.send_error(404, "File not found")
            return None


def main(argv):
    if argv[1:2] in (["-h"], ["--help"]):
        print("usage: serve.py PORT FOLDER [COMMAND ...]\n"
              "Serves FOLDER on 127.0.0.1:PORT until interrupted, after COMMAND (its build).")
        return 0
    if len(argv) < 3:
        print("usage: serve.py PORT FOLDER [COMMAND ...]", file=sys.stderr)
        return 2
    # ASCII digits only: str.isdigit() takes "²" and "٣" too.
    if not re.fullmatch("[0-9]+", argv[1]) or int(argv[1]) > 65535:
        print(f"web: port '{argv[1]}' is not a port number (WEB_PORT)", file=sys.stderr)
        return 2
    port, folder, command = int(argv[1]), argv[2], argv[3:]
    handler = functools.partial(Handler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as e:
        why = "is in use (WEB_PORT chooses another)" if e.errno == errno.EADDRINUSE else \
            f"cannot be used: {e.strerror}"
        print(f"web: port {port} {why}", file=sys.stderr)
        return 2
    with server:
        if command:
            done = subprocess.run(command, check=False)
            if done.returncode != 0:
                return done.returncode
        if not os.path.isdir(folder):
            print(f"web: no folder {folder} to serve", file=sys.stderr)
            return 1
        print(f"web: serving on http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C stops)",
              flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
