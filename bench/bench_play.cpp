// Going back in a script played on the window: build/hwtest playing a long
// wait, paused at pass 100,000, and Left pressed, to its title saying pass
// 99,999 (goal: at most 1 s). The program starts again on its command line
// and runs the script from its start, as fast as it can, to that pass.
// Counters: seconds, the time from the key to the title.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "window_harness.h"

namespace {

std::string title_of(Display *d, Window w) {
    char *name = nullptr;
    std::string t;
    if (XFetchName(d, w, &name) && name) t = name;
    if (name) XFree(name);
    return t;
}

// Waits (at most a minute) until the program's window says `part`.
bool titled(harness::Program &p, const std::string &part) {
    const auto until = harness::Clock::now() + std::chrono::minutes(1);
    for (; harness::Clock::now() < until; harness::sleep_ms(2))
        if (p.find_window_again() &&
            title_of(p.display(), p.window()).find(part) != std::string::npos)
            return true;
    return false;
}

void BackOnePassFrom100000(benchmark::State &state) {
    using namespace harness;
    const std::string script = std::string(OUT_DIR) + "/long-wait.txt";
    std::ofstream(script) << "wait 1000000\n";
    for (auto _ : state) {
        PrivateDisplay x;
        const std::string no_server = x.start({});
        Display *d = no_server.empty() ? XOpenDisplay(x.name().c_str()) : nullptr;
        if (!d) {
            state.SkipWithError(("cannot start Xvfb: " + no_server).c_str());
            return;
        }
        Program::Options o;
        o.path = HWTEST_PATH;
        o.args = {"--play", script};
        o.env = {"HWTEST_PLAY_AT=100000 0"};
        o.title = "";
        o.wait = std::chrono::minutes(1);
        Program hwtest;
        std::string trouble = hwtest.start(d, o);
        if (trouble.empty() && !titled(hwtest, ", pass 100000, speed 1, paused"))
            trouble = "the play did not pause at pass 100000";
        if (trouble.empty()) trouble = hwtest.focus();
        double seconds = 0;
        if (trouble.empty()) {
            const auto t0 = std::chrono::steady_clock::now();
            hwtest.tap("Left");
            if (!titled(hwtest, ", pass 99999, speed 1, paused"))
                trouble = "the play did not go back to pass 99999";
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        hwtest.stop();
        hwtest.disconnect();
        XCloseDisplay(d);
        if (!trouble.empty()) {
            state.SkipWithError(trouble.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BackOnePassFrom100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
