// The window's session: its pictures, and the funnel's inputs written as a
// script (recorder.cpp) into the file HWTEST_RECORD names.
#include "target/transmitter/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "target/transmitter/command_line.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/input.h"
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/picture.h"
#include "target/transmitter/recorder.h"
#include "target/transmitter/script.h"

using namespace vextu;

namespace {

bool looked;              // HWTEST_RECORD has been looked at
bool recording;           // HWTEST_RECORD named a file
int out = -1;             // the recording, until a line could not be written
off_t whole;              // its size up to its last whole line
long lines;               // whole lines in it
bool lost;                // a line could not be written: the run fails
std::string path, folder; // its name, and the folder its pictures go to
std::string *kept;        // a copy behind the window's: its lines, kept here

bool write_whole(const std::string &text, int &why) {
    size_t done = 0;
    why = 0;
    while (done < text.size() && !why) {
        const ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n == 0 || errno != EINTR)
            why = n == 0 ? ENOSPC : errno;
    }
    whole += off_t(done);
    return !why;
}

// A line of the script, out at once: a program killed after it leaves a
// script that replays up to its last input. A line that cannot be written
// whole ends the recording at the line before: a script with a line left
// out would replay as another session.
void line(const std::string &text) {
    if (out < 0) return;
    if (kept) {
        kept->append(text);
        return;
    }
    const off_t was = whole;
    int why = 0;
    if (write_whole(text, why)) {
        ++lines;
        return;
    }
    whole = was;
    const bool cut = ftruncate(out, whole) != 0;
    close(out);
    out = -1;
    lost = true;
    std::fprintf(stderr, "%s: the recording %s stops after its line %ld: %s%s\n", options_program(),
                 path.c_str(), lines, std::strerror(why),
                 cut ? " (and the part of the next line written stays)" : "");
}

// A flash file's image as the program started, beside the recording
// (NAME.flash.bin for NAME.txt), and the line that starts the replay's
// flash so: the replay starts from what the window's program found.
void record_flash() {
    const std::string *image = flash_file_at_start();
    if (!image) return;
    const std::string base = path.substr(folder.size());
    const size_t dot = base.rfind('.');
    const std::string copy =
        folder + (dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + ".flash.bin";
    errno = 0;
    if (!pic::save_whole(copy, [image](std::FILE *f) {
            return image->empty() ||
                   std::fwrite(image->data(), 1, image->size(), f) == image->size();
        })) {
        std::fprintf(stderr, "%s: cannot write the flash's copy %s: %s\n", options_program(),
                     copy.c_str(), errno ? std::strerror(errno) : "write error");
        std::exit(2);
    }
    ScriptCommand flash{Op::Flash};
    flash.file = copy.substr(folder.size());
    recorder_line(flash);
}

// The recording opens at the program's first pass end or clock read, or at
// LCD_Init, whichever comes first: a power-up wait before LCD_Init is part
// of the session.
void open_recording() {
    if (looked) return;
    looked = true;
    const char *file = options_record();
    if (!file) return;
    path = file;
    // Only a regular file keeps a script: a device or a FIFO would lose it
    // (or block), and F12 would put pictures beside it.
    struct stat st;
    const char *why = stat(file, &st) == 0 ? not_regular(st) : nullptr;
    if (!why) out = open(file, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (!why && (out < 0 || fstat(out, &st) != 0)) why = std::strerror(errno);
    if (!why) why = not_regular(st);
    if (!why && ftruncate(out, 0) != 0) why = std::strerror(errno);
    if (why) {
        std::fprintf(stderr, "%s: cannot create the recording %s: %s\n", options_program(), file,
                     why);
        std::exit(2);
    }
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
    recording = true;
    recorder_start(line);
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    // A comment line, whatever bytes the program's name holds.
    const std::string shown = cli_shown(options_program(), 0);
    recorder_text("# recorded by " + cli_version(shown.c_str()) + " on " + when +
                  "; replay with the headless build of " + shown + "\n");
    record_flash();
}

// The screen to the first free <name>-<N>.png in the folder ("" or ending
// in '/'); the file's name, or empty when it could not be written.
std::string save_picture(const pic::Picture &screen, const std::string &in) {
    std::string file;
    const auto numbered = [&in](int n) {
        return in + options_program() + "-" + std::to_string(n) + ".png";
    };
    if (!pic::save_new(file, numbered, screen)) {
        const int why = errno;
        std::fprintf(stderr, "%s: cannot write %s: %s\n", options_program(), file.c_str(),
                     why ? std::strerror(why) : "the picture could not be encoded");
        return "";
    }
    // Standard output is the serial line's.
    std::fprintf(stderr, "%s\n", file.c_str());
    return file;
}

// The program read the clock: the recording carries what it read where the
// runner's clock (a step a pass) would read otherwise.
void clock_read(u32 now) {
    open_recording();
    // The recording may well be descriptor 0, with standard input closed.
    if (out >= 0) recorder_clock(now);
}

// ---- Watching the funnel ----

// A played script's expects checked at the pass end now running, for
// its lines.
std::vector<ScriptCommand> expects;

void pass_ended() {
    open_recording();
    if (!recording) return;
    recorder_pass();
    for (const ScriptCommand &c : expects)
        recorder_expect(c.file, c.picture);
    expects.clear();
}

// An input as it reached the controls, in the runner's words; F12's picture
// is saved here.
void input_seen(const Input &in) {
    if (in.kind == InputKind::Clock) return clock_read(in.ms);
    if (recording) recorder_input(in);
    if (in.kind != InputKind::Picture || !in.screen) return;
    const std::string file = save_picture(*in.screen, recording ? folder : "");
    if (recording && !file.empty()) recorder_expect(file.substr(folder.size()));
}

const InputWatcher watcher = {pass_ended, input_seen};

} // namespace

void session_start() { input_watch(&watcher); }

void session_open() {
    session_start();
    open_recording();
}

bool session_recording() { return recording; }

void session_keep() {
    if (out < 0 || kept) return;
    kept = new std::string;
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char bytes[65536];
    for (off_t at = 0; in >= 0 && at < whole;) {
        const ssize_t n = pread(in, bytes, size_t(std::min<off_t>(whole - at, sizeof bytes)), at);
        if (n <= 0) break;
        kept->append(bytes, size_t(n));
        at += n;
    }
    if (in >= 0) close(in);
}

void session_write_again() {
    if (!kept) return;
    std::string text;
    text.swap(*kept);
    delete kept;
    kept = nullptr;
    whole = 0;
    lines = 0;
    if (ftruncate(out, 0) != 0 || lseek(out, 0, SEEK_SET) != 0) return line(text);
    for (size_t at = 0, end; at < text.size(); at = end) {
        end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        line(text.substr(at, end - at));
        if (out < 0) return;
    }
}

bool session_failed() { return lost; }

void session_expect(const std::string &picture, const ScriptPicture &part) {
    if (!recording) return;
    namespace fs = std::filesystem;
    std::error_code e;
    const fs::path golden = fs::weakly_canonical(fs::absolute(picture, e), e);
    const fs::path here = fs::weakly_canonical(fs::absolute(folder.empty() ? "." : folder, e), e);
    ScriptCommand c{Op::Expect};
    c.file = golden.lexically_proximate(here).string();
    c.picture = part;
    c.picture.waits = false;
    c.picture.within = 0;
    expects.push_back(c);
}
