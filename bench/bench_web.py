#!/usr/bin/env python3
"""Measures the browser edition in a headless Chromium and writes the
figures as Google Benchmark JSON, for bench/performance.py.

Usage: bench_web.py OUT.json (from the project's top folder, after
`sh scripts/web.sh --build`; Debian's /usr/bin/python3).

  IdleCpu      the page left alone after its sign-on: the CPU time of the
               browser's renderer processes over 5 s, in per cent of one core
  KeyToCanvas  a key press (its event's time stamp) to the new picture on
               the canvas; mean, and the worst of 30
  Passes       loop passes per second with the idle wait off (each pass
               still yields to the browser), and sitting still
  PlayPausedCpu       a played script (a long wait) paused: the renderers'
                      CPU over 5 s as IdleCpu, and the page's main thread's
  PlayingWaitCpu/64   the same wait playing at speed 64
  PlayingStillCpu/64  the same for a firmware that waits on the clock and
                      draws only when its buttons change (bench/clock_buttons.c,
                      its site HWTEST_WAITER_SITE, build/web/loops/clock_buttons
                      unless said): the page's own cost of playing
  SiteSize     every file in build-web/site/ together
"""

import json
import os
import shutil
import tempfile
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

SITE = os.environ.get("HWTEST_SITE", "build-web/site")
WAITER = os.environ.get("HWTEST_WAITER_SITE", "build/web/loops/clock_buttons")
TICK = os.sysconf("SC_CLK_TCK")


def renderers(root):
    """Pids of the renderer processes below process root (chromium-driver)."""
    parent, renderer = {}, set()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
                parent[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                # Chromium rewrites its children's command lines, spaces for NULs.
                if b"--type=renderer" in f.read():
                    renderer.add(int(pid))
        except (OSError, ValueError, IndexError):
            continue

    def below(pid):
        while pid in parent and pid > 1:
            pid = parent[pid]
            if pid == root:
                return True
        return False

    return [pid for pid in renderer if below(pid)]


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def main_thread_ticks(pids):
    """CPU ticks of the renderers' main threads (the page's, not its workers')."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/task/{pid}/stat", encoding="ascii") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def played_cpu(b, results, site=SITE, names=("PlayPausedCpu", "PlayingWaitCpu/64")):
    """A long wait played on `site`: paused, then at speed 64; 5 s of each,
    named `names`."""
    folder = tempfile.mkdtemp(prefix="bench-web-play-")
    try:
        for name in os.listdir(site):
            os.symlink(os.path.abspath(os.path.join(site, name)), os.path.join(folder, name))
        with open(os.path.join(folder, "wait.script"), "w", encoding="ascii") as f:
            f.write("passes 2\nwait 100000000\n")
        server, url = browser.serve(folder)
        try:
            b.driver.get(f"{url}?play=wait.script&paused")
            b.wait("hwtest.paused && document.getElementById('play-status').textContent"
                   ".endsWith('paused')", "the play paused")
            for _ in range(6):
                b.js("document.getElementById('play-faster').click()")
            for name, click in ((names[0], False), (names[1], True)):
                if name is None:
                    continue
                if click:
                    b.js("document.getElementById('play-pause').click()")
                    b.wait("hwtest.passes > 1000", "the play playing")
                time.sleep(1)
                pids = renderers(b.driver.service.process.pid)
                start, main0 = cpu_ticks(pids), main_thread_ticks(pids)
                passes0, t0 = b.js("return hwtest.passes"), time.monotonic()
                time.sleep(5)
                seconds = time.monotonic() - t0
                busy = (cpu_ticks(pids) - start) / TICK
                page = (main_thread_ticks(pids) - main0) / TICK
                rate = (b.js("return hwtest.passes") - passes0) / seconds
                results.append(entry(name, seconds * 1e3, items_per_second=rate,
                                     renderer_percent=100 * busy / seconds,
                                     page_percent=100 * page / seconds))
        finally:
            server.shutdown()
    finally:
        shutil.rmtree(folder, True)


def entry(name, real_ms, **counters):
    return dict(name=name, run_name=name, run_type="iteration", iterations=1,
                real_time=real_ms, cpu_time=real_ms, time_unit="ms", **counters)


def main():
    out = sys.argv[1]
    server, url = browser.serve(SITE)
    b = browser.Browser()
    results = []
    try:
        b.driver.get(url)
        b.wait("window.hwtest && hwtest.passes > 10", "the page running")
        time.sleep(2)

        pids = renderers(b.driver.service.process.pid)
        start, t0 = cpu_ticks(pids), time.monotonic()
        passes0 = b.js("return hwtest.passes")
        time.sleep(5)
        seconds = time.monotonic() - t0
        busy = (cpu_ticks(pids) - start) / TICK
        idle_rate = (b.js("return hwtest.passes") - passes0) / seconds
        results.append(entry("IdleCpu", seconds * 1e3,
                             renderer_percent=100 * busy / seconds, renderers=len(pids)))

        def keys(i):
            code, key = f"Digit{i % 10}", str(i % 10)
            b.key("keyDown", code, key)
            time.sleep(0.05)
            b.key("keyUp", code, key)

        def taps(i):
            b.pointer("mouse", 20 + 9 * i, 40 + 5 * i)
            time.sleep(0.05)
            b.release("mouse")

        # From 30 inputs, each changing the screen, to the canvas showing it.
        for name, what, log, give in (("KeyToCanvas", "keys", "keyToCanvas", keys),
                                      ("TouchToCanvas", "touches", "touchToCanvas", taps)):
            b.js(f"hwtest.{log} = []")
            for i in range(30):
                give(i)
                time.sleep(0.05)
            times = b.js(f"return hwtest.{log}")[:30]
            if len(times) == 30:
                results.append(entry(name, sum(times) / len(times), max_ms=max(times),
                                     **{what: len(times)}))
            else:
                results.append(dict(entry(name, 0), error_occurred=True,
                                    error_message=f"{len(times)} of 30 {what} reached the canvas"))

        b.js("hwtest.idleWait = false")
        time.sleep(0.5)
        p0, t0 = b.js("return hwtest.passes"), time.monotonic()
        time.sleep(3)
        p1, t1 = b.js("return hwtest.passes"), time.monotonic()
        rate = (p1 - p0) / (t1 - t0)
        results.append(dict(entry("Passes", 1e3 / rate), items_per_second=rate,
                            idle_passes_per_sec=idle_rate))
        played_cpu(b, results)
        if os.path.isdir(WAITER):
            played_cpu(b, results, WAITER, (None, "PlayingStillCpu/64"))
        else:
            results.append(dict(entry("PlayingStillCpu/64", 0), error_occurred=True,
                                error_message=f"no site {WAITER} (build/ makes it)"))
    finally:
        b.close()
        server.shutdown()

    size = sum(os.path.getsize(os.path.join(SITE, f)) for f in os.listdir(SITE))
    results.append(entry("SiteSize", 0, bytes=size, KiB=size / 1024, files=len(os.listdir(SITE))))
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"context": {"executable": "bench_web.py"}, "benchmarks": results}, f, indent=1)


if __name__ == "__main__":
    main()
