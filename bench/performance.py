#!/usr/bin/env python3
"""Writes docs/performance.md from the JSON results of the benchmarks.

Usage: performance.py RESULTS_DIR OUT.md [--display TEXT] [--failed NAME ...]

RESULTS_DIR holds one <executable>.json per benchmark executable (Google
Benchmark's --benchmark_out). A missing or unreadable file, or a missing
benchmark or counter, shows as "not measured"; nothing here fails on it.
"""

import argparse
import datetime
import json
import os
import platform
import re

LIMIT = 1.15  # at most 15 % over the bare toolkit calls
PIXEL_LIMIT = 1.05  # a changed pixel: at most 5 % over its bare toolkit calls
KEY_MS = 2.0  # a key on the window, on average
IDLE_PERCENT = 5.0  # CPU of one core while the test screen sits still
HEADLESS_GOAL = 20.0  # headless loop passes per second over the window's
FRAME_MS = 1000.0 / 60.0  # one 60 Hz frame
SITE_KIB = 256  # the browser edition's files together
DELAYS_MS = (200.0, 300.0)  # a hundred delay_ms(2) on the clock

# What each executable measures, in the order of the page. Unknown
# executables found in the results follow, with their bare figures.
SECTIONS = [
    ("bench_idle", "The test screen sitting still",
     "`IdleCpu`: `build/hwtest` on an Xvfb of its own, left alone after its sign-on; the "
     "CPU time it and the X server use over 5 s, each in per cent of one core. "
     "`WaitingLoopCpu`: the same for a program waiting for a key in its own loop without "
     "drawing (`tests/program/loops/wait_button.c`). `ClockWaitCpu`: the same for a program waiting "
     "on the clock, `t = CLOCK_ReadMs(); while (CLOCK_ReadMs() - t < 2) {}` over and over "
     "(`tests/program/loops/delay.c`), with the length of its rounds of a hundred such waits on its "
     "clock.",
     ""),
    ("bench_play", "Going back in a script played on the window",
     "`BackOnePassFrom100000`: `build/hwtest --play` on `wait 99999` played at speed 64 "
     "from a pause to its end at pass 100,000, then Left: from the key to the title saying "
     "pass 99,999 (the newest checkpoint the program keeps, about 20 ms of running back, runs "
     "on to that pass and opens the window; goal: at most 1 s). `PlayingStillCpu/SPEED`: a "
     "firmware that waits on the clock and draws only when its buttons change "
     "(`bench/clock_buttons.c`) playing a long wait at speed 1 or 64 for 5 s, the screen "
     "unchanging; the CPU time it (its processes together: the window's, and the keeper "
     "running the firmware behind it) and the X server use, in per cent of one core, as "
     "`IdleCpu` measures them: the window's own cost of playing. `ChangeShows/SPEED` "
     "(-16: 1/16): the same firmware, a button held after about a second of real time, "
     "played from a pause; from the time the pass that draws it is due at the speed to "
     "the X server showing the change (`latency_ms`; below 0 when it showed early, the "
     "passes running up to 2 ms ahead, 4 ms faster than speed 1), and how far the play was behind its speed "
     "by the title's pass count shortly before (`behind_ms`). `HwtestPlayingCpu/64` and "
     "`HwtestChangeShows/64`: the same for `build/hwtest`, whose own passes cost more than "
     "speed 64 leaves them.",
     ""),
    ("bench_target", "Emulated target: pixel calls",
     "The cost of a changed streamed pixel (`LCD_DrawPixel`) and of a changed single-pixel "
     "write (`LCD_DrawPixelXY`) on the real window, beside the bare toolkit calls each must "
     "make (colour change and point; plus event check and flush). Every pixel has another "
     "colour than the window shows, so none is skipped. The argument is how many colours "
     "the pixels cycle through (1: a clear, 2: text, 64: a picture).",
     "pixels/s"),
    ("bench_text_recording", "Text on the recording display",
     "One line of the test screen (29 characters, default 8 x 8 font) through the "
     "screen library onto the recording display: the library's own cost.",
     "chars/s"),
    ("bench_text_window", "Text and screen clear on the real window",
     "Every pixel sent, as for new text (the emulator counts the window's picture as "
     "unknown). `PrintLine`: the same line on the real window, beside the bare toolkit calls for "
     "the same pixels (the same points in the same colours, with the event check and "
     "flush per glyph the display calls make). `ClearVsImage`: `LCD_Clear` (76,800 "
     "streamed pixels) beside pushing the same 320 x 240 frame as one image "
     "(`fl_draw_image`), the machine's limit; the server's work is included in both.",
     "chars/s"),
    ("bench_loop", "Hardware test loop on the real window",
     "`LoopPass`: the program's own pass (`src/test_pass.cpp`) with nothing pressed, every "
     "pixel sent. `PassVsBareToolkit`: the same pass through the screen library and target, every "
     "pixel sent, beside the bare toolkit calls for the same pixels. "
     "`PassUnchangedVsFull`: the pass on a window that already shows it, as the running "
     "program's passes are while nothing changes, beside the pass that sends every pixel "
     "with its own end, the power switch read (the unchanged pass's wait in neither; "
     "`longest_full`, the longest full pass). `KeyToDigit`: from an XTest key press, sent "
     "while the program's passes run and wait, to its button digit being on the window; `passes` "
     "counts the passes that read the buttons after the key was sent and did not show it.",
     "passes/s"),
    ("bench_loop_scale_2", "Hardware test loop on the window zoomed 2 times",
     "`HWTEST_SCALE=2`: the window 640 x 480, each LCD pixel one 2 x 2 filled rectangle. "
     "`LoopPass` and `PassVsBareToolkit` as on the unzoomed window, the bare toolkit calls "
     "being one filled rectangle a pixel.",
     "passes/s"),
    ("bench_loop_scale_4", "Hardware test loop on the window zoomed 4 times",
     "`HWTEST_SCALE=4`: the window 1280 x 960, each LCD pixel one 4 x 4 filled rectangle; "
     "the same benchmarks.",
     "passes/s"),
    ("bench_headless", "Hardware test loop headless",
     "`HeadlessPass`: `build/hwtest-headless` on the script `passes 5000`, less the same "
     "program on `passes 0`, each run from start to end: the whole loop with no display. "
     "`pass` is one pass, `start` a run with no pass (start-up, script and sign-on).",
     "passes/s"),
    ("bench_web", "The browser edition in headless Chromium",
     "`bench/bench_web.py` on the site `sh scripts/web.sh --build` makes. `IdleCpu`: the page "
     "left alone after its sign-on, the CPU time of the browser's renderer processes over "
     "5 s in per cent of one core. `KeyToCanvas`: from a key's event to its button digit on "
     "the canvas, over 30 keys. `TouchToCanvas`: from a press on the canvas to its "
     "coordinates on it, over 30 taps at other places. `Passes`: loop passes per second with the idle pass's wait "
     "turned off (the firmware runs in the page's worker; each pass takes the page's input), beside the rate sitting "
     "still. `PlayPausedCpu`: a script of a long `wait` played on the page (`?play=`), "
     "paused; `PlayingWaitCpu/64`: the same playing at speed 64; each 5 s, the renderers' CPU "
     "as `IdleCpu`'s and the page's main thread's alone (`page`), and the passes played per "
     "second. `PlayingStillCpu/64`: the same at speed 64 for a firmware that waits on the "
     "clock and draws only when its buttons change (`bench/clock_buttons.c`, its site "
     "`build/web/loops/clock_buttons`): the page's own cost of playing. `SiteSize`: every file of `build-web/site/` together.",
     "passes/s"),
    ("bench_shapes_window", "Lines, rectangles and triangles on the real window",
     "`LCD_FillRect`, `LCD_FillTriangle` and `LCD_DrawLine` (named by the shape's size) "
     "through the screen library and target (`lib`), beside the bare toolkit calls for "
     "the same pixels (`bare`), the display calls being those the shape makes; every "
     "pixel sent, as for a new shape.",
     "pixels/s"),
    ("bench_curves_window", "Circles and rounded rectangles on the real window",
     "The test screen's radius-40 circle, a radius-40 disc, and a 200 x 160 rounded "
     "rectangle of radius 20, outlined and filled, beside the bare toolkit calls for the "
     "same pixels.",
     "pixels/s"),
    ("bench_shapes", "Lines, rectangles and triangles on the recording display",
     "The same shapes with no toolkit behind the display calls: the screen library's own "
     "cost.",
     "pixels/s"),
    ("bench_curves", "Circles and rounded rectangles on the recording display",
     "The same curved shapes on the recording display: the screen library's own cost.",
     "shapes/s"),
]

