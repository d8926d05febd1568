#!/bin/sh
# Builds every benchmark in bench/ (Release, in build-bench/), runs each one
# (those with a window on a private X server), keeps their JSON results
# in build-bench/bench-results/ and writes docs/performance.md from them.
# Arguments go to every benchmark, e.g. --benchmark_min_time=2.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${BENCH_BUILD:-build-bench}
OUT=$BUILD/bench-results
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4

# The executables bench/CMakeLists.txt defines.
benches=$(sed -n 's/^[[:space:]]*add_executable(\(bench_[A-Za-z0-9_]*\).*/\1/p' bench/CMakeLists.txt)
if [ -z "$benches" ]; then
    echo "bench: bench/CMakeLists.txt defines no benchmark" >&2
    exit 1
fi

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j"$JOBS" --target $benches

# Each benchmark that opens a window starts an X server of its own, never
# the desktop's, and large enough for the window zoomed 4 times.
display="Xvfb, virtual, 1600 x 1200 x 24, one for each benchmark"

rm -rf "$OUT"
mkdir -p "$OUT"
failed=""
for b in $benches; do
    exe=$BUILD/bench/$b
    if [ ! -x "$exe" ]; then
        echo "bench: $b was not built; not measured"
        continue
    fi
    echo "bench: $b"
    "$exe" --benchmark_out="$OUT/$b.json" --benchmark_out_format=json "$@" ||
        { echo "bench: $b failed" >&2; failed="$failed $b"; }
done

# shellcheck disable=SC2086
python3 bench/performance.py "$OUT" docs/performance.md --display "$display" --failed $failed
echo "bench: wrote docs/performance.md"
[ -z "$failed" ] || { echo "bench: failed:$failed" >&2; exit 1; }
