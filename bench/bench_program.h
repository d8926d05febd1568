// Shared start of the benchmarks that measure a program of the project
// from outside: the program as its own process on an X server of its own
// (the window harness), and the CPU time it and the server use.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "window_harness.h"

namespace bench {

// CPU seconds a process has used so far, or a negative value when it is gone.
inline double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // utime and stime: the 12th and 13th fields after the parenthesised
    // name, which may hold spaces.
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    for (int field = 0; field < 12 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    if (at == std::string::npos) return -1;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + at, " %llu %llu", &user, &system) != 2) return -1;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// A program on an Xvfb of its own, its window shown; `trouble` says why
// not. Both end with it.
struct OnOwnServer {
    harness::PrivateDisplay x;
    harness::Program program;
    Display *d = nullptr;
    std::string trouble;

    explicit OnOwnServer(const harness::Program::Options &o) {
        trouble = x.start({});
        d = trouble.empty() ? XOpenDisplay(x.name().c_str()) : nullptr;
        if (!d) {
            trouble = "cannot start Xvfb: " + trouble;
            return;
        }
        trouble = program.start(d, o);
    }
    ~OnOwnServer() {
        program.stop();
        program.disconnect();
        if (d) XCloseDisplay(d);
    }
    OnOwnServer(const OnOwnServer &) = delete;
    OnOwnServer &operator=(const OnOwnServer &) = delete;
};

// The share of one core, in per cent, that the program and the X server
// use over `seconds` from now, and the wall time that took; false when the
// program did not keep running.
struct CpuShare {
    double program_percent = 0, xserver_percent = 0, seconds = 0;
};
inline bool cpu_share(OnOwnServer &s, double seconds, CpuShare &share) {
    const double p0 = cpu_seconds(s.program.pid()), x0 = cpu_seconds(s.x.pid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double p1 = cpu_seconds(s.program.pid()), x1 = cpu_seconds(s.x.pid());
    share.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    share.program_percent = (p1 - p0) / share.seconds * 100.0;
    share.xserver_percent = (x1 - x0) / share.seconds * 100.0;
    return s.program.running() && p0 >= 0 && p1 >= 0;
}

} // namespace bench
