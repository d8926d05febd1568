// The window's session, fed to the panel and written as a script.
#include "target/transmitter/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "target/transmitter/command_line.h"
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/panel.h"
#include "target/transmitter/script.h"

namespace {

// An input as the script's command for it; F12's picture is the expect
// of the file it is saved as.
struct Input {
    Op op;
    int a, b; // the key; X, Y; the position and the stick; the battery's reading
};

const char *name = "hwtest"; // the program's, for its messages
bool looked;                 // HWTEST_RECORD has been looked at
bool recording;              // HWTEST_RECORD named a file
int out = -1;                // the recording, until a line could not be written
off_t whole;                 // its size up to its last whole line
long lines;                  // whole lines in it
bool lost;                   // a line could not be written: the run fails
std::string path, folder;    // its name, and the folder its pictures go to
std::string (*shoot)(const std::string &);
std::vector<Input> waiting; // since the last read of the power switch
long reads;                 // pass ends so far
long last_input_read = 1;   // the pass end the script has come to
u32 runner_clock;           // what the runner's clock reads in this pass
bool past_top;              // a line came after the first pass end
u32 keys_down;              // the digit keys held, a bit each by their button

// A line of the script, out at once: a program killed after it leaves a
// script that replays up to its last input. A line that cannot be written
// whole ends the recording at the line before: a script with a line left
// out would replay as another session.
void line(const std::string &text) {
    if (out < 0) return;
    size_t done = 0;
    int why = 0;
    while (done < text.size() && !why) {
        const ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n == 0 || errno != EINTR)
            why = n == 0 ? ENOSPC : errno;
    }
    if (!why) {
        whole += off_t(done);
        ++lines;
        return;
    }
    const bool cut = ftruncate(out, whole) != 0;
    close(out);
    out = -1;
    lost = true;
    std::fprintf(stderr, "%s: the recording %s stops after its line %ld: %s%s\n", name,
                 path.c_str(), lines, std::strerror(why),
                 cut ? " (and the part of the next line written stays)" : "");
}

// A command, in the runner's words.
void line(const ScriptCommand &c) {
    past_top = past_top || reads > 0;
    line(script_line(c) + "\n");
}

// One input as the panel takes it.
void to_panel(const Input &in) {
    if (in.op == Op::Off) panel_turn_off();
    script_to_panel(in.op, in.a, in.b);
}

// The power key is the power switch's command (only a key: a touch at
// x 120 or a stick at 120 is no 'x').
bool turns_off(const Input &in) {
    const PanelKey *k = in.op == Op::Down ? panel_key(in.a) : nullptr;
    return in.op == Op::Off || (k && k->control == Control::Power);
}

// The same input in the runner's words; F12's picture is taken here.
void write(const Input &in) {
    if (in.op == Op::Expect) {
        const std::string file = shoot ? shoot(folder) : "";
        if (!file.empty()) line({Op::Expect, 0, 0, file.substr(folder.size())});
        return;
    }
    line({turns_off(in) ? Op::Off : in.op, in.a, in.b});
}

// Not recording, an input reaches the panel at once.
void take(Op op, int a = 0, int b = 0) {
    const Input in{op, a, b};
    if (recording)
        waiting.push_back(in);
    else
        to_panel(in);
}

// The script brought to the pass end just passed: the passes since the
// last line, in as many lines as the runner's largest count needs.
void catch_up() {
    for (long n = reads - last_input_read; n > 0; n -= kScriptMostPasses)
        line({Op::Passes, n < kScriptMostPasses ? n : kScriptMostPasses});
    if (reads > last_input_read) last_input_read = reads;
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
        std::fprintf(stderr, "%s: cannot create the recording %s: %s\n", name, file, why);
        std::exit(2);
    }
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
    recording = true;
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    // A comment line, whatever bytes the program's name holds.
    const std::string shown = cli_shown(name, 0);
    line("# recorded by " + cli_version(shown.c_str()) + " on " + when +
         "; replay with the headless build of " + shown + "\n");
    waiting.reserve(256);
}

} // namespace

void session_name(const char *program) {
    if (!looked) name = program;
}

void session_open(const char *program, std::string (*shoot_into)(const std::string &)) {
    shoot = shoot_into;
    session_name(program);
    open_recording();
}

bool session_recording() { return recording; }

bool session_failed() { return lost; }

void session_key_down(int key) {
    if (!panel_maps(key)) return;
    if (panel_button(key) >= 0) keys_down |= u32(1) << panel_button(key);
    take(Op::Down, key);
}
void session_key_up(int key) {
    // Only a button has anything to let go.
    const int b = panel_button(key);
    if (b < 0) return;
    keys_down &= ~(u32(1) << b);
    take(Op::Up, key);
}
void session_touch(int x, int y) { take(Op::Touch, x, y); }
void session_lift() { take(Op::Lift); }
void session_release_all() {
    for (int b = 0; b < 32; ++b)
        if (keys_down & u32(1) << b) take(Op::Up, panel_button_key(b));
    keys_down = 0;
}
void session_turn_off() { take(Op::Off); }
void session_shot() { take(Op::Expect); }
bool session_turning_off() {
    for (const Input &in : waiting)
        if (turns_off(in)) return true;
    return false;
}
void session_stick(Control stick, int position) {
    if (!*panel_control_name(stick)) return; // a button or the power switch
    take(Op::Stick, position < 0 ? 0 : position > kStickMost ? kStickMost : position, int(stick));
}
void session_button(int line, bool down) {
    if (line < 0 || line > 31) return;
    // Written as bN, digit keys' lines too: a holder beside the key.
    take(down ? Op::Down : Op::Up, int(kScriptLine) + line);
}
void session_battery(u16 reading) {
    // A script's VOLTS has three decimals: thousandths past 999 are 999.
    if ((reading & 0xFFF) > 999) reading = u16((reading & 0xF000) | 999);
    take(Op::Battery, reading);
}

void session_clock(unsigned long ms) {
    open_recording();
    const u32 now = u32(ms);
    // The recording may well be descriptor 0, with standard input closed.
    if (out < 0 || now == runner_clock || panel_power_off()) return;
    // Before the first pass end this is the script's first line, where the
    // runner sets its clock before the program starts.
    catch_up();
    // The runner takes every clock line at the script's top as its start:
    // one for a later pass (the first read was the runner's own 0) must
    // stand below a line that ends the top.
    if (reads > 0 && !past_top) line({Op::Passes, 0});
    line({Op::Clock, long(now)});
    runner_clock = now;
}

void session_pass() {
    open_recording();
    ++reads;
    runner_clock += kScriptClockStepMs;
    if (waiting.empty()) return;
    // The power went off for good: the runner, too, runs nothing after `off`.
    for (const Input &in : waiting)
        if (!panel_power_off()) {
            // A joystick tells its sticks' places again and again: a stick
            // put where it is already is no line.
            const bool moves = in.op != Op::Stick || panel_stick_position(Control(in.b)) != in.a;
            to_panel(in);
            if (!moves) continue;
            catch_up();
            write(in);
        }
    waiting.clear();
}
