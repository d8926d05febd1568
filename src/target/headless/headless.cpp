// The headless target: the transmitter with no display and no toolkit. The
// screen is the recording display's canvas; the user is a script read from
// standard input, one command a line ('#' starts a comment):
//
//   passes N     let N loop passes run
//   down K, up K hold / let go of key K (1 ... 9, 0, q a w s e d r f)
//   key K        down K, one pass, up K
//   touch X Y    the touch panel pressed at window pixel X, Y
//   lift         the touch panel let go
//   shot FILE    the screen as the window would show it, as a PNG
//   off          the power switch off (also where the script ends)
//
// A pass is a read of the power switch: between two reads the commands
// that are due run. Keys and touches go through the same panel calls the
// window's event handler makes, so the program reads what the window would
// give it. The whole script is checked before the program starts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "target.h"
#include "target/panel/panel.h"
#include "target/recording/recording.h"

namespace {

const char *const kName = "hwtest-headless";

enum class Op { Passes, Down, Up, Touch, Lift, Shot, Off };

struct Command {
    Op op;
    long a, b;        // N; the key; X, Y
    std::string file; // shot
};

// A command's arguments, one letter a word: N a pass count, K a key, X and
// Y a window position, F a file name.
struct Syntax {
    const char *name;
    Op op;
    const char *args;
    const char *usage;
};

const Syntax kSyntax[] = {
    {"passes", Op::Passes, "N", "passes N"},
    {"down", Op::Down, "K", "down K"},
    {"up", Op::Up, "K", "up K"},
    {"key", Op::Down, "K", "key K"},
    {"touch", Op::Touch, "XY", "touch X Y"},
    {"lift", Op::Lift, "", "lift"},
    {"shot", Op::Shot, "F", "shot FILE"},
    {"off", Op::Off, "", "off"},
};

// The keys of the window that have a use in a script (x, the power
// switch, is the `off` command).
const char kKeys[] = "1234567890qawsedrf";

constexpr long kMaxPasses = 2147483647;

std::vector<Command> script;
size_t next_command;
long passes_left; // before the next command runs

[[noreturn]] void script_error(size_t line, const std::string &what) {
    std::fprintf(stderr, "%s: script line %zu: %s\n", kName, line, what.c_str());
    std::exit(2);
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> w;
    const std::string text = line.substr(0, line.find('#'));
    const char *space = " \t\r\v\f";
    for (size_t at = text.find_first_not_of(space); at != std::string::npos;) {
        size_t end = text.find_first_of(space, at);
        w.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = text.find_first_not_of(space, end);
    }
    return w;
}

long number(size_t line, const std::string &cmd, char arg, const std::string &word, long most) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || end == word.c_str())
        script_error(line, cmd + ": \"" + word + "\" is not a number");
    if (errno == ERANGE || v < 0 || v > most)
        script_error(line, cmd + ": " + arg + " " + word + " is out of range (0 ... " +
                               std::to_string(most) + ")");
    return long(v);
}

long key(size_t line, const std::string &word) {
    if (word.size() != 1 || word[0] == '\0' || !std::strchr(kKeys, word[0]))
        script_error(line,
                     "unknown key \"" + word + "\" (keys: 1 ... 9, 0, q, a, w, s, e, d, r, f)");
    return word[0];
}

// One line's commands onto the script (none for a blank line or a comment).
void parse(size_t line, const std::string &text) {
    const std::vector<std::string> w = words(text);
    if (w.empty()) return;
    const Syntax *s = nullptr;
    for (const Syntax &candidate : kSyntax)
        if (w[0] == candidate.name) s = &candidate;
    if (!s) script_error(line, "unknown command \"" + w[0] + "\"");
    const size_t want = std::strlen(s->args);
    if (w.size() - 1 != want)
        script_error(line, w[0] + ": wrong number of arguments (usage: " + s->usage + ")");
    Command c{s->op, 0, 0, {}};
    for (size_t i = 0; i < want; ++i) {
        const std::string &arg = w[i + 1];
        switch (s->args[i]) {
        case 'N': c.a = number(line, w[0], 'N', arg, kMaxPasses); break;
        case 'K': c.a = key(line, arg); break;
        case 'X': c.a = number(line, w[0], 'X', arg, rec::kWidth - 1); break;
        case 'Y': c.b = number(line, w[0], 'Y', arg, rec::kHeight - 1); break;
        default: c.file = arg; break;
        }
    }
    script.push_back(c);
    // A key stroke: down, one pass, up.
    if (w[0] == "key") {
        script.push_back({Op::Passes, 1, 0, {}});
        script.push_back({Op::Up, c.a, 0, {}});
    }
}

void read_script() {
    std::string text;
    size_t line = 1;
    for (errno = 0; std::getline(std::cin, text); ++line)
        parse(line, text);
    if (!std::ferror(stdin)) return;
    // std::cin reads through stdin (synced with C stdio), which keeps the error.
    std::fprintf(stderr, "%s: script line %zu: cannot read: %s\n", kName, line,
                 errno ? std::strerror(errno) : "read error");
    std::exit(2);
}

void shot(const std::string &file) {
    errno = 0;
    if (rec::write_png(file)) return;
    const char *why = errno ? std::strerror(errno) : "cannot write the picture";
    std::fprintf(stderr, "%s: %s: %s\n", kName, file.c_str(), why);
    std::exit(1);
}

// Runs one command; true when it lets passes run before the next.
bool run(const Command &c) {
    switch (c.op) {
    case Op::Passes: passes_left = c.a; return c.a > 0;
    case Op::Down: panel_key_down(int(c.a)); break;
    case Op::Up: panel_key_up(int(c.a)); break;
    case Op::Touch: panel_touch(int(c.a), int(c.b)); break;
    case Op::Lift: panel_lift(); break;
    case Op::Shot: shot(c.file); break;
    case Op::Off: next_command = script.size(); break;
    }
    return false;
}

} // namespace

// The script is read here, before the screen is first drawn: a bad one
// stops the program before it has done anything.
void LCD_Init(void) {
    read_script();
    panel_reset();
    rec::keep_log(false);
    rec::reset();
}

int PWR_CheckPowerSwitch(void) {
    if (passes_left > 0 && --passes_left > 0) return 0;
    while (next_command < script.size())
        if (run(script[next_command++])) return 0;
    panel_turn_off();
    return panel_power_off();
}

void PWR_Shutdown(void) { std::exit(0); }

// The display calls are the recording display's own (recording_display.cpp).
