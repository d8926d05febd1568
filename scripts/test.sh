#!/bin/sh
# Builds and runs every test: a normal build in build/ and the browser
# edition's page (build-web/), then the same tests
# built with the address and undefined-behaviour sanitizers in build-asan/,
# then the fuzz targets for a bounded time.
# Static checks run first, the fuzz targets last. Tests that need a window
# run on a virtual X display when none is set.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
sh scripts/check.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS"
# The browser edition: its site built, then its page in a headless Chromium.
sh scripts/web.sh --build
/usr/bin/python3 tests/web/test_web.py

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$JOBS"
sh fuzz/run.sh
echo "test: all tests passed (normal and sanitizer builds, fuzz runs)"
