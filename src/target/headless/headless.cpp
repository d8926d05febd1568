// The headless target: the transmitter with no display and no toolkit. The
// screen is the recording display's canvas; the user is a script read from
// file named on the command line or standard input, one command a line
// ('#' starts a comment; the commands are script.h's).
//
// At each end of a loop pass (panel.h) the commands that are due run. Their
// inputs take the road of the window's (input.h), reaching the panel at
// that pass end, so the program reads what the window would give it. The whole
// script is checked before the program starts. The clock is the script's:
// it moves on a fixed step a pass, so a run is the same on any machine.
//
// A failed `expect` leaves FILE's NAME.got.png and NAME.diff.png beside it
// and the script goes on; the run then ends with status 1 and a line for
// each. With HWTEST_UPDATE=1 a missing or different FILE is written instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "target.h"
#include "target/recording/recording.h"
#include "target/transmitter/command_line.h"
#include "target/transmitter/input.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/panel.h"
#include "target/transmitter/picture.h"
#include "target/transmitter/script.h"

namespace {

// Set before main, so only constant-initialised state here.
const char *name = "hwtest-headless";
const char *script_name = nullptr; // nullptr: standard input
std::FILE *script_in = nullptr;

const char kHelp[] = "Usage: %s [SCRIPT]\n"
                     "Runs the firmware on the emulated Vextu transmitter with no display: the\n"
                     "user is the script SCRIPT (standard input when it is - or not given), the\n"
                     "screen is kept in memory and written out as PNG pictures.\n"
                     "\n"
                     "Script commands, one a line ('#' starts a comment):\n";

// After the commands (script_help).
const char kHelpEnd[] =
    "A word in double quotes may hold spaces and '#' (\\\" and \\\\ for a quote and a\n"
    "backslash, \\n for a line break): shot \"before edit.png\". The whole script\n"
    "is checked before the firmware starts. Pictures are named relative to the\n"
    "script's folder (to the current folder for standard input); script and\n"
    "pictures are regular files.\n"
    "\n"
    "Environment:\n"
    "  HWTEST_UPDATE=1  expect writes FILE from the screen where it is missing\n"
    "                   or differs, lists each file written, and the run passes\n"
    "                   (not when one FILE is expected of two screens)\n"
    "  HWTEST_WATCHDOG=SECONDS  a run in which the program makes no loop pass\n"
    "                   for this long stops with status 1 (default 10; 0: never)\n"
    "An empty value counts as unset.\n"
    "\n"
    "Exit status:\n"
    "  0  the power was turned off (or the script ended)\n"
    "  1  a picture could not be written, an expect failed, the program made\n"
    "     no pass for the watchdog's time, or it drew before LCD_Init\n"
    "  2  bad usage, or a script that cannot be read or is wrong\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n";

void help(std::FILE *to, const char *program) {
    std::fprintf(to, kHelp, program);
    std::fputs(script_help().c_str(), to);
    std::fputs(kHelpEnd, to);
}

void start_watchdog();

// Before main (glibc hands .init_array entries the command line): a bad
// command line or script file ends the program before it starts.
void take_command_line(int argc, char **argv, char **) {
    name = cli_program_name(argc, argv, name);
    script_name = cli_read(argc, argv, name, help, 1);
    start_watchdog();
    if (script_name && std::strcmp(script_name, "-") == 0) script_name = nullptr;
    if (!script_name) {
        if (isatty(0))
            std::fprintf(stderr,
                         "%s: reading a script from the terminal; end it with Ctrl-D "
                         "(%s --help lists the commands)\n",
                         name, name);
        return;
    }
    // Not blocking on a FIFO with no writer: only a regular file is a script.
    const int fd = open(script_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    const char *why = fd < 0 || fstat(fd, &st) != 0 ? std::strerror(errno) : not_regular(st);
    if (!why) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        script_in = fdopen(fd, "r");
        if (!script_in) why = std::strerror(errno);
    }
    if (why) {
        std::fprintf(stderr, "%s: %s: %s\n", name, cli_shown(script_name, 0).c_str(), why);
        std::exit(2);
    }
}

[[gnu::used, gnu::section(".init_array")]] void (*take)(int, char **, char **) = take_command_line;

// A command where it is in the script.
struct Command : ScriptCommand {
    size_t line;
};

std::vector<Command> script;
// The script's clock: what CLOCK_ReadMs reads in this pass.
u32 clock_ms;
size_t next_command;
// The runner's own work (reading the script, which a person may be typing,
// and running its commands) is no time of the program's: the watchdog waits
// for it, and never ends the run in the middle of it (a picture half written).
std::mutex runner_work;
// The script line the run waits at; 0 past the last.
std::atomic<size_t> waiting_at{0};
long passes_left; // before the next command runs

// Pictures are named relative to this folder: the script file's, ending in
// '/', or "" (the current one) for standard input.
std::string script_folder;

// HWTEST_UPDATE=1: goldens are written from the screen, not compared.
bool updating;

// One line for each `expect` that failed, reported when the program ends.
std::vector<std::string> failures;

// However the program ends (PWR_Shutdown, or a firmware returning from
// main), a failed `expect` is told and fails the run.
void report_failures() {
    if (failures.empty()) return;
    for (const std::string &f : failures)
        std::fprintf(stderr, "%s: %s\n", name, f.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

void failed(const std::string &message) {
    if (failures.empty()) std::atexit(report_failures);
    failures.push_back(message);
}

[[noreturn]] void script_error(size_t line, const std::string &what) {
    std::fprintf(stderr, "%s: script line %zu: %s\n", name, line, what.c_str());
    std::exit(2);
}

// One line's command onto the script (none for a blank line or a comment).
void parse(size_t line, const std::string &text) {
    std::optional<ScriptCommand> c;
    const std::string wrong = script_parse(text, c);
    if (!wrong.empty()) script_error(line, wrong);
    if (c) script.push_back({*c, line});
}

constexpr size_t kMostScript = size_t(64) << 20;

// Once, before the program first draws or reads the power switch.
void read_script() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::lock_guard<std::mutex> work(runner_work);
    std::FILE *in = script_in ? script_in : stdin;
    std::string text;
    size_t line = 1, size = 0;
    errno = 0;
    for (int c; (c = std::getc(in)) != EOF;) {
        // Standard input may never end: stop before it fills the memory.
        if (++size > kMostScript) {
            std::fprintf(stderr, "%s: the script is larger than %zu MiB\n", name,
                         kMostScript >> 20);
            std::exit(2);
        }
        // A NUL would end a word or a file name early in the C calls.
        if (c == '\0') script_error(line, "a NUL byte in the line");
        if (c != '\n') {
            text += char(c);
            // A byte order mark some editors put at the start is no command.
            if (line == 1 && text == "\xEF\xBB\xBF") text.clear();
            continue;
        }
        parse(line++, text);
        text.clear();
    }
    if (std::ferror(in)) {
        std::fprintf(stderr, "%s: script line %zu: cannot read: %s\n", name, line,
                     errno ? std::strerror(errno) : "read error");
        std::exit(2);
    }
    parse(line, text);
    if (script_in) std::fclose(script_in);
    if (script_name) {
        const char *slash = std::strrchr(script_name, '/');
        if (slash) script_folder.assign(script_name, size_t(slash - script_name + 1));
    }
    script_in = nullptr;
    // The clock the script starts with, before the program's first pass.
    while (next_command < script.size() && script[next_command].op == Op::Clock)
        clock_ms = script[next_command++].input->ms;
    if (next_command < script.size()) waiting_at = script[next_command].line;
}

std::string in_folder(const std::string &file) {
    return file[0] == '/' ? file : script_folder + file;
}

// A picture that cannot be written stops the run: its file and the reason.
void write_or_stop(const std::string &path, bool ok) {
    if (ok) return;
    const char *why = errno ? std::strerror(errno) : "cannot write the picture";
    std::fprintf(stderr, "%s: %s: %s\n", name, cli_shown(path, 0).c_str(), why);
    std::exit(1);
}

// A FIFO, a device or a folder in a picture's place is no picture: it
// would block, or be replaced.
const char *not_picture(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? not_regular(st) : nullptr;
}

void shot(const std::string &file) {
    const std::string path = in_folder(file);
    if (const char *why = not_picture(path)) {
        std::fprintf(stderr, "%s: %s: %s\n", name, cli_shown(path, 0).c_str(), why);
        std::exit(1);
    }
    errno = 0;
    write_or_stop(path, rec::write_png(path));
}

// The golden picture at path into `golden`; empty, or why it cannot be used.
std::string read_golden(const std::string &path, pic::Picture &golden) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        return std::string("cannot read it: ") + std::strerror(why) +
               (why == ENOENT ? " (HWTEST_UPDATE=1 writes it from the screen)" : "");
    }
    struct stat st;
    const char *why = fstat(fd, &st) != 0 ? std::strerror(errno) : not_regular(st);
    std::FILE *f = why ? nullptr : fdopen(fd, "rb");
    if (!f) {
        if (!why) why = std::strerror(errno);
        close(fd);
        return std::string("cannot read it: ") + why;
    }
    int w = 0, h = 0;
    const pic::Read r = pic::read(f, golden, &w, &h);
    std::fclose(f);
    if (r == pic::Read::OtherSize)
        return "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", not " +
               std::to_string(rec::kWidth) + " x " + std::to_string(rec::kHeight);
    if (r != pic::Read::Ok) return "not a PNG picture";
    return "";
}

