#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer with the address and
# undefined-behaviour sanitizers) in build-fuzz/ and runs each one for
# FUZZ_SECONDS (default 45) from its committed corpus in fuzz/corpus/.
# The screen fuzzer checks each call against the pixels of its shape only,
# so it runs about a thousand inputs a second on two shared cores.
# New inputs collect in build-fuzz/corpus/<target>/; a crash, with the
# input that caused it, in build-fuzz/crashes/. A target stops at its
# first crash; the run fails when either found one.
# First, in the same clang build, checks that Hang never returns.
set -e
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-45}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build-fuzz -DHWTEST_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_screen fuzz_events test_hang

# Hang under clang's optimiser, which drops loops it may assume end.
./build-fuzz/tests/transmitter/test_hang --gtest_brief=1 >build-fuzz/test_hang.log 2>&1 ||
    { cat build-fuzz/test_hang.log; echo "fuzz: Hang returned under clang" >&2; exit 1; }

mkdir -p build-fuzz/crashes
# One target's run; its log's last lines when it failed.
fuzz() {
    target=$1
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/$target.log"
    # No display: the event fuzzer must never need one.
    if ! env -u DISPLAY "./build-fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: $target failed; the input is in build-fuzz/crashes/" >&2
        return 1
    fi
    echo "fuzz: $target: $(grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' ')"
}
# Each target runs on one core: with two cores or more both run at once,
# each for its whole time.
targets="fuzz_screen fuzz_events"
if [ "$(nproc 2>/dev/null || echo 1)" -ge 2 ]; then
    echo "fuzz: $targets side by side for $seconds s (logs in build-fuzz/<target>.log)"
    pids=""
    for target in $targets; do
        fuzz "$target" &
        pids="$pids $!"
    done
    failed=0
    for pid in $pids; do
        wait "$pid" || failed=1
    done
    [ $failed -eq 0 ] || exit 1
else
    for target in $targets; do
        echo "fuzz: $target for $seconds s (log in build-fuzz/$target.log)"
        fuzz "$target" || exit 1
    done
fi
echo "fuzz: no faults found"
