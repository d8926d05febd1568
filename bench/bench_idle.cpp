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

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "window_harness.h"

namespace {

constexpr double kSeconds = 5.0;

// CPU seconds a process has used so far, or a negative value when it is gone.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> f;
    std::string field;
    for (size_t i = close + 2; i <= stat.size(); ++i)
        if (i == stat.size() || stat[i] == ' ') {
            f.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    if (f.size() < 13) return -1;
    return double(std::stoull(f[11]) + std::stoull(f[12])) / double(sysconf(_SC_CLK_TCK));
}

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
    using namespace harness;
    const std::string out = std::string(OUT_DIR) + "/" + title + "-";
    for (auto _ : state) {
        PrivateDisplay x;
        const std::string no_server = x.start({});
        Display *d = no_server.empty() ? XOpenDisplay(x.name().c_str()) : nullptr;
        if (!d) {
            state.SkipWithError(("cannot start Xvfb: " + no_server).c_str());
            return;
        }
        Program::Options o;
        o.path = path;
        o.title = title;
        o.out_base = out;
        Program hwtest;
        const std::string no_window = hwtest.start(d, o);
        if (!no_window.empty()) {
            XCloseDisplay(d);
            state.SkipWithError(no_window.c_str());
            return;
        }
        // The sign-on drawn and the first passes over, long before this is.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double h0 = cpu_seconds(hwtest.pid()), x0 = cpu_seconds(x.pid());
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const double h1 = cpu_seconds(hwtest.pid()), x1 = cpu_seconds(x.pid());
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bool ran = hwtest.running();
        hwtest.stop();
        hwtest.disconnect();
        XCloseDisplay(d);
        if (!ran || h0 < 0 || h1 < 0) {
            state.SkipWithError("the program did not keep running on the Xvfb");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["hwtest_percent"] = (h1 - h0) / wall * 100.0;
        state.counters["xserver_percent"] = (x1 - x0) / wall * 100.0;
        state.counters["seconds"] = wall;
        if (!rounds) continue;
        const std::vector<double> r = rounds_in(hwtest.stdout_path());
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