std::string rgb_text(pic::Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// NAME.got.png or NAME.diff.png beside NAME.png.
std::string beside(const std::string &path, const char *what) {
    const size_t dot = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0
                           ? path.size() - 4
                           : path.size();
    return path.substr(0, dot) + what;
}

// An earlier failure's pictures would speak of a screen that is gone.
void remove_difference(const std::string &path) {
    std::remove(beside(path, ".got.png").c_str());
    std::remove(beside(path, ".diff.png").c_str());
}

// NAME.got.png and NAME.diff.png beside NAME.png: the screen, and the
// differing pixels bright over a dimmed golden.
void write_difference(const std::string &path, const std::string &as_named,
                      const pic::Picture &golden, const pic::Picture &shown, std::string &message) {
    const std::string got = beside(path, ".got.png"), diff = beside(path, ".diff.png");
    bool both = true;
    for (const std::string &file : {got, diff}) {
        errno = 0;
        const bool ok = pic::save(file, file == got ? shown : pic::difference(shown, golden));
        if (!ok)
            message += "; cannot write " + cli_shown(file, 0) + ": " +
                       (errno ? std::strerror(errno) : "cannot write the picture");
        both = both && ok;
    }
    // What to look at, and the way to accept the change.
    if (both)
        message += "; the screen is in " + cli_shown(beside(as_named, ".got.png"), 0) +
                   ", the differing pixels in " + cli_shown(beside(as_named, ".diff.png"), 0);
    message += "; HWTEST_UPDATE=1 accepts the screen as the new golden";
}

// A golden file in this run, however the script spells it: its device and
// inode once it exists, and its full name with no `.`, `..` or links.
std::vector<std::string> golden_keys(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code e;
    fs::path full = fs::weakly_canonical(fs::absolute(path, e), e);
    if (e) full = fs::absolute(path, e).lexically_normal();
    std::vector<std::string> keys = {"name " + full.string()};
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        keys.push_back("file " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino));
    return keys;
}

