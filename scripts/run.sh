#!/bin/sh
# Builds the hardware test and runs it. With a display it opens the window
# and runs until you press x (or close the window). Without one, or with a
# DISPLAY that cannot be opened, it runs the program on a virtual display,
# saves a screenshot, then turns the power off. HWTEST_SCALE (the zoom) goes
# on to the program either way.
set -e
usage() {
    echo "usage: sh scripts/run.sh"
    echo "Builds the hardware test in build/ and runs it in its window (x or the close"
    echo "button ends it). With no display that opens, runs it on a virtual one, saves"
    echo "build/screenshot.png and turns the power off. HWTEST_SCALE=N zooms the window."
}
. "$(dirname "$0")/no-arguments.sh"
cd "$(dirname "$0")/.."
sh scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target hwtest

if [ -n "$DISPLAY" ]; then
    if xdpyinfo >/dev/null 2>&1; then
        exec ./build/hwtest
    fi
    echo "run: cannot open the display $DISPLAY; running on a virtual one"
else
    echo "run: no display; running on a virtual one"
fi

# The zoomed window (HWTEST_SCALE, passed on to the program) must fit on the
# virtual screen; a bad value is the program's to report.
scale=$(printf '%s' "${HWTEST_SCALE:-1}" | sed 's/^0*//')
case $scale in [1-8]) ;; *) scale=1 ;; esac
# Seconds each step may take: the server to start, the window to appear,
# the program to end once told to.
limit=60

# Waits until the command succeeds, for at most $limit seconds; fails
# early if the process $1 has ended.
await() { # pid command...
    waited_for=$1
    shift
    tries=$((limit * 10))
    until "$@"; do
        kill -0 "$waited_for" 2>/dev/null || return 1
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# A server of its own; with -displayfd it picks a free display itself, so
# runs side by side never race for one.
xvfb_log=build/xvfb.log
display_file=build/xvfb.display
: >"$display_file"
Xvfb -displayfd 3 -nolisten tcp -screen 0 "$((320 * scale + 320))x$((240 * scale + 240))x24" \
    3>"$display_file" >"$xvfb_log" 2>&1 &
xvfb=$!
pid=""
stop() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null
    kill "$xvfb" 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
    echo "run: $*" >&2
    exit 1
}

await "$xvfb" grep -q . "$display_file" ||
    fail "the virtual display did not start within $limit s (log: $xvfb_log)"
DISPLAY=:$(cat "$display_file")
export DISPLAY

./build/hwtest &
pid=$!
window() { win=$(xdotool search --name "Vextu hardware test" 2>/dev/null | head -n 1) && [ -n "$win" ]; }
if ! await "$pid" window; then
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the program ended before its window appeared (status $?)"; }
    fail "no window within $limit s; stopping the program"
fi
sleep 1
import -window "$win" -depth 8 build/screenshot.png || fail "cannot save a screenshot"
timeout "$limit" xdotool windowfocus --sync "$win" key x ||
    fail "cannot press x in the window within $limit s"
ended() { ! kill -0 "$pid" 2>/dev/null; }
await "$xvfb" ended || fail "the program did not end within $limit s of key x; stopping it"
wait "$pid" || fail "the program ended with status $?"
pid=""
echo "run: the test screen is in build/screenshot.png"
