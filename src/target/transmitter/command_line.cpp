// The options every program on a target answers.
#include "target/transmitter/command_line.h"

#include <cstdlib>
#include <cstring>

#include "version.h"

// The result points into argv[0] or is `fallback` itself, so nothing is to be freed.
// "/usr/bin/hwtest" gives "hwtest"; a path ending in '/' has an empty base and gives `fallback`.
const char *cli_program_name(int argc, char **argv, const char *fallback) {
    if (argc < 1 || !argv || !argv[0] || !*argv[0]) return fallback;
    const char *slash = std::strrchr(argv[0], '/');
    const char *base = slash ? slash + 1 : argv[0];
    return *base ? base : fallback;
}

// The program's own version, where its build gave one (target.h).
extern "C" [[gnu::weak]] const char vextu_program_version[];

namespace {

// The argument goes through cli_shown, so control bytes in it can't reach the terminal raw; 0
// keeps it uncut.
[[noreturn]] void usage_error(const char *name, const char *what, const char *arg) {
    std::fprintf(stderr, "%s: %s '%s' (see %s --help)\n", name, what, cli_shown(arg, 0).c_str(),
                 name);
    std::exit(2);
}

} // namespace

// Arguments are taken left to right and the first that ends the program wins: "--help --bad"
// prints the help, "--bad --help" is an error.
const char *cli_read(int argc, char **argv, const char *name,
                     void (*help)(std::FILE *, const char *), int operands) {
    const char *operand = nullptr;
    bool options = true;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *a = argv[i];
        // Only the first "--" is dropped; after it "--help" or a second "--" is an operand.
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "--help") == 0) {
            help(stdout, name);
            // Output is buffered, so a failed write may show only at the flush; status 2 then
            // tells the caller.
            std::exit(std::fflush(stdout) == 0 ? 0 : 2);
        } else if (options && std::strcmp(a, "--version") == 0) {
            std::printf("%s\n", cli_version(name).c_str());
            std::exit(std::fflush(stdout) == 0 ? 0 : 2);
        } else if (options && a[0] == '-' && a[1] != '\0') {
            usage_error(name, "unknown option", a);
        } else if (operand || operands == 0) {
            usage_error(name, "unexpected argument", a);
        } else {
            operand = a;
        }
    }
    return operand;
}

// The symbol's address is tested before its first character, as reading through a null one would
// crash.
std::string cli_version(const char *name) {
    // Weak: null where no source of the program gave one.
    // cppcheck-suppress knownConditionTrueFalse
    if (vextu_program_version && *vextu_program_version)
        return std::string(name) + " " + vextu_program_version + " (VextuScreen " + HWTEST_VERSION +
               ")";
    return std::string(name) + " (VextuScreen) " + HWTEST_VERSION;
}