# Unit of items_per_second and what the per-item counters are per, for the
# benchmarks whose items are not those of their executable.
ITEMS = {
    ("bench_target", ""): ("pixels/s", "per pixel"),
    ("bench_text_window", "PrintLine"): ("chars/s", "per char"),
    ("bench_text_window", "ClearVsImage"): ("pixels/s", "per clear"),
    ("bench_loop", "PassVsBareToolkit"): ("passes/s", "per pass"),
    ("bench_loop", "PassUnchangedVsFull"): ("passes/s", "per pass"),
    ("bench_idle", ""): ("", ""),
    ("bench_play", ""): ("", ""),
    ("bench_web", ""): ("passes/s", ""),
    ("bench_loop_scale_2", "PassVsBareToolkit"): ("passes/s", "per pass"),
    ("bench_loop_scale_4", "PassVsBareToolkit"): ("passes/s", "per pass"),
    ("bench_shapes", ""): ("pixels/s", "per shape"),
    ("bench_curves", ""): ("shapes/s", "per shape"),
    ("bench_shapes_window", ""): ("pixels/s", "per shape"),
    ("bench_curves_window", ""): ("pixels/s", "per shape"),
}

STANDARD_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time",
    "time_unit", "items_per_second", "bytes_per_second", "label", "error_occurred",
    "error_message", "aggregate_name", "aggregate_unit", "big_o", "rms",
}