bool any_of_keys(const std::set<std::string> &in, const std::vector<std::string> &keys) {
    for (const std::string &k : keys)
        if (in.count(k)) return true;
    return false;
}

// While updating: the screen each golden was expected of in this run,
// held or written, and the line that expected it.
struct Expected {
    size_t line;
    std::string file;
    pic::Picture screen;
};
std::vector<Expected> expected;
std::map<std::string, size_t> expected_at; // by golden_keys

// Goldens an expect failed in this run: their got and diff pictures stay.
std::set<std::string> failed_goldens;

void expect(const Command &c) {
    const std::string path = in_folder(c.file);
    // The screen as the window would show it (untouched pixels black).
    const pic::Picture shown = rec::canvas_picture();
    static pic::Picture golden;
    std::vector<std::string> keys = golden_keys(path);
    std::string message =
        "script line " + std::to_string(c.line) + ": expect " + cli_shown(c.file, 0) + ": ";
    // One golden for two screens cannot pass: say so rather than keep the last.
    if (updating)
        for (const std::string &k : keys) {
            const auto at = expected_at.find(k);
            if (at == expected_at.end()) continue;
            const Expected &before = expected[at->second];
            if (before.screen.px == shown.px) break;
            failed_goldens.insert(keys.begin(), keys.end());
            failed(message + "script line " + std::to_string(before.line) +
                   " expected the same file (" + cli_shown(before.file, 0) +
                   ") of another screen; one golden cannot hold both");
            return;
        }
    const std::string unusable = read_golden(path, golden);
    const pic::Difference differ =
        unusable.empty() ? pic::compare(shown, golden) : pic::Difference{};
    const bool held = unusable.empty() && differ.count == 0;
    // A FIFO, device or folder in its place is never written over.
    const bool writes = updating && !held && !not_picture(path);
    if (writes) {
        errno = 0;
        write_or_stop(path, rec::write_png(path));
        std::fprintf(stderr, "%s: wrote %s\n", name, cli_shown(path, 0).c_str());
        keys = golden_keys(path); // written, it has an inode (a new one if replaced)
    }
    if (held || writes) {
        if (!any_of_keys(failed_goldens, keys)) remove_difference(path);
        if (updating) {
            expected.push_back({c.line, c.file, shown});
            for (const std::string &k : keys)
                expected_at.emplace(k, expected.size() - 1);
        }
        return;
    }
    failed_goldens.insert(keys.begin(), keys.end());
    if (!unusable.empty()) {
        failed(message + unusable);
        return;
    }
    const int x = differ.x, y = differ.y;
    message += std::to_string(differ.count) +
               (differ.count == 1 ? " pixel differs" : " pixels differ") + ", first at (" +
               std::to_string(x) + ", " + std::to_string(y) + "): wanted " +
               rgb_text(golden.at(x, y)) + ", got " + rgb_text(shown.at(x, y));
    write_difference(path, c.file, golden, shown, message);
    failed(message);
}

