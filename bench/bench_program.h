// Shared start of the benchmarks that measure a program of the project
// from outside: the program as its own process on an X server of its own
// (the window harness), and the CPU time it and the server use.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "window_harness.h"

namespace bench {

// CPU seconds a process has used so far (with its children's that it has
// waited for, when `reaped`), or a negative value when it is gone; its
// parent's id into *parent.
inline double cpu_seconds(pid_t pid, bool reaped = false, long *parent = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the parenthesised name, which may hold spaces: the state, the
    // parent, ..., utime and stime the 12th and 13th fields, cutime and
    // cstime the next two.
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

// The CPU seconds of a program and its children: a played script's keeper
// (the program's own process) runs the firmware behind the window, its
// children the live process and the checkpoints.
inline double program_cpu_seconds(pid_t pid) {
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
    const double p0 = program_cpu_seconds(s.program.pid()), x0 = cpu_seconds(s.x.pid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double p1 = program_cpu_seconds(s.program.pid()), x1 = cpu_seconds(s.x.pid());
    share.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    share.program_percent = (p1 - p0) / share.seconds * 100.0;
    share.xserver_percent = (x1 - x0) / share.seconds * 100.0;
    return s.program.running() && p0 >= 0 && p1 >= 0;
}

} // namespace bench
