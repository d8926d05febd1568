// Going back in a script played on the window: build/hwtest playing
// `wait 99999` at speed 64 from a pause, ended at pass 100,000, and Left
// pressed, to its title saying pass 99,999 (goal: at most 1 s). The
// program's keeper wakes its newest checkpoint (at most about 20 ms of
// running back),
// whose copy runs on to that pass and opens the window.
// Counters: seconds, the time from the key to the title.
//
// Playing fast: a firmware that waits on the clock and draws only when
// its buttons change (bench/clock_buttons.c), played on a long wait at a
// speed (1 or 64) for 5 s, the screen never changing: the CPU time it and
// the X server use, each in per cent of one core (the program's processes
// together: a played script's keeper runs the firmware behind the window),
// beside bench_idle's
// IdleCpu (PlayingStillCpu; goal at 64: at most 5 % each). Its passes cost
// next to nothing, so this is the window's own cost of playing. And a pass
// that changes the screen: a script holding a button after a wait, played
// from a pause at a speed; from the time that pass is due at the speed to
// the window on the X server showing the change (ChangeShows; goal: at
// most one 60 Hz frame, 16.7 ms). Counters: latency_ms, behind_ms (how
// late the play ran, by the title's pass count).
//
// The same for the hardware test at speed 64 (HwtestPlayingCpu,
// HwtestChangeShows): its own pass redraws its text, tens of microseconds
// each (bench_headless), more than the 1/64 ms a pass has at that speed,
// so these measure the firmware as much as the window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_program.h"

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

// The speed as HWTEST_PLAY_AT says it: its power of two.
int power_of(double speed) {
    int p = 0;
    for (; speed >= 2; speed /= 2)
        ++p;
    for (; speed < 1; speed *= 2)
        --p;
    return p;
}

// The program at `path` playing `script`, to pause at `pass` at `speed`.
harness::Program::Options play_options(const char *path, const std::string &script, double speed,
                                       long pass) {
    harness::Program::Options o;
    o.path = path;
    o.args = {"--play", script};
    o.env = {"HWTEST_PLAY_AT=" + std::to_string(pass) + " " + std::to_string(power_of(speed))};
    o.title = "";
    // Paused far on, it runs there first.
    o.wait = std::chrono::minutes(1);
    return o;
}

// "" once the play has paused at `pass` and has the keyboard, else why not.
std::string paused_at(bench::OnOwnServer &p, long pass) {
    if (!p.trouble.empty()) return p.trouble;
    if (!titled(p.program, ", pass " + std::to_string(pass) + ", speed "))
        return "the play did not pause at pass " + std::to_string(pass);
    return p.program.focus();
}

