// Programs started as processes of their own for the tests: arguments,
// environment, standard files and folder chosen, every wait bounded. No
// test framework here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace harness {

using Clock = std::chrono::steady_clock;
inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// This process's environment with each NAME=value of `set` in place of its
// own NAME, and the variables named in `unset` left out.
inline std::vector<std::string> environment(const std::vector<std::string> &set = {},
                                            const std::vector<std::string> &unset = {}) {
    std::vector<std::string> env;
    auto name = [](const std::string &e) { return e.substr(0, e.find('=')); };
    auto named = [&](const std::vector<std::string> &list, const std::string &n) {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string &v) { return name(v) == n; });
    };
    for (char **e = environ; *e; ++e)
        if (!named(set, name(*e)) && !named(unset, name(*e))) env.emplace_back(*e);
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

struct Spawn {
    std::vector<std::string> args;
    std::string path; // the program, when args[0] is only the name it is started by
    std::vector<std::string> env = environment();
    std::string in = "/dev/null";                     // the file on its standard input
                                                      // ("-": none, the descriptor closed),
    std::string out = "/dev/null", err = "/dev/null"; // output and error; this process's own
                                                      // when empty
    bool err_with_out = false;                        // error onto the output's file
    std::string dir;                                  // where it runs, if not here
    int keep = -1;                                    // a descriptor it gets as 3
};

// Starts the program (looked up on PATH unless it has a '/'); its id, or -1 with errno's text in
// `why`.
inline pid_t spawn(const Spawn &s, std::string *why = nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (s.in == "-")
        posix_spawn_file_actions_addclose(&fa, 0);
    else if (!s.in.empty())
        posix_spawn_file_actions_addopen(&fa, 0, s.in.c_str(), O_RDONLY, 0);
    if (!s.out.empty())
        posix_spawn_file_actions_addopen(&fa, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (s.err_with_out)
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else if (!s.err.empty())
        posix_spawn_file_actions_addopen(&fa, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (s.keep >= 0) posix_spawn_file_actions_adddup2(&fa, s.keep, 3);
    if (!s.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.dir.c_str());
    std::vector<char *> argv, envp;
    for (const auto &a : s.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : s.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, s.path.empty() ? argv[0] : s.path.c_str(), &fa, nullptr,
                                 argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (err && why) *why = std::strerror(err);
    return err == 0 ? pid : -1;
}

// Waits up to `limit` for the process to end; its wait status, or -1 if it
// is still running. The most memory it held, in KB, goes to *max_kb if given.
inline int wait_for(pid_t pid, Clock::duration limit, long *max_kb = nullptr) {
    const auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            if (max_kb) *max_kb = usage.ru_maxrss;
            return status;
        }
        if (Clock::now() > until) return -1;
        sleep_ms(5);
    }
}

inline void kill_and_reap(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

inline std::string describe_status(int status) {
    if (status == -1) return "still running";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// How a process run to its end ended.
struct Ended {
    int status = -1; // its wait status; -1 when it could not start or ran on too long
    std::string why; // when it could not start, why not
    long max_kb = 0; // the most memory it held, in KB
    bool exited() const { return status != -1 && WIFEXITED(status); }
    // Its exit status, or -1 when it did not end by itself.
    int code() const { return exited() ? WEXITSTATUS(status) : -1; }
    // The signal that ended it, or 0.
    int signal() const { return status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    std::string describe() const { return why.empty() ? describe_status(status) : why; }
};

// Runs a program to its end, killed once it has run `limit`: by default far
// beyond any run's time, a sanitizer build's on a busy machine included.
inline Ended run(const Spawn &s, Clock::duration limit = std::chrono::seconds(120)) {
    Ended e;
    pid_t pid = spawn(s, &e.why);
    if (pid <= 0) {
        e.why = "cannot start " + (s.path.empty() ? s.args.at(0) : s.path) + ": " + e.why;
        return e;
    }
    e.status = wait_for(pid, limit, &e.max_kb);
    if (e.status == -1) kill_and_reap(pid);
    return e;
}

// Threads of a running process.
inline int threads_of(pid_t pid) {
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d) return 0;
    int n = 0;
    while (const dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

} // namespace harness
