// What the test screen costs while it sits still: build/hwtest on an Xvfb
// of its own, left alone after its sign-on, and the CPU time that it and
// the X server use over 5 s, each in per cent of one core (goal: at most
// 5 % each). Counters: hwtest_percent, xserver_percent, seconds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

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

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return err ? -1 : pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Starts Xvfb on a free display; its number through `display`.
pid_t start_xvfb(std::string &display) {
    int fds[2];
    if (pipe(fds)) return -1;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"},
                            env);
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
    close(fds[0]);
    if (n <= 0) {
        stop(pid);
        return -1;
    }
    display = ":" + std::string(buf, size_t(n));
    while (!display.empty() && (display.back() == '\n' || display.back() == ' '))
        display.pop_back();
    return pid;
}

void IdleCpu(benchmark::State &state) {
    for (auto _ : state) {
        std::string display;
        const pid_t xvfb = start_xvfb(display);
        if (xvfb < 0) {
            state.SkipWithError("cannot start Xvfb");
            return;
        }
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        const pid_t hwtest = spawn({HWTEST_PATH}, env);
        // The window up and the sign-on drawn, long before this is over.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double h0 = cpu_seconds(hwtest), x0 = cpu_seconds(xvfb);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const double h1 = cpu_seconds(hwtest), x1 = cpu_seconds(xvfb);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        stop(hwtest);
        stop(xvfb);
        if (hwtest < 0 || h0 < 0 || h1 < 0) {
            state.SkipWithError("hwtest did not keep running on the Xvfb");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["hwtest_percent"] = (h1 - h0) / wall * 100.0;
        state.counters["xserver_percent"] = (x1 - x0) / wall * 100.0;
        state.counters["seconds"] = wall;
    }
}
BENCHMARK(IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
