#!/bin/sh
# Builds the hardware test and runs it. With a display it opens the window
# and runs until you press x (or close the window). Without one, or with a
# DISPLAY that cannot be opened, it runs the program on a virtual display,
# saves a screenshot, then turns the power off.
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
xvfb-run -a -s "-screen 0 640x480x24" sh -c '
    ./build/hwtest & pid=$!
    win=$(xdotool search --sync --name "Vextu hardware test" | head -n 1)
    sleep 1
    import -window "$win" -depth 8 build/screenshot.png
    xdotool windowfocus --sync "$win" key x
    wait $pid
'
echo "run: the test screen is in build/screenshot.png"
