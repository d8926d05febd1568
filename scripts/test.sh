#!/bin/sh
# Builds and runs every test: a normal build in build/, the browser
# edition's pages in headless Chromium among its tests (label browser),
# then the same tests, less the browser ones (the same sites), built
# with the address and undefined-behaviour sanitizers in build-asan/,
# then the fuzz targets for a bounded time. A skipped test fails the run
# (scripts/ctest-all.sh), since every package the tests need is installed.
# Static checks run first, the fuzz targets last. Tests that need a window
# start X servers of their own, whatever DISPLAY says; each step runs with
# DISPLAY naming a stand-in desktop that it must leave as it was
# (build/tests/support/desktop_watch), so a test that reached for the user's
# display would fail here.
set -e
usage() {
    echo "usage: sh scripts/test.sh"
    echo "Installs what the tests need (scripts/deps.sh), runs the static checks, every test"
    echo "in build/ and in the sanitizer build build-asan/, then the fuzz targets. Fails on a"
    echo "failed test, and on a skipped one: every package a test needs is installed."
}
. "$(dirname "$0")/no-arguments.sh"
cd "$(dirname "$0")/.."
sh scripts/deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
# Tests run three to a core: most of them wait on X servers, programs and
# sleeps (on 2 cores, 6 at once took the normal build's tests from 85 s
# to 75 s, the soak's length, and the sanitizer build's from 70 s to 42 s).
TEST_JOBS=${TEST_JOBS:-$((JOBS * 3))}
sh scripts/check.sh

# Both builds compile without a warning, and keep to it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j"$JOBS"
watch=build/tests/support/desktop_watch
$watch sh scripts/ctest-all.sh build -j"$TEST_JOBS"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHWTEST_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    $watch sh scripts/ctest-all.sh build-asan -j"$TEST_JOBS"
$watch sh fuzz/run.sh
echo "test: all tests passed (normal and sanitizer builds, fuzz runs)"
