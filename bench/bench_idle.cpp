// What the test screen costs while it sits still: build/hwtest on an Xvfb
// of its own, left alone after its sign-on, and the CPU time that it and
// the X server use over 5 s, each in per cent of one core (goal: at most
// 5 % each). Counters: hwtest_percent, xserver_percent, seconds. The same
// for a program waiting for a key in its own loop, drawing nothing
// (tests/program/loops/wait_button.c): WaitingLoopCpu. And for one waiting on the
// clock in rounds of a hundred delay_ms(2) (tests/program/loops/delay.c):
// ClockWaitCpu, with round_ms and longest_round_ms, the rounds' lengths
// on the program's clock (goal: 200 ... 300 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_program.h"

namespace {

constexpr double kSeconds = 5.0;

// The rounds' lengths tests/program/loops/delay.c wrote, in milliseconds: the lines
// of digits after its key map.
std::vector<double> rounds_in(const std::string &path) {
    std::vector<double> v;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            v.push_back(std::stod(line));
    return v;
}

void SittingStill(benchmark::State &state, const char *path, const char *title,
                  bool rounds = false) {
    harness::Program::Options o;
    o.path = path;
    o.title = title;
    o.out_base = std::string(OUT_DIR) + "/" + title + "-";
    for (auto _ : state) {
        bench::OnOwnServer s(o);
        if (!s.trouble.empty()) {
            state.SkipWithError(s.trouble.c_str());
            return;
        }
        // The sign-on drawn and the first passes over, long before this is.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bench::CpuShare share;
        if (!bench::cpu_share(s, kSeconds, share)) {
            state.SkipWithError("the program did not keep running on the Xvfb");
            return;
        }
        state.SetIterationTime(share.seconds);
        state.counters["hwtest_percent"] = share.program_percent;
        state.counters["xserver_percent"] = share.xserver_percent;
        state.counters["seconds"] = share.seconds;
        if (!rounds) continue;
        const std::vector<double> r = rounds_in(s.program.stdout_path());
        if (r.empty()) {
            state.SkipWithError("the program finished no round of delays");
            return;
        }
        double sum = 0;
        for (double ms : r)
            sum += ms;
        state.counters["round_ms"] = sum / double(r.size());
        state.counters["longest_round_ms"] = *std::max_element(r.begin(), r.end());
        state.counters["rounds"] = double(r.size());
    }
}
void IdleCpu(benchmark::State &state) {
    SittingStill(state, HWTEST_PATH, harness::Program::kTitle);
}
void WaitingLoopCpu(benchmark::State &state) {
    SittingStill(state, WAITING_LOOP_PATH, "loop_wait_button");
}
void ClockWaitCpu(benchmark::State &state) {
    SittingStill(state, CLOCK_WAIT_PATH, "loop_delay", true);
}
BENCHMARK(IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(WaitingLoopCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ClockWaitCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