// The let-go of a stroke whose up is still to come.
std::optional<Input> stroke_up;

// Runs one command; true when it lets passes run before the next.
bool run(const Command &c) {
    switch (c.op) {
    case Op::Passes: passes_left = c.passes; return c.passes > 0;
    case Op::Wait:
        passes_left = (c.ms + kScriptClockStepMs - 1) / kScriptClockStepMs;
        return c.ms > 0;
    case Op::Clock: clock_ms = c.input->ms; break;
    // A stroke: down, one pass (or the passes of MS milliseconds), up, one
    // pass, so that two strokes are two presses.
    case Op::Key:
    case Op::Hold:
        input_take(*c.input);
        stroke_up = input_let_go(*c.input);
        passes_left =
            c.op == Op::Key
                ? 1
                : std::max(1L, (c.ms + long(kScriptClockStepMs) - 1) / long(kScriptClockStepMs));
        return true;
    case Op::Shot: shot(c.file); break;
    case Op::Expect: expect(c); break;
    case Op::Off: next_command = script.size(); break;
    default:
        if (c.input) input_take(*c.input);
        break;
    }
    return false;
}

// ---- The watchdog ----
//
// A program that makes no pass (a loop that reads nothing) would hold a
// script run for ever: after this long without one, the run stops.
long watchdog_seconds = 10;
std::atomic<u32> passes_seen{0};