void BackOnePassFrom100000(benchmark::State &state) {
    using namespace harness;
    const std::string script = std::string(OUT_DIR) + "/wait-to-100000.txt";
    std::ofstream(script) << "wait 99999\n";
    for (auto _ : state) {
        harness::Program::Options o;
        o.path = HWTEST_PATH;
        o.args = {"--play", script, "--paused"};
        o.title = "";
        bench::OnOwnServer p(o);
        std::string trouble = paused_at(p, 0);
        if (trouble.empty()) {
            for (int i = 0; i < 6; ++i)
                p.program.tap("Up");
            if (!titled(p.program, ", pass 0, speed 64, paused")) trouble = "no speed 64";
        }
        if (trouble.empty()) {
            p.program.tap("space");
            if (!titled(p.program, ", pass 100000, speed 64, ended"))
                trouble = "the play did not end at pass 100000";
        }
        double seconds = 0;
        if (trouble.empty()) {
            const auto t0 = std::chrono::steady_clock::now();
            p.program.tap("Left");
            if (!titled(p.program, ", pass 99999, speed 64, paused"))
                trouble = "the play did not go back to pass 99999";
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        if (!trouble.empty()) {
            state.SkipWithError(trouble.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BackOnePassFrom100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PlayingStill(benchmark::State &state, const char *path) {
    const double speed = double(state.range(0));
    const std::string script = std::string(OUT_DIR) + "/long-wait.txt";
    std::ofstream(script) << "wait 100000000\n";
    for (auto _ : state) {
        bench::OnOwnServer p(play_options(path, script, speed, 0));
        const std::string trouble = paused_at(p, 0);
        if (!trouble.empty()) {
            state.SkipWithError(trouble.c_str());
            return;
        }
        p.program.tap("space");
        // The sign-on drawn and the first passes over.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bench::CpuShare share;
        if (!bench::cpu_share(p, 5, share)) {
            state.SkipWithError("the program did not keep playing on the Xvfb");
            return;
        }
        state.SetIterationTime(share.seconds);
        state.counters["program_percent"] = share.program_percent;
        state.counters["xserver_percent"] = share.xserver_percent;
    }
}
void PlayingStillCpu(benchmark::State &state) { PlayingStill(state, CLOCK_BUTTONS_PATH); }
void HwtestPlayingCpu(benchmark::State &state) { PlayingStill(state, HWTEST_PATH); }
BENCHMARK(PlayingStillCpu)
    ->Arg(1)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(HwtestPlayingCpu)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The window's pixels as the X server has them.
std::vector<char> pixels(Display *d, Window w) {
    std::vector<char> v;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return v;
    XImage *xi = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!xi) return v;
    v.assign(xi->data, xi->data + size_t(xi->bytes_per_line) * size_t(xi->height));
    XDestroyImage(xi);
    return v;
}

// The pass the title says, or -1.
long pass_in_title(Display *d, Window w) {
    const std::string t = title_of(d, w);
    const size_t at = t.find(", pass ");
    return at == std::string::npos ? -1 : std::strtol(t.c_str() + at + 7, nullptr, 10);
}

void ChangeShown(benchmark::State &state, const char *path) {
    const double speed =
        state.range(0) > 0 ? double(state.range(0)) : 1.0 / double(-state.range(0));
    // About a second of real time before the button, at any speed.
    const long wait_ms = std::max(100L, long(1000 * speed));
    const std::string script = std::string(OUT_DIR) + "/change-after-wait.txt";
    std::ofstream(script) << "wait " << wait_ms << "\ndown 1\nwait 100000000\n";
    // The button goes down at the end of the wait's last pass (the first
    // command runs at the end of pass 1); the pass after draws it, due to
    // start when that pass end is due.
    const long drawn_pass = 1 + wait_ms + 1;
    // Paused where the sign-on is drawn, the play paced from there.
    constexpr long kFrom = 2;
    for (auto _ : state) {
        bench::OnOwnServer p(play_options(path, script, speed, kFrom));
        const std::string trouble = paused_at(p, kFrom);
        if (!trouble.empty()) {
            state.SkipWithError(trouble.c_str());
            return;
        }
        Display *d = p.d;
        const Window w = p.program.window();
        const std::vector<char> before = pixels(d, w);
        const auto t0 = std::chrono::steady_clock::now();
        p.program.tap("space");
        const auto due =
            t0 +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double, std::milli>(double(drawn_pass - 1 - kFrom) / speed));
        const auto until = due + std::chrono::seconds(10);
        auto seen = until;
        long title_pass = -1;
        std::chrono::steady_clock::time_point title_at{};
        for (auto now = t0; now < until; now = std::chrono::steady_clock::now()) {
            const std::vector<char> px = pixels(d, w);
            if (!px.empty() && px != before) {
                seen = std::chrono::steady_clock::now();
                break;
            }
            const long t = pass_in_title(d, w);
            if (t > title_pass) {
                title_pass = t;
                title_at = now;
            }
        }
        if (seen == until) {
            state.SkipWithError("the button held never showed");
            return;
        }
        // Played in bursts, a pass may show a little before it is due.
        const double latency = std::chrono::duration<double, std::milli>(seen - due).count();
        state.SetIterationTime(std::max(0.0, latency) / 1000.0);
        state.counters["latency_ms"] = latency;
        // By the last title seen before the change: where the play was then,
        // against where the speed would have it.
        if (title_pass > 0) {
            const double want_ms = double(title_pass - kFrom) / speed;
            const double got_ms = std::chrono::duration<double, std::milli>(title_at - t0).count();
            state.counters["behind_ms"] = got_ms - want_ms;
        }
    }
}
void ChangeShows(benchmark::State &state) { ChangeShown(state, CLOCK_BUTTONS_PATH); }
void HwtestChangeShows(benchmark::State &state) { ChangeShown(state, HWTEST_PATH); }
// Speeds 1/16, 1, 8 and 64 (a negative argument n: 1/-n).
BENCHMARK(ChangeShows)
    ->Arg(-16)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HwtestChangeShows)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
