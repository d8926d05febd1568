// build/hwtest-headless run on a script, and its pictures read back, for
// the tests. HEADLESS_PATH names the program.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "process.h"
#include "target/recording/recording.h"

struct Ran {
    int status;      // exit status; -1 when ended by a signal
    std::string err; // what it wrote on standard error
};

// Runs the program with the file `in` on its standard input; its standard
// error is kept as <base>_stderr.txt. The most memory it held, in KB, goes
// to *max_kb if given. `starter` starts it, when given (without_override()).
// The words that start a program without the privilege to pass over file
// permissions (root's CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH dropped), so
// that a test of what cannot be written runs under root too. The program
// stays the same user, so it still reaches the test's folders wherever they are.
inline std::vector<std::string> without_override() {
    return {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
            "--bounding-set=-dac_override,-dac_read_search", "--"};
}

inline Ran run_headless_on(const std::string &in, const std::string &base, long *max_kb = nullptr,
                           const std::vector<std::string> &starter = {}) {
    harness::Spawn s;
    s.args = starter;
    s.args.push_back(HEADLESS_PATH);
    s.in = in;
    s.err = base + "_stderr.txt";
    // A backstop only: a script that hangs fails rather than stalls the suite.
    const harness::Ended e = harness::run(s, std::chrono::minutes(5));
    if (max_kb) *max_kb = e.max_kb;
    if (!e.why.empty()) return {-1, e.why};
    return {e.code(), harness::file_text(s.err)};
}

// Runs the program on `script`, kept as <base>_script.txt.
inline Ran run_headless(const std::string &script, const std::string &base, long *max_kb = nullptr,
                        const std::vector<std::string> &starter = {}) {
    const std::string in = base + "_script.txt";
    std::ofstream(in) << script;
    return run_headless_on(in, base, max_kb, starter);
}

// Its pictures, read back.
using harness::read_png;
