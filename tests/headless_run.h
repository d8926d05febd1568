// build/hwtest-headless run on a script, and its pictures read back, for
// the tests. HEADLESS_PATH names the program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "target/recording/recording.h"

extern char **environ;

struct Ran {
    int status;      // exit status; -1 when ended by a signal
    std::string err; // what it wrote on standard error
};

// Runs the program with the file `in` on its standard input; its standard
// error is kept as <base>_stderr.txt. The most memory it held, in KB, goes
// to *max_kb if given.
inline Ran run_headless_on(const std::string &in, const std::string &base, long *max_kb = nullptr) {
    const std::string err = base + "_stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char *argv[] = {const_cast<char *>(HEADLESS_PATH), nullptr};
    pid_t pid;
    const int e = posix_spawn(&pid, HEADLESS_PATH, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e) return {-1, std::string("cannot start " HEADLESS_PATH ": ") + std::strerror(e)};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (max_kb) *max_kb = usage.ru_maxrss;
    std::stringstream s;
    s << std::ifstream(err).rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, s.str()};
}

// Runs the program on `script`, kept as <base>_script.txt.
inline Ran run_headless(const std::string &script, const std::string &base,
                        long *max_kb = nullptr) {
    const std::string in = base + "_script.txt";
    std::ofstream(in) << script;
    return run_headless_on(in, base, max_kb);
}

// Its pictures, read back.
using harness::read_png;
