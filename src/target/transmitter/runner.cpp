// The script's commands at the pass ends, on the script's clock.
#include "target/transmitter/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "target.h"
#include "target/transmitter/command_line.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/goldens.h"
#include "target/transmitter/input.h"
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/report.h"
#include "target/transmitter/session.h"
#include "target/transmitter/watchdog.h"

using namespace vextu;

namespace {

// Set before main, so only constant-initialised state here.
const char *script_name = nullptr; // nullptr: standard input
std::FILE *script_in = nullptr;
RunnerDisplay shown_by = {nullptr, true};

const char *name() { return options_program(); }

// A command where it is in the script.
struct Command : ScriptCommand {
    size_t line;
};

std::vector<Command> script;
size_t script_lines;
// The script's clock: what CLOCK_ReadMs reads in this pass.
u32 clock_ms;
size_t next_command;
// The script line the run waits at; 0 past the last.
std::atomic<size_t> waiting_at{0};
long passes_left; // before the next command runs
bool ended;       // past the last command, or at `off`
size_t failures;
std::string failed_picture;
size_t failed_line;

// Pictures are named relative to this folder: the script file's, ending in
// '/', or "" (the current one) for standard input.
std::string script_folder;

[[noreturn]] void script_error(size_t line, const std::string &what) {
    std::fprintf(stderr, "%s: script line %zu: %s\n", name(), line, what.c_str());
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

std::string in_folder(const std::string &file) {
    return file[0] == '/' ? file : script_folder + file;
}

// A picture that cannot be written stops the run: its file and the reason.
void write_or_stop(const std::string &path, bool ok) {
    if (ok) return;
    const char *why = errno ? std::strerror(errno) : "cannot write the picture";
    std::fprintf(stderr, "%s: %s: %s\n", name(), cli_shown(path, 0).c_str(), why);
    std::exit(1);
}

// A FIFO, a device or a folder in a picture's place is no picture: it
// would block, or be replaced.
const char *not_picture(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? not_regular(st) : nullptr;
}

pic::Area area_of(const ScriptPicture &p) { return {int(p.x), int(p.y), int(p.w), int(p.h)}; }

const pic::Picture &screen() { return shown_by.screen(); }

void shot(const Command &c) {
    const std::string path = in_folder(c.file);
    if (const char *why = not_picture(path)) {
        std::fprintf(stderr, "%s: %s: %s\n", name(), cli_shown(path, 0).c_str(), why);
        golden_ending(1);
        std::exit(1);
    }
    errno = 0;
    const bool ok = pic::save_image(path, pic::crop(screen(), area_of(c.picture)));
    if (!ok) golden_ending(1);
    write_or_stop(path, ok);
}

// The script time the screen was drawn at: what the last pass read.
u32 shown_ms;
// The program makes no more passes (it hangs): nothing is awaited.
bool no_more_passes;
// An `expect ... within MS` waiting for its screen, and the time it began.
const Command *awaiting;
u32 awaited_from;

// A check of line c failed: what it checked, as the script names it.
void count_failure(const Command &c, const std::string &what) {
    ++failures;
    failed_picture = what;
    failed_line = c.line;
}

// The expect of command c, on the screen as it is.
void check(const Command &c, const std::string &path, const pic::Picture &shown) {
    session_expect(path, c.picture);
    if (golden_expect(c.line, path, c.file, shown, area_of(c.picture),
                      {controls_passes(), shown_ms}))
        return;
    count_failure(c, c.file);
}

// The screen as the window would show it (untouched pixels black) against
// the command's golden; true when it waits for the screen.
bool expect(const Command &c) {
    const pic::Picture &shown = screen();
    const std::string path = in_folder(c.file);
    const pic::Area in = area_of(c.picture);
    if (c.picture.waits && c.picture.within > 0 && !no_more_passes &&
        !golden_holds(path, in, shown)) {
        awaiting = &c;
        awaited_from = shown_ms;
        return true;
    }
    check(c, path, shown);
    return false;
}

// The awaited expect after a pass: true when it is done, matched or out of
// time (then it fails as expect fails, on the last screen).
bool await_done() {
    const std::lock_guard<std::mutex> work(watchdog_runner_work());
    const Command &c = *awaiting;
    const pic::Picture &shown = screen();
    const std::string path = in_folder(c.file);
    const pic::Area in = area_of(c.picture);
    if (!no_more_passes && u32(shown_ms - awaited_from) < u32(c.picture.within) &&
        !golden_holds(path, in, shown))
        return false;
    check(c, path, shown);
    awaiting = nullptr;
    return true;
}

// The buzzer's tone now against the one the script wants; the run goes on.
void expect_tone(const Command &c) {
    const u16 hz = buzzer_tone().hz;
    if (hz == c.hz) return;
    const auto sound = [](long of) {
        return of ? std::to_string(of) + " Hz" : std::string("silence");
    };
    golden_failed("script line " + std::to_string(c.line) + ": expect-tone " +
                  std::to_string(c.hz) + ": wanted " + sound(c.hz) +
                  (hz ? ", the buzzer sounds " + sound(hz) : ", the buzzer is silent"));
    count_failure(c, "expect-tone " + std::to_string(c.hz));
}

void expect_flash(const Command &c) {
    if (!golden_expect_flash(c.line, in_folder(c.file), c.file, flash_bytes()))
        count_failure(c, c.file);
}

// ---- The serial line ----

// What the firmware has sent, from what the last wait-serial matched on
// (`matched` bytes in); past kMostSent only the newest half of it is kept,
// so that a chatty firmware does not fill the memory.
std::string sent;
size_t matched;
constexpr size_t kMostSent = size_t(32) << 20;

// A wait-serial waiting for its text, and the time it began.
const Command *awaiting_serial;
u32 serial_from;

void sent_on_serial(const u8 *data, u32 length) {
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
    sent.append(reinterpret_cast<const char *>(data), length);
    if (sent.size() <= kMostSent) return;
    const size_t cut = sent.size() - kMostSent / 2;
    sent.erase(0, cut);
    matched = matched > cut ? matched - cut : 0;
}

// The command's text sent since the last match: then the next match
// starts after it.
bool serial_matches(const Command &c) {
    const size_t at = sent.find(c.text, matched);
    if (at == std::string::npos) return false;
    matched = at + c.text.size();
    return true;
}

void serial_failed(const Command &c) {
    const size_t tail = std::min<size_t>(sent.size(), 80);
    golden_failed(
        "script line " + std::to_string(c.line) + ": wait-serial \"" + script_escaped(c.text) +
        "\": not sent within " + std::to_string(c.ms) + " ms; " +
        (tail ? "the last bytes sent: \"" + script_escaped(sent.substr(sent.size() - tail)) + "\""
              : std::string("nothing was sent")));
    count_failure(c, "wait-serial \"" + script_escaped(c.text) + "\"");
}

// wait-serial: true when it waits for its text.
bool wait_serial(const Command &c) {
    if (serial_matches(c)) return false;
    if (c.ms > 0 && !no_more_passes) {
        awaiting_serial = &c;
        serial_from = shown_ms;
        return true;
    }
    serial_failed(c);
    return false;
}

// The awaited text after a pass: true when it is done, sent or out of time.
bool serial_wait_done() {
    const Command &c = *awaiting_serial;
    if (serial_matches(c)) {
        awaiting_serial = nullptr;
        return true;
    }
    if (!no_more_passes && u32(shown_ms - serial_from) < u32(c.ms)) return false;
    serial_failed(c);
    awaiting_serial = nullptr;
    return true;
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
    case Op::Shot: shot(c); break;
    case Op::Expect: return expect(c);
    case Op::ExpectTone: expect_tone(c); break;
    case Op::WaitSerial: return wait_serial(c);
    case Op::ExpectFlash: expect_flash(c); break;
    case Op::Flash: break; // at the top, before the program started
    case Op::Off: next_command = script.size(); break;
    default:
        if (c.input) input_take(*c.input);
        break;
    }
    return false;
}

// The script has run out: the power goes off, or the play ends.
void the_end() {
    waiting_at.store(0, std::memory_order_relaxed);
    ended = true;
    if (shown_by.end_powers_off) input_take(Input::power_off());
}

// The commands due at this pass end, their inputs into the funnel.
void run_due() {
    if (controls_power_off() || ended) return;
    if (awaiting && !await_done()) return;
    if (awaiting_serial && !serial_wait_done()) return;
    if (passes_left > 0 && --passes_left > 0) return;
    if (stroke_up) {
        input_take(*stroke_up);
        stroke_up.reset();
        passes_left = 1;
        return;
    }
    const std::lock_guard<std::mutex> work(watchdog_runner_work());
    while (next_command < script.size()) {
        const Command &c = script[next_command++];
        waiting_at.store(c.line, std::memory_order_relaxed);
        if (run(c)) return;
    }
    the_end();
}

} // namespace

