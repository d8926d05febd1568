// The command line and the shared environment, read once.
#include "target/transmitter/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "target/transmitter/command_line.h"
#include "target/transmitter/outside.h"

using namespace vextu;

namespace {

// Set before main: constant-initialised only.
const char *program = "hwtest";
const char *operand = nullptr;

// Each variable once: whether it was read, and what it said.
bool record_read, update_read, watchdog_read, verbose_read, report_read, movie_read, scale_read;
// These point straight into the environment's own strings, as env_value hands them over, so the
// environment must not be changed once they are read.
const char *record, *report, *movie;
bool flash_read;
const char *flash;
bool updating, verbose;
int scale = 1;

// A variable that is 1 (true) or 0 or unset (false); anything else stops
// the program.
bool flag(const char *variable) {
    // An empty value arrives here as nullptr, so a variable set to nothing counts as false, like
    // an unset one.
    const char *text = env_value(variable);
    if (!text || std::strcmp(text, "0") == 0) return false;
    if (std::strcmp(text, "1") != 0) {
        std::fprintf(stderr, "%s: %s must be 1 (or 0, or unset), got '%s'\n", program, variable,
                     cli_shown(text, 40).c_str());
        std::exit(2);
    }
    return true;
}
long watchdog_seconds = -1; // -1: unset

} // namespace

void options_read(int argc, char **argv, const ProgramLine &line) {
    // The name comes first, because the error messages below and those of the later readers begin
    // with it.
    program = cli_program_name(argc, argv, line.fallback);
    if (line.named) line.named(program);
    // The program's own options, taken out before the options every
    // program answers (up to "--", as those).
    std::vector<char *> rest;
    bool options = true;
    for (int i = 0; i < argc && argv[i]; ++i) {
        // The "--" itself falls through into `rest`, so cli_read still sees where the options end.
        if (i > 0 && options && std::strcmp(argv[i], "--") == 0) options = false;
        const ProgramLine::Own *own = line.own;
        // Stops at the entry that matches or at the null-ended list's last one, whose `option` is
        // nullptr. argv[0] is never matched, being the program's name.
        while (own && own->option && !(i > 0 && options && std::strcmp(argv[i], own->option) == 0))
            ++own;
        if (own && own->option && own->given_word) {
            if (i + 1 >= argc || !argv[i + 1]) {
                std::fprintf(stderr, "%s: option '%s' needs a value (see %s --help)\n", program,
                             own->option, program);
                std::exit(2);
            }
            // Stepping `i` past the value keeps it from being matched as an option: in "--own --
            // file", where --own takes a word, "--" is the value and options go on after it.
            own->given_word(argv[++i]);
        } else if (own && own->option) {
            // Called unchecked, so an entry without `given_word` must have `given`.
            own->given();
        } else
            rest.push_back(argv[i]);
    }
    // Ends the list as argv ends, and is not counted below: program, own option and operand leave
    // two pointers and the null, so cli_read is told 2.
    rest.push_back(nullptr);
    operand = cli_read(int(rest.size()) - 1, rest.data(), program, line.help, line.operands);
}

const char *options_program() { return program; }

const char *options_operand() { return operand; }

const char *options_record() {
    // A separate flag marks the reading as done, since nullptr is itself a valid answer.
    if (!record_read) record = env_value("HWTEST_RECORD");
    record_read = true;
    return record;
}

bool options_update() {
    if (update_read) return updating;
    update_read = true;
    const char *update = env_value("HWTEST_UPDATE");
    if (!update || std::strcmp(update, "0") == 0) return false;
    if (std::strcmp(update, "1") != 0) {
        std::fprintf(stderr, "%s: HWTEST_UPDATE must be 1 (or 0, or unset), got '%s'\n", program,
                     update);
        std::exit(2);
    }
    return updating = true;
}

long options_watchdog_seconds(long unset) {
    // The default is not stored, only -1, which no accepted value can be: with the variable unset,
    // a caller passing 10 gets 10 and a later one passing 0 gets 0.
    if (watchdog_read) return watchdog_seconds < 0 ? unset : watchdog_seconds;
    watchdog_read = true;
    const char *text = env_value("HWTEST_WATCHDOG");
    if (!text) return unset;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // "10s" fails because `end` stops at the s. The first-digit test turns away " 5" and "+5",
    // which strtol would accept.
    if (*end != '\0' || errno == ERANGE || v < 0 || v > 86400 || !(*text >= '0' && *text <= '9')) {
        std::fprintf(stderr,
                     "%s: HWTEST_WATCHDOG must be a whole number of seconds from 0 (none) to "
                     "86400, got '%s'\n",
                     program, cli_shown(text, 40).c_str());
        std::exit(2);
    }
    return watchdog_seconds = v;
}

bool options_verbose() {
    if (!verbose_read) verbose = flag("HWTEST_VERBOSE");
    verbose_read = true;
    return verbose;
}

const char *options_report() {
    if (!report_read) report = env_value("HWTEST_REPORT");
    report_read = true;
    return report;
}

const char *options_movie() {
    if (!movie_read) movie = env_value("HWTEST_MOVIE");
    movie_read = true;
    return movie;
}

int options_scale() {
    if (scale_read) return scale;
    scale_read = true;
    const char *text = env_value("HWTEST_SCALE");
    if (!text) return scale;
    // One digit and nothing after it: "3" gives 3, while "9" and "10" are refused. text[1] can be
    // read because the first test has already ruled out an empty string.
    if (text[0] < '1' || text[0] > '8' || text[1] != '\0') {
        std::fprintf(stderr, "%s: HWTEST_SCALE must be an integer from 1 to 8, got '%s'\n", program,
                     cli_shown(text, 40).c_str());
        std::exit(2);
    }
    return scale = text[0] - '0';
}

int options_mode() {
    static bool read = false;
    // Stays 2 when the variable is unset.
    static int mode = 2;
    if (read) return mode;
    read = true;
    const char *text = env_value("HWTEST_MODE");
    if (!text) return mode;
    if (text[0] < '1' || text[0] > '4' || text[1] != '\0') {
        std::fprintf(stderr, "%s: HWTEST_MODE must be a stick mode from 1 to 4, got '%s'\n",
                     program, cli_shown(text, 40).c_str());
        std::exit(2);
    }
    return mode = text[0] - '0';
}

bool options_mute() {
    static bool read = false, mute = false;
    if (!read) mute = flag("HWTEST_MUTE");
    read = true;
    return mute;
}

const char *options_flash() {
    if (!flash_read) flash = env_value("HWTEST_FLASH");
    flash_read = true;
    return flash;
}
