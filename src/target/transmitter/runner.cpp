// A script file on a host: read, its pictures written and compared, its
// screens reported; its commands run by the scheduler (schedule.cpp).
#include "target/transmitter/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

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
    if (c) schedule_add(*c, line);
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

void shot(const ScheduledCommand &c) {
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

// The expect of command c, on the screen as it is: the session's picture
// too, when one is recorded.
bool expect(const ScheduledCommand &c, u32 shown_ms) {
    const std::string path = in_folder(c.file);
    session_expect(path, c.picture);
    return golden_expect(c.line, path, c.file, screen(), area_of(c.picture),
                         {controls_passes(), shown_ms});
}

// The screen as the window would show it (untouched pixels black) against
// the command's golden.
bool holds(const ScheduledCommand &c) {
    return golden_holds(in_folder(c.file), area_of(c.picture), screen());
}

bool expect_flash(const ScheduledCommand &c) {
    return golden_expect_flash(c.line, in_folder(c.file), c.file, flash_bytes());
}

// A flash image at the top laid over the flash.
std::string flash(const ScheduledCommand &c) {
    std::string image;
    const std::string why = flash_image_read(in_folder(c.file), image);
    if (!why.empty()) return "flash " + cli_shown(c.file, 0) + ": " + why;
    flash_image_load(image);
    return std::string();
}

// expect and expect-flash have told their report; the others tell it here.
void failed(size_t, const std::string &, const std::string &message) {
    if (!message.empty()) golden_failed(message);
}

// What the firmware sends goes to standard output, and to wait-serial.
void sent_on_serial(const u8 *data, u32 length) {
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
    schedule_sent(data, length);
}

ScheduleHooks hooks(bool end_powers_off) {
    ScheduleHooks h{};
    h.end_powers_off = end_powers_off;
    h.shot = shot;
    h.holds = holds;
    h.expect = expect;
    h.expect_flash = expect_flash;
    h.flash = flash;
    h.failed = failed;
    h.work = &watchdog_runner_work();
    h.most_sent = size_t(32) << 20;
    return h;
}

} // namespace

void runner_open(const char *file) {
    // A script's flash image is in place before the firmware first looks;
    // what it sends is watched for wait-serial.
    schedule_start(hooks(true));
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

void runner_start(const RunnerDisplay &display) {
    shown_by = display;
    schedule_start(hooks(display.end_powers_off));
}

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
    if (script_in) std::fclose(script_in);
    if (script_name) {
        const char *slash = std::strrchr(script_name, '/');
        if (slash) script_folder.assign(script_name, size_t(slash - script_name + 1));
    }
    script_in = nullptr;
    size_t wrong = 0;
    const std::string why = schedule_ready(text.empty() ? line - 1 : line, &wrong);
    if (!why.empty()) script_error(wrong, why);
}

void runner_pass() {
    runner_read();
    if (report_wanted()) report_screen(controls_passes(), schedule_clock(), screen());
    schedule_pass();
}

u32 runner_clock() {
    runner_read();
    return schedule_clock();
}

void runner_to_the_end() {
    runner_read();
    schedule_to_the_end();
}

void runner_off() {
    // A screen still awaited is compared as it is: the program ends.
    schedule_finish();
    golden_ending(0);
}

std::string runner_where() { return schedule_where(); }

const char *runner_script_name() { return script_name ? script_name : "-"; }
