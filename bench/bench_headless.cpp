// The hardware test's loop on the headless target, as the program runs it.
//
// HeadlessPass: build/hwtest-headless on the script "passes N", less the
//   same program on "passes 0" (start-up, script and sign-on), each run
//   from its start to its end. items_per_second is loop passes per second,
//   set on the performance page beside the window's (bench_loop's LoopPass)
//   as a ratio (goal: at least 20 times the window's). pass_us is the time
//   of one pass, start_ms that of a run with no pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "headless_run.h"

namespace {

constexpr long kPasses = 5000;

// Seconds the program takes on `script`, or a negative number when it did
// not end with status 0.
double run(const std::string &script) {
    const auto t0 = std::chrono::steady_clock::now();
    const Ran r = run_headless(script, OUT_DIR "/bench_headless");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r.status == 0 ? s : -1;
}

void HeadlessPass(benchmark::State &state) {
    const std::string passes = "passes " + std::to_string(kPasses) + "\n";
    double start_s = 0, pass_s = 0;
    for (auto _ : state) {
        const double none = run("passes 0\n"), some = run(passes);
        if (none < 0 || some < 0) {
            state.SkipWithError("hwtest-headless did not run to its end");
            break;
        }
        state.SetIterationTime(some - none);
        start_s += none;
        pass_s += some - none;
    }
    const double n = double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kPasses);
    state.counters["pass_us"] = pass_s * 1e6 / (n * double(kPasses));
    state.counters["start_ms"] = start_s * 1e3 / n;
}
BENCHMARK(HeadlessPass)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
