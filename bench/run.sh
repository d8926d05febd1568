#!/bin/sh
# Builds every benchmark in bench/ (Release, in build-bench/), runs each one
# (those with a window on a private X server), measures the browser
# edition in a headless Chromium (bench/bench_web.py), keeps their JSON results
# in build-bench/bench-results/ and writes docs/performance.md from them.
# Arguments go to every benchmark, e.g. --benchmark_min_time=2.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${BENCH_BUILD:-build-bench}
OUT=$BUILD/bench-results
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
# The benchmarks bench/CMakeLists.txt declares, as its configure lists them.
benches=$(cat "$BUILD/bench/benchmarks.txt" 2>/dev/null || true)
if [ -z "$benches" ]; then
    echo "bench: no benchmark declared (is libbenchmark-dev installed?)" >&2
    exit 1
fi
cmake --build "$BUILD" -j"$JOBS" --target benchmarks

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

# The browser edition, in a headless Chromium (needs no display).
echo "bench: bench_web"
{ sh scripts/web.sh --build && /usr/bin/python3 bench/bench_web.py "$OUT/bench_web.json"; } ||
    { echo "bench: bench_web failed" >&2; failed="$failed bench_web"; }

# shellcheck disable=SC2086
python3 bench/performance.py "$OUT" docs/performance.md --display "$display" --failed $failed
echo "bench: wrote docs/performance.md"
[ -z "$failed" ] || { echo "bench: failed:$failed" >&2; exit 1; }