void watch() {
    using Clock = std::chrono::steady_clock;
    u32 last = passes_seen.load();
    Clock::time_point since = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Held from here to the end: the runner does none of its work while
        // the watchdog looks, or ends the run.
        const std::unique_lock<std::mutex> work(runner_work, std::try_to_lock);
        const u32 now = passes_seen.load();
        if (now != last || !work.owns_lock()) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::seconds(watchdog_seconds)) {
            const size_t line = waiting_at.load();
            const std::string where = line ? "waiting at script line " + std::to_string(line)
                                           : std::string("after the script's last line");
            std::fprintf(stderr,
                         "%s: the program made no loop pass for %ld s (it reads no device, "
                         "clock or power switch), %s; HWTEST_WATCHDOG=SECONDS sets another "
                         "limit (0: none)\n",
                         name, watchdog_seconds, where.c_str());
            // The expects that failed before, as any end of the run tells them.
            report_failures();
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
}

// HWTEST_WATCHDOG: whole seconds, 0 for none; anything else stops the run.
void start_watchdog() {
    watchdog_seconds = env_watchdog_seconds(name, watchdog_seconds);
    if (watchdog_seconds > 0) std::thread(watch).detach();
}

// Every command left, against the screen as it is: the program makes no
// more passes, so each one counts as done.
[[noreturn]] void run_to_the_end() {
    read_script();
    std::unique_lock<std::mutex> work(runner_work);
    if (stroke_up) input_take(*stroke_up);
    while (next_command < script.size()) {
        const Command &c = script[next_command++];
        waiting_at = c.line;
        if (c.op == Op::Key || c.op == Op::Hold) {
            input_take(*c.input);
            input_take(input_let_go(*c.input));
        } else if (c.op != Op::Passes && c.op != Op::Wait) {
            run(c);
        }
    }
    input_pass();
    work.unlock();
    PWR_Shutdown();
}

// The display calls land on the recording canvas once the display is up.
bool started;

} // namespace

// The script is read here, before the screen is first drawn: a bad one
// stops the program before it has done anything.
void LCD_Init(void) {
    const char *update = env_value("HWTEST_UPDATE");
    if (update && std::strcmp(update, "0") != 0) {
        if (std::strcmp(update, "1") != 0) {
            std::fprintf(stderr, "%s: HWTEST_UPDATE must be 1 (or 0, or unset), got '%s'\n", name,
                         update);
            std::exit(2);
        }
        updating = true;
    }
    read_script();
    panel_reset();
    rec::keep_log(false);
    rec::reset();
    started = true;
}

namespace {

// The commands due at this pass end, their inputs into the funnel.
void run_due() {
    if (panel_power_off()) return;
    if (passes_left > 0 && --passes_left > 0) return;
    if (stroke_up) {
        input_take(*stroke_up);
        stroke_up.reset();
        passes_left = 1;
        return;
    }
    const std::lock_guard<std::mutex> work(runner_work);
    while (next_command < script.size()) {
        const Command &c = script[next_command++];
        waiting_at.store(c.line, std::memory_order_relaxed);
        if (run(c)) return;
    }
    waiting_at.store(0, std::memory_order_relaxed);
    input_take(Input::power_off());
}

} // namespace

void target_pass(void) {
    read_script();
    passes_seen.store(panel_passes(), std::memory_order_relaxed);
    clock_ms += kScriptClockStepMs;
    run_due();
    input_pass();
}

// A read before LCD_Init (a power-up wait) reads the script's clock too.
u32 target_clock_ms(void) {
    read_script();
    return clock_ms;
}

void target_hang(void) { run_to_the_end(); }

void PWR_Shutdown(void) { std::exit(0); }

// ---- Display controller: the recording canvas ----

void LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1) {
    if (!started) panel_before_init(name, "LCD_SetDrawArea");
    rec::set_draw_area(x0, y0, x1, y1);
}
void LCD_DrawStart(void) {
    if (!started) panel_before_init(name, "LCD_DrawStart");
    rec::draw_start();
}
void LCD_DrawPixel(unsigned int color) {
    if (!started) panel_before_init(name, "LCD_DrawPixel");
    rec::draw_pixel(color);
}
void LCD_DrawStop(void) {
    if (!started) panel_before_init(name, "LCD_DrawStop");
    rec::draw_stop();
}
void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color) {
    if (!started) panel_before_init(name, "LCD_DrawPixelXY");
    rec::draw_pixel_xy(x, y, color);
}