void runner_open(const char *file) {
    // A script's flash image is in place before the firmware first looks;
    // what it sends is watched for wait-serial.
    flash_first_call(runner_read);
    serial_output(sent_on_serial);
    script_name = file && std::strcmp(file, "-") != 0 ? file : nullptr;
    if (!script_name) {
        if (isatty(0))
            std::fprintf(stderr,
                         "%s: reading a script from the terminal; end it with Ctrl-D "
                         "(%s --help lists the commands)\n",
                         name(), name());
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
        std::fprintf(stderr, "%s: %s: %s\n", name(), cli_shown(script_name, 0).c_str(), why);
        std::exit(2);
    }
}

void runner_start(const RunnerDisplay &display) { shown_by = display; }

void runner_read() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::lock_guard<std::mutex> work(watchdog_runner_work());
    std::FILE *in = script_in ? script_in : stdin;
    std::string text;
    size_t line = 1, size = 0;
    errno = 0;
    for (int c; (c = std::getc(in)) != EOF;) {
        // Standard input may never end: stop before it fills the memory.
        if (++size > kMostScript) {
            std::fprintf(stderr, "%s: the script is larger than %zu MiB\n", name(),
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
        std::fprintf(stderr, "%s: script line %zu: cannot read: %s\n", name(), line,
                     errno ? std::strerror(errno) : "read error");
        std::exit(2);
    }
    parse(line, text);
    script_lines = text.empty() ? line - 1 : line;
    if (script_in) std::fclose(script_in);
    if (script_name) {
        const char *slash = std::strrchr(script_name, '/');
        if (slash) script_folder.assign(script_name, size_t(slash - script_name + 1));
    }
    script_in = nullptr;
    // The clock and the flash the script starts with, before the
    // program's first pass; a flash image later would come too late.
    for (; next_command < script.size(); ++next_command) {
        const Command &c = script[next_command];
        if (c.op == Op::Clock) {
            clock_ms = c.input->ms;
        } else if (c.op == Op::Flash) {
            std::string image;
            const std::string why = flash_image_read(in_folder(c.file), image);
            if (!why.empty()) script_error(c.line, "flash " + cli_shown(c.file, 0) + ": " + why);
            flash_image_load(image);
        } else {
            break;
        }
    }
    for (size_t i = next_command; i < script.size(); ++i)
        if (script[i].op == Op::Flash)
            script_error(script[i].line,
                         "flash: only at the script's top, before any pass (among its clock "
                         "lines)");
    if (next_command < script.size()) waiting_at = script[next_command].line;
}

void runner_pass() {
    runner_read();
    shown_ms = clock_ms;
    clock_ms += kScriptClockStepMs;
    if (report_wanted()) report_screen(controls_passes(), shown_ms, screen());
    run_due();
}

u32 runner_clock() {
    runner_read();
    return clock_ms;
}

void runner_to_the_end() {
    runner_read();
    no_more_passes = true;
    if (awaiting) await_done();
    if (awaiting_serial) serial_wait_done();
    std::unique_lock<std::mutex> work(watchdog_runner_work());
    if (stroke_up) input_take(*stroke_up);
    stroke_up.reset();
    while (!ended && next_command < script.size()) {
        const Command &c = script[next_command++];
        waiting_at = c.line;
        if (c.op == Op::Key || c.op == Op::Hold) {
            input_take(*c.input);
            input_take(input_let_go(*c.input));
        } else if (c.op != Op::Passes && c.op != Op::Wait) {
            run(c);
        }
    }
    ended = true;
    waiting_at = 0;
    input_pass();
}

void runner_off() {
    // A screen still awaited is compared as it is: the program ends.
    no_more_passes = true;
    if (awaiting) await_done();
    if (awaiting_serial) serial_wait_done();
    golden_ending(0);
}

std::string runner_where() {
    const size_t line = waiting_at.load();
    return line ? "waiting at script line " + std::to_string(line)
                : std::string("after the script's last line");
}

size_t runner_line() {
    const size_t line = waiting_at.load(std::memory_order_relaxed);
    return line ? line : script_lines;
}

size_t runner_lines() { return script_lines; }

bool runner_ended() { return ended; }

size_t runner_failures() { return failures; }

const std::string &runner_failed_picture() { return failed_picture; }

size_t runner_failed_line() { return failed_line; }

const char *runner_script_name() { return script_name ? script_name : "-"; }
