// The shape benchmarks on the recording display: the screen library's own
// cost, with no toolkit behind the display calls.
#include <benchmark/benchmark.h>

#include "bench_display.h"
#include "target/recording/recording.h"

namespace {

// The points a shape writes: its streamed pixels and single-pixel writes.
long pixelsOf(const BenchShape &s) {
    rec::reset();
    s.draw();
    const long n = long(rec::streamed()) + long(rec::plots());
    rec::reset();
    return n;
}

void run(benchmark::State &state, BenchListed l) {
    const long pixels = pixelsOf(l.shape);
    for (auto _ : state) {
        l.shape.draw();
        // The call log and the window list grow with every call; clearing
        // them before they outgrow what reset() reserves keeps reallocation
        // out of the timing.
        if (rec::log().size() < (1u << 15) && rec::windows().size() < (1u << 13)) continue;
        state.PauseTiming();
        rec::reset();
        state.ResumeTiming();
    }
    const auto n = int64_t(state.iterations());
    state.SetItemsProcessed(l.rate == BenchRate::Pixels ? n * pixels : n);
    state.counters["pixels"] = double(pixels);
}

} // namespace

int main(int argc, char **argv) {
    for (const BenchListed &l : benchShapes())
        benchmark::RegisterBenchmark(l.shape.name, run, l);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
