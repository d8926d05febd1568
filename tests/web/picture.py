#!/usr/bin/env python3
"""Takes the README's picture of the browser edition's page: the page in a
headless Chromium after a little input, as the browser shows it.

Usage: /usr/bin/python3 tests/web/picture.py docs/web.png (after
`sh scripts/web.sh --build`, from the project's top folder)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402


def main():
    server, url = browser.serve(os.environ.get("HWTEST_SITE", "build-web/site"))
    b = browser.Browser()
    try:
        b.driver.set_window_size(700, 780)
        b.cdp("Emulation.setDeviceMetricsOverride", width=700, height=780,
              deviceScaleFactor=1, mobile=False)
        b.load(url, 3)
        b.key("keyDown", "Digit3", "3")
        for key in "qqqqeerrrrrrw":
            b.key("keyDown", "Key" + key.upper(), key)
            b.key("keyUp", "Key" + key.upper(), key)
        b.pointer("mouse", 212, 97)
        b.run(2)
        b.driver.save_screenshot(sys.argv[1])
    finally:
        b.close()
        server.shutdown()


if __name__ == "__main__":
    main()