NS_PER = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

NOT_MEASURED = "not measured"


def load(results, name):
    """The benchmark entries of one executable, by name, or None."""
    try:
        with open(os.path.join(results, name + ".json"), encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return None
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" and b.get("aggregate_name") != "mean":
            continue
        runs[short(b.get("run_name", b["name"]))] = b
    return runs


def short(name):
    return re.sub(r"(/iterations:\d+)?/(manual|real)_time$", "", name)


def si(v, unit=""):
    """Three significant figures with a k/M/G prefix."""
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(v) >= scale:
            return f"{v / scale:.3g} {prefix}{unit}".rstrip()
    return f"{v:.3g} {unit}".rstrip()


def duration(ns):
    if ns < 0:
        return "-" + duration(-ns)
    for scale, unit in ((1e9, "s"), (1e6, "ms"), (1e3, "µs")):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def time_ns(b):
    return b["real_time"] * NS_PER.get(b.get("time_unit", "ns"), 1.0)


def counters(b):
    return {k: v for k, v in b.items() if k not in STANDARD_KEYS and isinstance(v, (int, float))}


def counter_text(key, value):
    """(order, text): durations first, then rates, then counts."""
    # Counter names end in their unit where they have one (emu_ns, lib_us,
    # lib_Mpx_per_sec).
    m = re.match(r"(.*)_(ns|us|ms|s)$", key)
    if m:
        return 0, f"{m.group(1)} {duration(value * NS_PER[m.group(2)])}"
    m = re.match(r"(.*)_Mpx_per_sec$", key)
    if m:
        return 1, f"{m.group(1)} {si(value * 1e6, 'pixels/s')}"
    count = f"{value:,.0f}" if float(value).is_integer() else f"{value:.3g}"
    return 2, f"{key.replace('_', ' ')} {count}"


def items(exe, name, rate_unit):
    base = name.split("/")[0]
    return ITEMS.get((exe, base)) or ITEMS.get((exe, "")) or (rate_unit, "")


def section_table(exe, runs, rate_unit):
    lines = ["| Benchmark | Time | Rate | Beside its limit | Ratio |",
             "| --- | ---: | ---: | --- | ---: |"]
    for name, b in runs.items():
        unit, per = items(exe, name, rate_unit)
        if b.get("error_occurred"):
            lines.append(f"| `{name}` | failed: {b.get('error_message', '')} | | | |")
            continue
        rate = si(b["items_per_second"], unit) if "items_per_second" in b else ""
        c = counters(b)
        ratio = c.pop("ratio", None)
        beside = ", ".join(t for _, t in sorted(counter_text(k, v) for k, v in c.items()))
        if beside and per:
            beside += f" ({per})"
        ratio_text = f"{ratio:.2f}" if ratio is not None else ""
        lines.append(f"| `{name}` | {duration(time_ns(b))} | {rate} | {beside} | {ratio_text} |")
    return lines


def worst(runs, prefix, key="ratio"):
    """The largest counter over the benchmarks named prefix or prefix/...: (value, name)."""
    found = [(b[key], n) for n, b in (runs or {}).items()
             if (n == prefix or n.startswith(prefix + "/")) and key in b
             and not b.get("error_occurred")]
    return max(found) if found else None


def goals(res):
    """Rows: goal, figure, met."""
    rows = []
    target, loop = res.get("bench_target"), res.get("bench_loop")

    def ratio_goal(text, runs, prefix, limit=LIMIT):
        w = worst(runs, prefix)
        if w is None:
            rows.append((text, NOT_MEASURED, "—"))
        else:
            rows.append((text, f"{w[0]:.2f} × bare (worst: `{w[1]}`)",
                         "yes" if w[0] <= limit else "**no**"))

    for run, what, program in (("IdleCpu", "The test screen sitting still", "`hwtest`"),
                               ("WaitingLoopCpu", "A program waiting in its own loop",
                                "the program"),
                               ("ClockWaitCpu", "A program waiting on the clock (`delay_ms(2)` "
                                "over and over)", "the program")):
        idle = (res.get("bench_idle") or {}).get(run)
        for who, key_name in ((program, "hwtest_percent"), ("the X server", "xserver_percent")):
            text = f"{what} for 5 s: {who} uses at most {IDLE_PERCENT:.0f} % of one core"
            if idle is None or idle.get("error_occurred") or key_name not in idle:
                rows.append((text, NOT_MEASURED, "—"))
            else:
                rows.append((text, f"{idle[key_name]:.1f} %",
                             "yes" if idle[key_name] <= IDLE_PERCENT else "**no**"))

    rows.append(delays_goal(res))
    rows.append(drawing_pass_goal(res))
    ratio_goal("Emulated target: a changed streamed pixel adds at most 5 % over its bare "
               "toolkit calls", target, "StreamedPixel", PIXEL_LIMIT)
    ratio_goal("Emulated target: a changed `LCD_DrawPixelXY` adds at most 5 % over its bare "
               "toolkit calls", target, "PixelXY", PIXEL_LIMIT)

    key = (loop or {}).get("KeyToDigit")
    if key is None or key.get("error_occurred") or "max_passes" not in key:
        rows.append(("A key shows within one pass of the test loop", NOT_MEASURED, "—"))
    else:
        rows.append(("A key shows within one pass of the test loop",
                     f"at most {key['max_passes']:.0f} pass(es), {key['passes']:.2f} on average",
                     "yes" if key["max_passes"] <= 1 else "**no**"))
    key_text = f"A key shows in under {KEY_MS:.0f} ms on average"
    if key is None or key.get("error_occurred"):
        rows.append((key_text, NOT_MEASURED, "—"))
    else:
        ms = time_ns(key) / 1e6
        rows.append((key_text,
                     f"{duration(time_ns(key))} ({ms / FRAME_MS * 100:.1f} % of a 60 Hz frame)",
                     "yes" if ms < KEY_MS else "**no**"))

    ratio_goal("Screen library and target add at most 15 % over the bare toolkit calls of a "
               "pass", loop, "PassVsBareToolkit")
    rows.append(headless_goal(res))
    rows += play_goals(res)
    rows += web_goals(res)
    return rows


def play_goals(res):
    """Goal rows of a script played on the window: going back, idle at 64, a change shown."""
    play = res.get("bench_play") or {}

    def run(name):
        b = play.get(name)
        return None if b is None or b.get("error_occurred") else b

    rows = []
    back = run("BackOnePassFrom100000")
    text = "Going back from pass 100,000 of the hardware test to pass 99,999 takes at most 1 s"
    rows.append((text, NOT_MEASURED, "—") if back is None or "seconds" not in back else
                (text, f"{back['seconds']:.2f} s", "yes" if back["seconds"] <= 1 else "**no**"))
    still = run("PlayingStillCpu/64")
    for who, key_name in (("a program waiting on the clock", "program_percent"),
                          ("the X server", "xserver_percent")):
        text = (f"Played at speed 64 on an unchanging screen for 5 s: {who} uses at most "
                f"{IDLE_PERCENT:.0f} % of one core")
        rows.append((text, NOT_MEASURED, "—") if still is None or key_name not in still else
                    (text, f"{still[key_name]:.1f} %",
                     "yes" if still[key_name] <= IDLE_PERCENT else "**no**"))
    w = worst(play, "ChangeShows", "latency_ms")
    text = ("Played at any speed, a pass of a program waiting on the clock that changes the "
            "screen shows within one 60 Hz frame")
    rows.append((text, NOT_MEASURED, "—") if w is None else
                (text, f"at most {w[0]:.1f} ms (worst: `{w[1]}`)",
                 "yes" if w[0] <= FRAME_MS else "**no**"))
    return rows


def web_goals(res):
    """Goal rows of the browser edition: idle CPU, key to canvas, site size."""
    web = res.get("bench_web") or {}

    def figure(name, key):
        b = web.get(name)
        return None if b is None or b.get("error_occurred") or key not in b else b[key]

    rows = []
    idle = figure("IdleCpu", "renderer_percent")
    text = (f"Browser: the page sitting still for 5 s, the browser's renderer processes use "
            f"at most {IDLE_PERCENT:.0f} % of one core")
    rows.append((text, NOT_MEASURED, "—") if idle is None else
                (text, f"{idle:.1f} %", "yes" if idle <= IDLE_PERCENT else "**no**"))
    playing = figure("PlayingStillCpu/64", "renderer_percent")
    text = (f"Browser: played at speed 64 on an unchanging screen for 5 s, a program waiting "
            f"on the clock: the renderer processes use at most {IDLE_PERCENT:.0f} % of one core")
    rows.append((text, NOT_MEASURED, "—") if playing is None else
                (text, f"{playing:.1f} %", "yes" if playing <= IDLE_PERCENT else "**no**"))
    for name, what in (("KeyToCanvas", "key"), ("TouchToCanvas", "touch")):
        worst_ms = figure(name, "max_ms")
        text = f"Browser: a {what} shows on the canvas within one 60 Hz frame"
        if worst_ms is None:
            rows.append((text, NOT_MEASURED, "—"))
        else:
            mean = duration(time_ns(web[name]))
            rows.append((text, f"at most {duration(worst_ms * 1e6)}, {mean} on average",
                         "yes" if worst_ms <= FRAME_MS else "**no**"))
    kib = figure("SiteSize", "KiB")
    text = f"Browser: the site's files together at most {SITE_KIB} KiB"
    rows.append((text, NOT_MEASURED, "—") if kib is None else
                (text, f"{kib:.1f} KiB", "yes" if kib <= SITE_KIB else "**no**"))
    return rows


def delays_goal(res):
    """Goal row: a hundred delay_ms(2) on the window's clock."""
    least, most = DELAYS_MS
    text = (f"A hundred `delay_ms(2)` on the window take {least / 1000:.1f} … "
            f"{most / 1000:.1f} s")
    b = (res.get("bench_idle") or {}).get("ClockWaitCpu")
    if b is None or b.get("error_occurred") or "longest_round_ms" not in b:
        return text, NOT_MEASURED, "—"
    figure = (f"{b['round_ms']:.0f} ms on average, at most {b['longest_round_ms']:.0f} ms "
              f"({b['rounds']:.0f} rounds)")
    met = least <= b["round_ms"] and b["longest_round_ms"] <= most
    return text, figure, "yes" if met else "**no**"


def drawing_pass_goal(res):
    """Goal row: a pass that draws does not wait at its end."""
    text = (f"A pass that draws never waits: the longest full pass with its end under one "
            f"60 Hz frame ({duration(FRAME_MS * 1e6)})")
    b = (res.get("bench_loop") or {}).get("PassUnchangedVsFull")
    if b is None or b.get("error_occurred") or "longest_full_us" not in b:
        return text, NOT_MEASURED, "—"
    longest = b["longest_full_us"] / 1000.0
    figure = f"at most {duration(longest * 1e6)}, {duration(b['full_us'] * 1e3)} on average"
    return text, figure, "yes" if longest < FRAME_MS else "**no**"


def headless_goal(res):
    """Goal row: headless loop passes per second beside the window's."""
    text = f"Headless: at least {HEADLESS_GOAL:.0f} × the window's loop passes per second"
    rates = []
    for exe, name in (("bench_headless", "HeadlessPass"), ("bench_loop", "LoopPass")):
        b = (res.get(exe) or {}).get(name)
        if b is None or b.get("error_occurred") or not b.get("items_per_second"):
            return text, NOT_MEASURED, "—"
        rates.append(b["items_per_second"])
    ratio = rates[0] / rates[1]
    figure = (f"{ratio:.1f} × ({si(rates[0], 'passes/s')} headless, "
              f"{si(rates[1], 'passes/s')} on the window)")
    return text, figure, "yes" if ratio >= HEADLESS_GOAL else "**no**"


def limits(res):
    """Figures beside their machine limit that no goal bounds: label, figure."""
    rows = []
    unchanged = (res.get("bench_loop") or {}).get("PassUnchangedVsFull")
    if unchanged is None or unchanged.get("error_occurred") or "ratio" not in unchanged:
        rows.append(("A loop pass with nothing changed", NOT_MEASURED))
    else:
        rows.append(("A loop pass with nothing changed",
                     f"{duration(unchanged['unchanged_us'] * 1e3)}, {unchanged['ratio']:.2f} × "
                     f"the pass that sends every pixel ({duration(unchanged['full_us'] * 1e3)})"))
    text = res.get("bench_text_window")
    for label, prefix, what in (
            ("Text on the window", "PrintLine", "the bare toolkit calls for its pixels"),
            ("`LCD_Clear` on the window", "ClearVsImage", "one 320 x 240 image push")):
        w = worst(text, prefix)
        rows.append((label, NOT_MEASURED if w is None else f"{w[0]:.2f} × {what}"))
    rows += zoom_rows(res)
    for family, title in (("bench_shapes", "Lines, rectangles and triangles"),
                          ("bench_curves", "Circles and rounded rectangles")):
        ratios = [(n, b["ratio"]) for exe, runs in res.items()
                  if exe == family or exe.startswith(family + "_")
                  for n, b in (runs or {}).items() if "ratio" in b]
        if not ratios:
            rows.append((f"{title} on the window", NOT_MEASURED))
        for n, r in ratios:
            rows.append((f"`{n}` on the window", f"{r:.2f} × the bare toolkit calls for its pixels"))
    rows += hwtest_play_rows(res)
    passes = (res.get("bench_web") or {}).get("Passes")
    if passes is None or passes.get("error_occurred") or "items_per_second" not in passes:
        rows.append(("Browser: loop passes per second", NOT_MEASURED))
    else:
        rows.append(("Browser: loop passes per second",
                     f"{si(passes['items_per_second'], 'passes/s')} with the idle wait off, "
                     f"{passes.get('idle_passes_per_sec', 0):.0f} sitting still"))
    return rows


def hwtest_play_rows(res):
    """The hardware test played at speed 64: its own passes' cost, no goal."""
    play = res.get("bench_play") or {}
    headless = (res.get("bench_headless") or {}).get("HeadlessPass")
    pass_us = None if headless is None or headless.get("error_occurred") \
        else headless.get("pass_us")
    needs = "" if pass_us is None else (
        f"; its own passes take {duration(pass_us * 1e3)} each (headless, `HeadlessPass`), "
        f"so speed 64, 64,000 passes a second, needs {64000 * pass_us / 1e4:.0f} % of a core "
        f"in each")
    rows = []
    cpu, change = play.get("HwtestPlayingCpu/64"), play.get("HwtestChangeShows/64")
    label = "`hwtest` played at speed 64 on an unchanging screen (the firmware's own passes)"
    if cpu is None or cpu.get("error_occurred") or "program_percent" not in cpu:
        rows.append((label, NOT_MEASURED))
    else:
        rows.append((label, f"{cpu['program_percent']:.0f} % of one core, the window's process "
                            f"and the keeper behind it together, each running the firmware's "
                            f"passes as fast as it can{needs}"))
    label = "`hwtest` played at speed 64, a pass that changes the screen (the firmware's own passes)"
    if change is None or change.get("error_occurred") or "latency_ms" not in change:
        rows.append((label, NOT_MEASURED))
    else:
        rows.append((label, f"shows {duration(change['latency_ms'] * 1e6)} after it is due at "
                            f"the speed, the play {duration(change.get('behind_ms', 0) * 1e6)} "
                            f"behind it: the program cannot keep the speed"))
    return rows


def zoom_rows(res):
    """The loop pass on the zoomed window beside the unzoomed one: label, figure."""
    rows = []
    one = (res.get("bench_loop") or {}).get("LoopPass")
    for scale in (2, 4):
        runs = res.get(f"bench_loop_scale_{scale}") or {}
        label = f"`LoopPass` on the window zoomed {scale} times"
        b = runs.get("LoopPass")
        if b is None or b.get("error_occurred") or one is None or one.get("error_occurred"):
            rows.append((label, NOT_MEASURED))
        else:
            rows.append((label, f"{time_ns(b) / time_ns(one):.2f} × the unzoomed pass "
                                f"({duration(time_ns(b))} beside {duration(time_ns(one))})"))
        w = worst(runs, "PassVsBareToolkit")
        rows.append((f"`PassVsBareToolkit` on the window zoomed {scale} times",
                     NOT_MEASURED if w is None else
                     f"{w[0]:.2f} × the bare toolkit calls (one filled rectangle a pixel)"))
    return rows


def variant(exe):
    """Section of an executable the page does not know: bench_shapes_window
    takes bench_shapes' title and description."""
    for name, title, what, unit in SECTIONS:
        if exe.startswith(name + "_"):
            return exe, f"{title} ({exe[len(name) + 1:].replace('_', ' ')})", what, unit
    return exe, exe, "", "items/s"


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def memory():
    try:
        with open("/proc/meminfo", encoding="utf-8") as f:
            kb = int(f.readline().split()[1])
        return f"{kb / 1024 / 1024:.1f} GiB"
    except (OSError, ValueError, IndexError):
        return "unknown"


def os_name():
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return platform.system()


def machine(display):
    u = platform.uname()
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    return [
        f"- CPU: {cpu_model()}, {os.cpu_count()} cores",
        f"- Memory: {memory()}",
        f"- System: {os_name()}, kernel {u.system} {u.release} ({u.machine})",
        f"- Display: {display}",
        f"- Load average when written (1, 5, 15 min): {load}",
        f"- Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("out")
    ap.add_argument("--display", default="unknown")
    ap.add_argument("--failed", nargs="*", default=[])
    a = ap.parse_args()

    names = [s[0] for s in SECTIONS]
    found = sorted(f[:-5] for f in os.listdir(a.results) if f.endswith(".json")) \
        if os.path.isdir(a.results) else []
    extra = [n for n in found if n not in names]
    res = {n: load(a.results, n) for n in names + extra}

    out = ["# Performance", "",
           "Written by `bench/run.sh`, which builds every benchmark in `bench/` (Release) and "
           "runs them on the machine below; run it again to refresh this page. Ratios are "
           "the measured figure over its limit: the bare toolkit calls for the same pixels, "
           "or one image push of the whole frame. Time is per benchmark iteration (a batch of "
           "pixels, a line of text, a shape, a loop pass or a key press), on the real window "
           "with the X server's share of the work included. Figures move by some per cent "
           "from run to run, more on a busy machine.", "",
           "## Machine", ""] + machine(a.display) + ["", "## Goals", "",
           "| Goal | Figure | Met |", "| --- | --- | --- |"]
    out += [f"| {g} | {f} | {m} |" for g, f, m in goals(res)]
    out += ["", "## Beside the limits", "", "| What | Figure |", "| --- | --- |"]
    out += [f"| {w} | {f} |" for w, f in limits(res)]
    out += ["", "## All figures", ""]
    sections = SECTIONS + [variant(n) for n in extra]
    for exe, title, what, unit in sections:
        out += [f"### {title}", "", f"`{exe}`" + (f": {what}" if what else ""), ""]
        runs = res.get(exe)
        if not runs:
            why = " (the run failed)" if exe in a.failed else ""
            out += [f"{NOT_MEASURED.capitalize()}{why}.", ""]
            continue
        out += section_table(exe, runs, unit) + [""]

    # Written whole: a new file renamed into place.
    part = a.out + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    os.replace(part, a.out)


if __name__ == "__main__":
    main()
