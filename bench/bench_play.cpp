// Going back in a script played on the window: build/hwtest playing
// `wait 99999` at speed 64 from a pause, ended at pass 100,000, and Left
// pressed, to its title saying pass 99,999 (goal: at most 1 s). The
// program's keeper wakes its newest checkpoint (at most 2048 passes back),
// whose copy runs on to that pass and opens the window.
// Counters: seconds, the time from the key to the title.
//
// Playing fast: the same long wait played at a speed (1 or 64) for 5 s,
// the screen never changing, and the CPU time hwtest and the X server use,
// each in per cent of one core (hwtest's processes together: its keeper
// runs the firmware behind the window), beside bench_idle's IdleCpu
// (PlayingStillCpu). And a pass that changes the screen: a script holding a
// button after a wait, played from a pause at a speed; from the time that
// pass is due at the speed to the window on the X server showing the
// change (goal: at most one 60 Hz frame, 16.7 ms). Counters: latency_ms,
// behind_ms (how late the pass ran, by the title's pass count; the
// firmware's own cost when it cannot keep the speed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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
    const std::string script = std::string(OUT_DIR) + "/wait-to-100000.txt";
    std::ofstream(script) << "wait 99999\n";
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
        o.args = {"--play", script, "--paused"};
        o.title = "";
        o.wait = std::chrono::minutes(1);
        Program hwtest;
        std::string trouble = hwtest.start(d, o);
        if (trouble.empty()) trouble = hwtest.focus();
        if (trouble.empty()) {
            for (int i = 0; i < 6; ++i)
                hwtest.tap("Up");
            if (!titled(hwtest, ", pass 0, speed 64, paused")) trouble = "no speed 64";
        }
        if (trouble.empty()) {
            hwtest.tap("space");
            if (!titled(hwtest, ", pass 100000, speed 64, ended"))
                trouble = "the play did not end at pass 100000";
        }
        double seconds = 0;
        if (trouble.empty()) {
            const auto t0 = std::chrono::steady_clock::now();
            hwtest.tap("Left");
            if (!titled(hwtest, ", pass 99999, speed 64, paused"))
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

// CPU seconds a process has used so far (with its children's that it has
// waited for, when `reaped`), or a negative value when it is gone; its
// parent's id into *parent.
double cpu_seconds(pid_t pid, bool reaped = false, long *parent = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the parenthesised name: the state, the parent, ..., utime and
    // stime the 12th and 13th fields, cutime and cstime the next two.
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + at + 1, " %*c %ld", &ppid) != 1) return -1;
    if (parent) *parent = ppid;
    for (int field = 0; field < 12 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    if (at == std::string::npos) return -1;
    unsigned long long user = 0, system = 0, cuser = 0, csystem = 0;
    if (std::sscanf(stat.c_str() + at, " %llu %llu %llu %llu", &user, &system, &cuser, &csystem) !=
        4)
        return -1;
    if (reaped) user += cuser + csystem;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The CPU seconds of a played program: its own process (the keeper of
// checkpoints) and its children (the live process, the checkpoints).
double program_cpu_seconds(pid_t pid) {
    double sum = cpu_seconds(pid, true);
    if (sum < 0) return sum;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        long parent = 0;
        const double own = cpu_seconds(pid_t(std::stol(name)), false, &parent);
        if (own > 0 && parent == pid) sum += own;
    }
    return sum;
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

// hwtest playing `script`, paused at `pass` at `speed` on its own Xvfb.
struct Played {
    harness::PrivateDisplay x;
    harness::Program hwtest;
    Display *d = nullptr;
    std::string trouble;

    Played(const std::string &script, double speed, long pass = 0) {
        using namespace harness;
        trouble = x.start({});
        d = trouble.empty() ? XOpenDisplay(x.name().c_str()) : nullptr;
        if (!d) {
            trouble = "cannot start Xvfb: " + trouble;
            return;
        }
        Program::Options o;
        o.path = HWTEST_PATH;
        o.args = {"--play", script};
        o.env = {"HWTEST_PLAY_AT=" + std::to_string(pass) + " " + std::to_string(power_of(speed))};
        o.title = "";
        trouble = hwtest.start(d, o);
        if (trouble.empty() && !titled(hwtest, ", pass " + std::to_string(pass) + ", speed "))
            trouble = "the play did not pause at pass " + std::to_string(pass);
        if (trouble.empty()) trouble = hwtest.focus();
    }
    ~Played() {
        hwtest.stop();
        hwtest.disconnect();
        if (d) XCloseDisplay(d);
    }
};

void PlayingStillCpu(benchmark::State &state) {
    const double speed = double(state.range(0));
    const std::string script = std::string(OUT_DIR) + "/long-wait.txt";
    std::ofstream(script) << "wait 100000000\n";
    for (auto _ : state) {
        Played p(script, speed);
        if (!p.trouble.empty()) {
            state.SkipWithError(p.trouble.c_str());
            return;
        }
        p.hwtest.tap("space");
        // The sign-on drawn and the first passes over.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double h0 = program_cpu_seconds(p.hwtest.pid()), x0 = cpu_seconds(p.x.pid());
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double h1 = program_cpu_seconds(p.hwtest.pid()), x1 = cpu_seconds(p.x.pid());
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!p.hwtest.running() || h0 < 0 || h1 < 0) {
            state.SkipWithError("the program did not keep playing on the Xvfb");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["hwtest_percent"] = (h1 - h0) / wall * 100.0;
        state.counters["xserver_percent"] = (x1 - x0) / wall * 100.0;
    }
}
BENCHMARK(PlayingStillCpu)
    ->Arg(1)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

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

void ChangeShows(benchmark::State &state) {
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
        Played p(script, speed, kFrom);
        if (!p.trouble.empty()) {
            state.SkipWithError(p.trouble.c_str());
            return;
        }
        Display *d = p.d;
        const Window w = p.hwtest.window();
        const std::vector<char> before = pixels(d, w);
        const auto t0 = std::chrono::steady_clock::now();
        p.hwtest.tap("space");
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
        const double latency = std::chrono::duration<double, std::milli>(seen - due).count();
        state.SetIterationTime(latency / 1000.0);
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
// Speeds 1/16, 1, 8 and 64 (a negative argument n: 1/-n).
BENCHMARK(ChangeShows)
    ->Arg(-16)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
