#!/bin/sh
# Builds the hardware test and runs it. With a display it opens the window
# and runs until you press x (or close the window). Without one, or with a
# DISPLAY that cannot be opened, it runs the program on a virtual display,
# saves a screenshot, then turns the power off. HWTEST_SCALE (the zoom) goes
# on to the program either way.
set -e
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
xvfb-run -a -s "-screen 0 $((320 * scale + 320))x$((240 * scale + 240))x24" sh -c '
    ./build/hwtest & pid=$!
    until win=$(xdotool search --name "Vextu hardware test" | head -n 1); [ -n "$win" ]; do
        kill -0 $pid 2>/dev/null || { wait $pid; exit; }
        sleep 0.1
    done
    sleep 1
    import -window "$win" -depth 8 build/screenshot.png
    xdotool windowfocus --sync "$win" key x
    wait $pid
'
echo "run: the test screen is in build/screenshot.png"
