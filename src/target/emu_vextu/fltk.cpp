// The emulated target: the transmitter's devices on one FLTK window.
#include "target/emu_vextu/fltk.h"
#include "target/emu_vextu/joystick.h"
#include "target/emu_vextu/keeper.h"
#include "target/emu_vextu/key_map.h"
#include "target/emu_vextu/keys.h"
#include "target/emu_vextu/sound.h"
#include "target/emu_vextu/strip.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <linux/membarrier.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "target.h"
#include "target/transmitter/calls.h"
#include "target/transmitter/command_line.h"
#include "target/transmitter/controller.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"
#include "target/transmitter/goldens.h"
#include "target/transmitter/input.h"
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/picture.h"
#include "target/transmitter/rgb565.h"
#include "target/transmitter/runner.h"
#include "target/transmitter/session.h"
#include "target/transmitter/watchdog.h"

using namespace vextu;

namespace {

Fl_Window *window;

// The window's title and the key map's heading: the hardware test's own,
// or a program's own name.
const char *title() {
    return std::strcmp(options_program(), "hwtest") == 0 ? "Vextu hardware test"
                                                         : options_program();
}

// Nanoseconds and milliseconds on the monotonic clock.
long long now_ns() noexcept {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
long long now_ms() noexcept { return now_ns() / 1000000; }
// The clock's zero: the program's start (a played script taken over
// moves it, so that the clock goes on from the script's time).
long long started_ms = now_ms();

// The clock as the program last read it (milliseconds since the start),
// how many reads in a row gave that reading, and whether the pass now
// ending read it at all.
long long clock_seen_ms = -1;
int clock_seen_reads = 0;
bool clock_read = false;

// A display call came since the power switch was last read.
bool drew = false;

// Every on-screen pixel the display calls plotted, so an exposure can be
// repainted instead of wiping the picture, and a pixel the window already
// shows need not be sent again. Per pixel red, green, blue and a fourth
// byte, 0 where the window surely shows that colour: until the first
// repaint it shows whatever the server put there, and every pixel must go.
uchar shadow[LCD_HEIGHT][LCD_WIDTH][4];

void mark_unknown(uchar mark) {
    for (auto &row : shadow)
        for (auto &px : row)
            px[3] = mark;
}

// The fourth byte a plotted pixel keeps: 1 while every pixel is to be sent.
uchar plotted_mark = 0;

// The pilot's stick mode (HWTEST_MODE), 1 ... 4.
int stick_mode = 2;

// Window pixels per LCD pixel, each way (HWTEST_SCALE).
int scale = 1;

// The on-screen controls beside the LCD (--controls).
bool controls = false;

// The toolkit leaves its own clip and current window behind after it
// repaints; the next plot must make our window current again.
bool repainted = true;

// The drawing colour last set, so that a run of one colour sets it once.
// No colour of ours is 1 (the toolkit's black is FL_BLACK, 56); the toolkit
// may set its own whenever it handles events or repaints.
constexpr Fl_Color kNoInk = 1;
Fl_Color ink = kNoInk;

// Points went to the window since the toolkit last flushed.
bool unflushed = false;

// Since the power switch was last read, the toolkit took in events or
// flushed points of ours (or unflushed ones wait), so the next pass may
// show something new.
bool busy = false;

// An idle pass waits at most this long for the X connection: about one
// 60 Hz frame. Input ends the wait at once; nothing else changes the screen.
// A pass that read the clock waits less (idle_wait).
constexpr long long kIdleWaitNs = 16 * 1000000LL;

// Without its display the transmitter is dead: say so and stop, instead of
// the toolkit's bare "X I/O error".
int display_lost(Display *) {
    std::fprintf(stderr, "%s: lost the connection to the X display; stopping\n", options_program());
    std::_Exit(1);
}

// Destroyed from outside (not closed through the window manager), the
// window is gone for good: say so and stop before the toolkit trips over it.
[[noreturn]] void window_gone() {
    std::fprintf(stderr, "%s: the window was destroyed from outside; stopping\n",
                 options_program());
    std::_Exit(1);
}

int watch_window(void *event, void *) {
    const XEvent *e = static_cast<const XEvent *>(event);
    if (e->type == DestroyNotify && window && e->xdestroywindow.window == fl_xid(window))
        window_gone();
    return 0;
}

// Drawing into the destroyed window fails before its DestroyNotify is
// handled; other errors are the toolkit's to report.
XErrorHandler toolkit_error;
int x_error(Display *d, XErrorEvent *e) {
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && window &&
        e->resourceid == fl_xid(window))
        window_gone();
    return toolkit_error ? toolkit_error(d, e) : 0;
}

// After the toolkit's own message when there is no display (it ends the
// program with exit), the way to get one.
// scripts/run.sh is this project's and runs hwtest only; another program
// gets the general way.
void no_display_hint() {
    if (fl_display) return;
    if (std::strcmp(options_program(), "hwtest") == 0)
        std::fputs("hwtest needs an X display; `sh scripts/run.sh` runs it on a virtual one\n",
                   stderr);
    else
        std::fprintf(stderr, "%s needs an X display; a virtual one (Xvfb) will do\n",
                     options_program());
}

// The close button was pressed: the power goes off at the next pass, and
// the program ends soon even if it never comes round.
bool closing = false;

// The window manager's close button turns the power off; Escape, which the
// toolkit turns into the same callback, does not.
void close_request(Fl_Widget *, void *) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    closing = true;
    input_take(Input::power_off());
}

// Once the power is off, a program that does not read the power switch and
// stop within this time is ended as the power ends it, as on the hardware:
// within half a second of x or the close button, with the watcher's own
// delay (kAwayMs) added.
constexpr long long kPowerOffGraceMs = 400;
bool off_seen = false;
long long off_since_ms;

// Whether the power has been off for longer than that; off means the
// close button, the power switch, or a power-off that waits for the next
// pass to reach the controls.
bool off_too_long() {
    if (!closing && !controls_power_off() && !input_turning_off()) {
        off_seen = false; // on again: the controls were put back to rest
        return false;
    }
    if (!off_seen) {
        off_seen = true;
        off_since_ms = now_ms();
        return false;
    }
    return now_ms() - off_since_ms >= kPowerOffGraceMs;
}

void end_if_off_too_long() {
    if (off_too_long()) PWR_Shutdown();
}

// The key an event stands for (keys.h), from what the toolkit and the X
// key event say.
int event_key() {
    const XEvent *e = fl_xevent;
    if (!e || (e->type != KeyPress && e->type != KeyRelease))
        return key_to_control(Fl::event_key(), nullptr);
    XKeyFacts x = {e->xkey.keycode, NoSymbol};
    if (e->xkey.display) {
        XKeyEvent k = e->xkey;
        x.second_symbol = XLookupKeysym(&k, 1);
    }
    return key_to_control(Fl::event_key(), &x);
}

// With no window holding the keyboard focus, keys go to whatever is under
// the pointer, so key-ups after it leaves go elsewhere.
bool focus_follows_pointer(const Fl_Window *w) {
    if (!fl_display || !fl_xid(w)) return false;
    ::Window focus;
    int revert;
    XGetInputFocus(fl_display, &focus, &revert);
    return focus == PointerRoot || focus == RootWindow(fl_display, fl_screen);
}

using Rgb = Rgb888;
constexpr Rgb (*rgb)(unsigned) = rgb565_to_rgb888;

// Our window the current drawing target again, after the toolkit's repaint.
[[gnu::noinline]] void select_window() {
    window->make_current();
    repainted = false;
    ink = kNoInk;
}

// A pixel's four bytes in the shadow as one number, in memory order, so
// that a pixel is compared and stored at one go.
inline uint32_t packed(Rgb c, uchar mark) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | mark;
#else
    return uint32_t(mark) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
#endif
}

// A changed pixel is the window's hottest path: its colour and point go
// to X as the toolkit's fl_color and fl_point would send them, on the
// window and GC select_window made current, without their layers of calls.
// The toolkit sets the GC's colour again whenever it draws.
void set_ink(Fl_Color k, Rgb c) {
    ink = k;
    XSetForeground(fl_display, fl_gc, fl_xpixel(c.r, c.g, c.b));
}

// One pixel onto the window, unless it is off the screen or the window
// already shows it in that colour.
inline void plot(lcd::At at, Rgb c) {
    if (!at.on_screen()) return;
    const unsigned x = at.x, y = at.y;
    uchar *s = shadow[y][x];
    uint32_t was;
    std::memcpy(&was, s, 4);
    if (was == packed(c, 0)) return;
    const uint32_t now = packed(c, plotted_mark);
    std::memcpy(s, &now, 4);
    // Behind the window (the keeper, a checkpoint's copy): the screen alone.
    if (!window) return;
    unflushed = true;
    // The colour first: across the calls below only it and (x, y) are kept.
    const Fl_Color k = fl_rgb_color(c.r, c.g, c.b);
    if (repainted) select_window();
    if (k != ink) set_ink(k, c);
    if (scale == 1)
        XDrawPoint(fl_display, fl_window, fl_gc, int(x), int(y));
    else
        fl_rectf(int(x) * scale, int(y) * scale, scale, scale);
}

bool steering();
bool behind_window();
void open_window();

// While a script steers, the connection is looked at once a millisecond at
// most: only the transport's keys come, and a pass of the hardware test
// makes dozens of display calls, each look costing more than its drawing
// (played fast, the looks alone kept the play from its speed).
// `now`: the time, if the caller has read it.
long long looked_ns = 0;
bool look_due(long long now = -1) {
    if (!steering()) return true;
    const long long t = now < 0 ? now_ns() : now;
    if (t - looked_ns < 1000000) return false;
    looked_ns = t;
    return true;
}

// Until this time (0: none), a look at the connection would find what the
// pass end's last wait found there and beside it: nothing. An event that
// has come since could as well have come this little later, and a
// program waiting on the clock ends its next pass microseconds after the
// wait, so that pass end need not look again.
constexpr long long kQuietNs = 100000;
long long quiet_until_ns = 0;
bool quiet() {
    if (!quiet_until_ns) return false;
    if (now_ns() < quiet_until_ns) return true;
    quiet_until_ns = 0;
    return false;
}

// Whether Fl::check would do anything: an event or timeout due
// (Fl::ready), a repaint due, or points of ours still to flush. Asking
// costs one look at the connection; the check itself costs several.
bool check_due(long long now = -1) {
    return unflushed || Fl::damage() || (!quiet() && look_due(now) && Fl::ready());
}

// Times the firmware's thread looked for events: while this stands still
// the watcher (below) looks for it.
std::atomic<unsigned> looks{0};

void handle_events(bool then_flush) {
    busy = true;
    ink = kNoInk;
    Fl::check();
    if (then_flush) Fl::flush();
    unflushed = false;
}

// Going back, the passes to the pass gone back to run as fast as they can:
// events are looked for at the pass ends only.
bool skimming = false;

// The grace runs out in a loop that only redraws what the window shows
// (no event due), too.
void check_events(bool then_flush) {
    drew = true;
    looks.store(looks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!skimming && window && check_due()) handle_events(then_flush);
    end_if_off_too_long();
}

// Descriptors beside the X connection that the toolkit watches for us
// (emu_watch_fd); the idle wait ends for them as for input.
constexpr int kMaxWatched = 4;
int watched_fd[kMaxWatched];
int watched = 0;

// How long an idle pass may wait, in nanoseconds. A program that reads the
// clock is waiting on it, and must see each of its milliseconds: once it
// has read a reading twice (a wait's start takes it once, and its test once
// more), the pass waits for the clock's next millisecond; before, not at
// all. Any other program waits up to a frame.
long long idle_wait_ns() {
    if (!clock_read) return kIdleWaitNs;
    if (clock_seen_reads < 2) return 0;
    return (started_ms + clock_seen_ms + 1) * 1000000LL - now_ns();
}

// A program waiting on the clock ends two passes a millisecond: there the
// joysticks' news is taken in every 4 ms at most, as often as a common
// gamepad reports (250 Hz); at any other pass end, every time.
constexpr long long kJoysticksNs = 4000000;
long long joysticks_ns = 0;
bool joysticks_due(bool read_clock) {
    if (!read_clock) return true;
    const long long t = now_ns();
    if (t - joysticks_ns < kJoysticksNs) return false;
    joysticks_ns = t;
    return true;
}

// The request the X connection was last flushed up to by a wait: while no
// request has been made since, there is nothing to flush.
unsigned long flushed_request = 0;

// Sleeps up to `ns` for input on the X connection or the watched
// descriptors, unless some is there already or a repaint is due. True
// when the time ran out with nothing come: the wait has looked at them
// all, as the toolkit's own look would. Events are only looked for here,
// never handled. A program waiting on the clock, and a script played fast,
// come here once a millisecond, so the wait asks the system as little as
// it can: a flush only if a request was made, and the poll itself.
bool nothing_came(long long ns) {
    if (!fl_display || Fl::damage()) return false;
    if (XNextRequest(fl_display) != flushed_request) {
        XFlush(fl_display);
        flushed_request = XNextRequest(fl_display);
    }
    if (XEventsQueued(fl_display, QueuedAlready) > 0) return false;
    pollfd p[1 + kMaxWatched] = {{ConnectionNumber(fl_display), POLLIN, 0}};
    for (int i = 0; i < watched; ++i)
        p[1 + i] = {watched_fd[i], POLLIN, 0};
    const timespec limit = {time_t(ns / 1000000000), long(ns % 1000000000)};
    return ppoll(p, nfds_t(watched) + 1, &limit, nullptr) == 0;
}

// A pass that sent nothing and took in no event waits for input (the pass
// end and the display calls handle it), instead of drawing the same screen
// again at once.
void idle_wait() {
    const long long ns = idle_wait_ns();
    if (ns > 0 && nothing_came(ns)) quiet_until_ns = now_ns() + kQuietNs;
}

// Watched no more: at its end, or unreadable.
void unwatch_fd(int fd) {
    for (int i = 0; i < watched; ++i)
        if (watched_fd[i] == fd) watched_fd[i--] = watched_fd[--watched];
    Fl::remove_fd(fd);
}

// ---- Standard input, the serial line's receiving end ----

// Descriptor 0 is standard input only if it was open when the program
// started: once closed, the first file the program opens (the recording)
// takes its number.
bool descriptor_open(int fd) noexcept { return fcntl(fd, F_GETFD) != -1; }
const bool stdin_open = descriptor_open(0);

// What has come on standard input, for the firmware to receive at the pass
// end. Only what is there now is read: the descriptor's own mode (shared
// with the shell that started the program) is left blocking, and read
// waits for nothing once poll has found bytes. At its end, on an error, or
// on a terminal whose foreground is another program's (reading there would
// stop this one), the window goes on without it.
void stdin_ready(int fd, void *) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    // A terminal that is not the program's own (no foreground) stops nothing.
    const pid_t foreground = isatty(fd) ? tcgetpgrp(fd) : -1;
    if (foreground >= 0 && foreground != getpgrp()) return unwatch_fd(fd);
    char bytes[4096];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n > 0) {
        input_take(Input::serial(std::string(bytes, size_t(n))));
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    unwatch_fd(fd);
}

// One row of the zoomed picture: each shadow pixel `scale` times.
void zoomed_row(void *, int x, int y, int w, uchar *out) {
    const uchar *row = shadow[y / scale][0];
    for (int i = x; i < x + w; ++i, out += 3)
        std::memcpy(out, row + i / scale * 4, 3);
}

// The LCD pixel under a window position, rounding down left of and above
// the window too (without overflow at the ends of int).
int unzoom(int v) { return v >= 0 ? v / scale : -(-(v + 1) / scale) - 1; }

// The shadow's colours alone, as a picture of the screen.
const pic::Picture &shown_picture() {
    static pic::Picture shown;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            shown.at(x, y) = {shadow[y][x][0], shadow[y][x][1], shadow[y][x][2]};
    return shown;
}

// The screen for the F12 pictures that wait for this pass end, if any.
const pic::Picture *screen_for_pictures() {
    return input_picture_waiting() ? &shown_picture() : nullptr;
}

// Where the pointer last touched the panel, while it is held: the toolkit
// may hold the last motion of a drag back until after the release, so the
// release brings that position itself.
struct PointerTouch {
    bool held;
    int x, y;
};
PointerTouch pointer;

void pointer_touch(int x, int y) {
    pointer = {true, x, y};
    input_take(Input::touch(x, y));
}

void pointer_lift(int x, int y) {
    if (pointer.held && (x != pointer.x || y != pointer.y)) input_take(Input::touch(x, y));
    pointer.held = false;
    input_take(Input::lift());
}

// A key press: F12 marks a picture of the screen, any other key is the
// controls'.
void key_down() {
    input_take(Fl::event_key() == FL_F + 12 ? Input::picture() : Input::key_down(event_key()));
}

// ---- The watcher ----
//
// A thread of the window's own keeps it alive whatever the firmware does:
// while the firmware's thread looks for no event (a loop in code of its
// own, or one that only streams pixels), the watcher takes the transmitter
// between two of its calls and handles the events itself, so that x and the
// close button end any program. The watchdog is the runner's own (watchdog.h).

// The firmware's thread is served from here once it has looked for no
// event this long.
constexpr long long kAwayMs = 50;

// Whether the firmware is in Hang, where it looks for events itself.
std::atomic<bool> hanging{false};

// A fence on the firmware's thread from this one (membarrier): after it,
// either the watcher sees the firmware's call counted in, or the firmware
// sees the transmitter taken. None on a system without it: the watcher
// then only asks the firmware's next call to serve.
int fence_command = 0;

void find_fence() {
    const long have = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (have < 0) return;
    if ((have & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
        fence_command = MEMBARRIER_CMD_PRIVATE_EXPEDITED;
    else if (have & MEMBARRIER_CMD_GLOBAL)
        fence_command = MEMBARRIER_CMD_GLOBAL;
}

// The transmitter to this thread, if the firmware is outside every call;
// else its next call serves the user.
bool take() {
    if (fence_command) {
        calls::wanted.store(calls::kTaken, std::memory_order_seq_cst);
        if (syscall(__NR_membarrier, fence_command, 0, 0) == 0 &&
            calls::depth.load(std::memory_order_acquire) == 0)
            return true;
    }
    calls::wanted.store(calls::kAsked, std::memory_order_release);
    return false;
}

void give_back() { calls::wanted.store(calls::kNothing, std::memory_order_release); }

// As the power ends a program, from this thread: the firmware's thread
// runs on meanwhile, so nothing of it is run on the way out.
[[noreturn]] void power_gone() {
    std::fflush(nullptr);
    std::_Exit(session_failed() || schedule_failures() > 0 ? 1 : 0);
}

// Where a program the watchdog ends was: the last call it made.
std::string last_seen() {
    const char *at = calls::last.load(std::memory_order_relaxed);
    return std::string("last seen in ") + (at ? at : "LCD_Init");
}

// The events the firmware does not look for, handled between its calls.
void serve_while_away() {
    if (!take()) return;
    handle_events(true);
    if (off_too_long()) power_gone();
    give_back();
}

// At a call, asked by the watcher.
void serve_at_call() { check_events(true); }

void watch() {
    long long now = now_ms(), looked_at = now;
    unsigned looked = looks.load(std::memory_order_relaxed);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = now_ms();
        const unsigned l = looks.load(std::memory_order_relaxed);
        if (l != looked) {
            looked = l;
            looked_at = now;
        } else if (now - looked_at >= kAwayMs && !hanging.load(std::memory_order_relaxed)) {
            serve_while_away();
        }
    }
}

// However the program ends (a firmware may return from main), the watcher
// keeps off what is being taken down, and a recording that could not be
// written whole fails the run, as at power off.
void at_exit() {
    calls::enter("exit"); // never left
    if (!session_failed()) return;
    std::fflush(nullptr);
    std::_Exit(1);
}

// Every signal stays the firmware's thread's, as before the watcher.
void start_watcher() {
    find_fence();
    calls::serve = serve_at_call;
    calls::watched = true;
    std::atexit(at_exit);
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    std::thread(watch).detach();
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    watchdog_start(0, last_seen, nullptr);
}

// A second LCD_Init resets the display on the same window, as the
// recording display resets its canvas: every pixel black, the draw window
// at its start, the controls at rest.
void reset_display() {
    std::memset(shadow, 0, sizeof shadow);
    window->redraw();
    Fl::flush();
}

// ---- A script played on the window (--play) ----
//
// The scheduler (schedule.h, through runner.h) runs the script's commands
// at the pass ends on the script's clock, against the window's screen, as
// it does headless; the window paces the passes to real time times the
// speed, and the keyboard steers the play instead of the panel until Enter
// takes it over.

enum class Play { Not, Playing, Paused, Ended, Failed, TakenOver };
Play play = Play::Not;
const char *play_file = nullptr;

// The speed is two to this power: 1/16 ... 64.
constexpr int kSlowest = -4, kFastest = 6;
int speed_power = 0;

// Right while paused: one pass, then paused again.
bool one_pass = false;

// Where the pace counts from: the wall time at which pass paced_pass ended.
long long paced_ns = 0;
u32 paced_pass = 0;

// Failed expects the play has stopped at.
size_t failures_seen = 0;

// Going back: the program started again (the same command line, in the
// same process), running the script from the start as fast as it can,
// without stopping at a failed expect, to this pass, where it pauses; 0 for
// none. The firmware is deterministic, so it is there as it was then, its
// own state included.
constexpr const char *kPlayAt = "HWTEST_PLAY_AT";
u32 play_to = 0;
char **command_line = nullptr;
bool fast_forward() { return play_to > controls_passes(); }

// The pass now ending failed an expect.
bool failed_here = false;

// A firmware that returns from main in the keeper: the program still ends
// as its live does.
void keeper_gone_at_exit() {
    if (keeper_role() == KeeperRole::Keeper) keeper_wait();
}

// The keeper runs the script on as far as the live has got, stopping at
// nothing.
void keep_behind() {
    play = Play::Playing;
    play_to = UINT32_MAX;
    skimming = true;
    std::atexit(keeper_gone_at_exit);
}

// A checkpoint's copy woken: playing on to its pass at the live's speed,
// paused there (at once if it stands there).
void woken() {
    const KeeperBack &to = keeper_going();
    speed_power = to.speed;
    play_to = to.pass;
    if (play != Play::Ended) play = Play::Playing;
    if (to.pass == controls_passes()) {
        play_to = 0;
        if (failed_here)
            play = Play::Failed;
        else if (play == Play::Playing)
            play = Play::Paused;
    }
    skimming = fast_forward();
}

bool steering() { return play != Play::Not && play != Play::TakenOver; }

// Paused, at a failed expect, or at the script's end: no pass runs but by
// a key.
bool held() { return play == Play::Paused || play == Play::Ended || play == Play::Failed; }

void pace_from_now() {
    paced_ns = now_ns();
    paced_pass = controls_passes();
}

// When the pass now ending is due at this speed: a script millisecond a
// pass, 1/speed of a real one.
long long pass_due_ns() {
    const long long passes = (long long)(controls_passes() - paced_pass) * kScriptClockStepMs;
    return paced_ns + ((passes * 1000000LL) << 4 >> (speed_power + 4));
}

std::string speed_text() {
    return speed_power >= 0 ? std::to_string(1 << speed_power)
                            : "1/" + std::to_string(1 << -speed_power);
}

// At a failed expect, its line; else the line the play waits at.
std::string play_title() {
    const char *word = play == Play::Playing  ? "playing"
                       : play == Play::Paused ? "paused"
                       : play == Play::Ended  ? "ended"
                                              : "failed";
    const char *slash = std::strrchr(play_file, '/');
    std::string t =
        std::string(options_program()) + ": play " + cli_shown(slash ? slash + 1 : play_file, 0) +
        " line " + std::to_string(play == Play::Failed ? schedule_failed_line() : schedule_line()) +
        " of " + std::to_string(schedule_lines()) + ", pass " + std::to_string(controls_passes()) +
        ", speed " + speed_text() + ", " + word;
    if (play == Play::Failed) t += ": " + cli_shown(schedule_failed_picture(), 0);
    return t;
}

// The title says where the play is: at once when it stops at a pass end,
// while playing at most ten times a second.
// `t`: the time, if the caller has read it.
long long titled_ns = 0;
void show_play(bool now, long long t = -1) {
    if (!window) return;
    if (t < 0) t = now_ns();
    if (!now && t - titled_ns < 100000000) return;
    titled_ns = t;
    const std::string text = steering() ? play_title() : title();
    if (!window->label() || text != window->label()) {
        window->copy_label(text.c_str());
        // Played faster than the program runs, no wait flushes it.
        if (fl_display) XFlush(fl_display);
    }
}

// Once, before the first pass, clock read or window: the script read and
// checked (a bad one stops the program first), the goldens and the report
// made ready.
void play_start() {
    static bool done = false;
    if (done || play == Play::Not) return;
    done = true;
    // Recorded over, the script would be lost, and going back would play
    // the recording.
    struct stat played, recorded;
    if (const char *record = options_record())
        if (std::strcmp(play_file, "-") != 0 && stat(play_file, &played) == 0 &&
            stat(record, &recorded) == 0 && played.st_dev == recorded.st_dev &&
            played.st_ino == recorded.st_ino) {
            std::fprintf(stderr, "%s: HWTEST_RECORD names the script it plays, %s\n",
                         options_program(), cli_shown(play_file, 0).c_str());
            std::exit(2);
        }
    golden_start(play_file);
    runner_start({shown_picture, false});
    runner_read();
}

// Enter: the panel back to the keyboard, the mouse, the strip and the
// joysticks, the clock to real time from the script's time on.
void take_over() {
    keeper_taken_over();
    play = Play::TakenOver;
    play_to = 0;
    skimming = false;
    started_ms = now_ms() - runner_clock();
    clock_seen_ms = -1;
    show_play(true);
}

// Left and Home: a checkpoint of the keeper's (keeper.h) on to `pass`; with
// no keeper (a program with threads of its own before LCD_Init), the
// program again from its start. The script must be read again, so one from
// standard input cannot go back.
void go_back(u32 pass) {
    if (keeper_back(pass, speed_power, window ? window->x() : -1, window ? window->y() : -1))
        return;
    if (!command_line || !play_file || std::strcmp(play_file, "-") == 0) return;
    const std::string at = std::to_string(pass) + " " + std::to_string(speed_power);
    setenv(kPlayAt, at.c_str(), 1);
    std::fflush(nullptr);
    // The window goes with this process's connection.
    if (fl_display) fcntl(ConnectionNumber(fl_display), F_SETFD, FD_CLOEXEC);
    execv("/proc/self/exe", command_line);
    std::fprintf(stderr, "%s: cannot go back: %s\n", options_program(), std::strerror(errno));
    unsetenv(kPlayAt);
}

// A key while the play steers, by the toolkit's key and the panel's.
void play_key(int key, int panel) {
    switch (key) {
    case ' ':
        if (play == Play::Playing) {
            play = Play::Paused;
        } else if (play == Play::Paused || play == Play::Failed) {
            play = Play::Playing;
            pace_from_now();
        }
        break;
    case FL_Right:
        if (play == Play::Paused || play == Play::Failed) one_pass = true;
        break;
    case FL_Up:
        speed_power = std::min(speed_power + 1, kFastest);
        pace_from_now();
        break;
    case FL_Down:
        speed_power = std::max(speed_power - 1, kSlowest);
        pace_from_now();
        break;
    case FL_Left:
        if (held() && controls_passes() > 0) go_back(controls_passes() - 1);
        break;
    case FL_Home:
        if (held()) go_back(0);
        break;
    case FL_Enter:
    case FL_KP_Enter: take_over(); break;
    case FL_F + 12:
        // Held, the screen is the last pass end's: the picture now.
        input_take(Input::picture());
        if (held()) input_pictures(&shown_picture());
        break;
    default: {
        const ControlKey *k = controls_key(panel);
        if (k && k->control == Control::Power) input_take(Input::power_off());
        break;
    }
    }
    // The title follows at the pass end: a pause there says its pass.
    titled_ns = 0;
}

// Played fast, a pass has microseconds of real time, less than a wait
// costs: the passes run on while they are less than this ahead of their
// time, then wait until the pass now ending is due, so that they come in
// bursts, a wait each (the screen shows at 60 Hz anyway, and a pass never
// shows late for it): of four milliseconds faster than speed 1, of two at
// it and slower, where a pass has a millisecond or more and the clock a
// firmware reads stays closer to real time.
long long ahead_ns() { return speed_power > 0 ? 4000000 : 2000000; }

// After a pass end: until the pass is due at the speed, or while held
// until a key lets one pass run, plays on, takes over or ends the program.
// `now`: the time at the pass end, if read there.
void play_wait(long long now = -1) {
    for (;;) {
        if (!steering() || closing || controls_power_off() || input_turning_off()) return;
        if (one_pass && held()) {
            one_pass = false;
            if (play == Play::Failed) play = Play::Paused;
            pace_from_now();
            return;
        }
        if (now < 0) now = now_ns();
        long long wait_ns = -1; // held: until an event
        if (!held()) {
            if (fast_forward()) return;
            const long long due = pass_due_ns();
            if (due - now < ahead_ns()) {
                // Far behind (a slow program): the pace starts again here.
                if (now - due > 100000000) pace_from_now();
                show_play(false, now);
                return;
            }
            wait_ns = due - now;
        } else {
            show_play(true);
        }
        if (!window) {
            if (wait_ns < 0) return;
            const timespec t = {time_t(wait_ns / 1000000000), long(wait_ns % 1000000000)};
            nanosleep(&t, nullptr);
            now = -1;
            continue;
        }
        // Waiting here is no hang: the watcher and its watchdog stay away.
        hanging = true;
        // Playing, until the pass is due (a millisecond or so): the toolkit
        // is woken only for input, and the wait has looked for it.
        if (wait_ns >= 0 && nothing_came(wait_ns)) {
            now = looked_ns = now_ns();
        } else {
            Fl::flush();
            Fl::wait(wait_ns < 0 ? 1e9 : double(wait_ns) / 1e9);
            now = -1;
        }
        hanging = false;
        looks.store(looks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

// The pass end while playing: the commands due, their inputs onto the
// controls, then the wait.
void play_pass() {
    play_start();
    // Played fast, tens of thousands of passes a second: the time read once,
    // and behind the window (the keeper, a copy running on) not at all.
    long long now = window ? now_ns() : -1;
    if (window && check_due(now)) {
        handle_events(true);
        now = -1;
    }
    drew = false;
    clock_read = false;
    runner_pass();
    failed_here = schedule_failures() > failures_seen;
    if (failed_here) {
        failures_seen = schedule_failures();
        if (!fast_forward()) play = Play::Failed;
    } else if (schedule_ended() && (play == Play::Playing || play == Play::Paused)) {
        play = Play::Ended;
    }
    // Gone back to this pass: paused here.
    skimming = fast_forward();
    if (play_to && play_to == controls_passes()) {
        play_to = 0;
        if (play == Play::Playing) play = Play::Paused;
    }
    input_pass(screen_for_pictures());
    if (controls && window) strip::pass();
    end_if_off_too_long();
    looks.store(looks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    watchdog_pass(controls_passes());
    keeper_reached(controls_passes());
    if (!window) {
        if (behind_window()) return;
        now = -1; // the window may have just opened: the time is read again
    }
    play_wait(now);
}

// Behind the window: the keeper runs on, or a checkpoint's copy on its
// way; true while so. At its pass, the copy becomes the live and opens the
// window.
bool behind_window() {
    if (keeper_role() == KeeperRole::Keeper) {
        keeper_at(controls_passes());
        if (keeper_role() == KeeperRole::RunningOn) woken();
    }
    if (keeper_role() == KeeperRole::Keeper) return true;
    if (keeper_role() != KeeperRole::RunningOn || controls_passes() != keeper_going().pass)
        return keeper_role() == KeeperRole::RunningOn;
    keeper_arrived();
    open_window();
    return false;
}

} // namespace

void emu_play(const char *script, char **argv) {
    play_file = script;
    command_line = argv;
    runner_open(script);
    if (play == Play::Not) play = Play::Playing;
    // Started again to go back: paused at a pass, at the speed it had.
    if (const char *at = env_value(kPlayAt)) {
        char *rest = nullptr;
        const long pass = std::strtol(at, &rest, 10);
        const long power = *rest == ' ' ? std::strtol(rest + 1, &rest, 10) : kFastest + 1;
        if (*rest == '\0' && pass >= 0 && power >= kSlowest && power <= kFastest) {
            play = Play::Paused;
            play_to = u32(pass);
            speed_power = int(power);
            if (play_to > 0) play = Play::Playing;
        }
        unsetenv(kPlayAt);
    }
}

void emu_play_paused() {
    if (!play_to) play = Play::Paused;
}

bool emu_playing() { return play != Play::Not; }

mywin::mywin(int W, int H) : Fl_Window(W, H) { callback(close_request); }

int mywin::get_button(int key) { return controls_button(key); }

int mywin::handle(int event) {
    // While a script plays, the keys steer it and the panel is the script's.
    if (steering()) switch (event) {
        case FL_SHORTCUT:
            if (shown()) Fl::focus(this);
            play_key(Fl::event_key(), event_key());
            return 1;
        case FL_KEYDOWN: play_key(Fl::event_key(), event_key()); return 1;
        case FL_KEYUP:
        case FL_PUSH:
        case FL_DRAG:
        case FL_RELEASE:
        case FL_FOCUS:
        case FL_UNFOCUS: return 1;
        default: return Fl_Window::handle(event);
        }
    if (controls && strip::handle(event, Fl::event_x(), Fl::event_y())) return 1;
    switch (event) {
    case FL_PUSH:
    case FL_DRAG: pointer_touch(unzoom(Fl::event_x()), unzoom(Fl::event_y())); return 1;
    case FL_RELEASE: pointer_lift(unzoom(Fl::event_x()), unzoom(Fl::event_y())); return 1;
    case FL_FOCUS: return 1;
    case FL_UNFOCUS:
        // Key-ups now go to another window: let go of every key.
        input_keys_let_go();
        return 1;
    case FL_SHORTCUT:
        // A key with no focused widget (no window manager gave us the
        // focus): a key press all the same, and its key-up must come here.
        if (shown()) Fl::focus(this);
        key_down();
        return 1;
    case FL_KEYDOWN: key_down(); return 1;
    case FL_KEYUP: input_take(Input::key_up(event_key())); return 1;
    case FL_LEAVE:
        if (focus_follows_pointer(this)) input_keys_let_go();
        return Fl_Window::handle(event);
    default: return Fl_Window::handle(event);
    }
}

void mywin::draw() {
    if (damage() == FL_DAMAGE_USER1) {
        // Only the strip changed: the LCD's pixels stay as they are.
        strip::draw();
        repainted = true;
        busy = true;
        return;
    }
    // The whole frame, not only the exposed part: from here on the window
    // shows exactly the shadow.
    fl_push_no_clip();
    if (scale == 1)
        fl_draw_image(&shadow[0][0][0], 0, 0, LCD_WIDTH, LCD_HEIGHT, 4);
    else
        fl_draw_image(zoomed_row, nullptr, 0, 0, LCD_WIDTH * scale, LCD_HEIGHT * scale, 3);
    fl_pop_clip();
    if (controls) strip::draw();
    mark_unknown(0);
    repainted = true;
    busy = true;
}

// LCD_Init; a second one resets the display on the same window (the
// transmitter has put the controls and the draw window at rest).
void target_start(void) {
    static bool started = false;
    if (started) {
        if (window)
            reset_display();
        else
            std::memset(shadow, 0, sizeof shadow);
        return;
    }
    started = true;
    mark_unknown(1);
    play_start();
    scale = options_scale();
    stick_mode = options_mode();
    // A wrong HWTEST_WATCHDOG stops the program before its window opens.
    options_watchdog_seconds(0);
    sound_start();
    // The recording exists before the window does: one that cannot be
    // made stops the program first.
    session_open();
    // A script from a file can be gone back in: this process keeps
    // checkpoints behind the live one, which opens the window.
    if (steering() && std::strcmp(play_file, "-") != 0 && keeper_begin() == KeeperRole::Keeper) {
        keep_behind();
        keeper_at(0);
        if (keeper_role() != KeeperRole::RunningOn) return;
        woken();
        if (keeper_going().pass != 0) return;
        keeper_arrived();
    }
    open_window();
    if (play == Play::Paused) play_wait();
}

namespace {

// The window opened, at LCD_Init or where a checkpoint's copy becomes the
// live; paced from now.
void open_window() {
    mark_unknown(1);
    if (controls)
        window = new mywin((LCD_WIDTH + strip::kWidth) * scale,
                           std::max(LCD_HEIGHT, strip::kHeight) * scale);
    else
        window = new mywin(LCD_WIDTH * scale, LCD_HEIGHT * scale);
    strip::place(window, LCD_WIDTH * scale, 0, stick_mode, scale);
    window->end();
    window->label(title());
    if (keeper_going().x >= 0) window->position(keeper_going().x, keeper_going().y);
    show_play(true);
    std::atexit(no_display_hint);
    fl_open_display();
    // Out before the window shows: whoever sees it can read them. Standard
    // output is the serial line's.
    emu_print_key_map(stderr);
    window->show();
    // The window manager's and the tests' program is the keeper.
    if (keeper_role() == KeeperRole::Live) {
        const long pid = keeper_program_pid();
        XChangeProperty(fl_display, fl_xid(window), XInternAtom(fl_display, "_NET_WM_PID", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&pid), 1);
    }
    XSetIOErrorHandler(display_lost);
    toolkit_error = XSetErrorHandler(x_error);
    Fl::add_system_handler(watch_window, nullptr);
    joystick_start(stick_mode);
    if (stdin_open) emu_watch_fd(0, stdin_ready, nullptr);
    Fl::wait();
    start_watcher();
    // --paused: held at pass 0, before the first pass.
    pace_from_now();
}

} // namespace

void emu_send_every_pixel(bool on) {
    plotted_mark = on ? 1 : 0;
    if (on) mark_unknown(1);
}

int emu_watch_fd(int fd, void (*ready)(int fd, void *data), void *data) {
    if (watched == kMaxWatched) return -1;
    watched_fd[watched++] = fd;
    Fl::add_fd(fd, FL_READ, ready, data);
    return 0;
}

void emu_show_controls(bool on) { controls = on; }

int emu_stick_mode() { return stick_mode; }

void emu_print_key_map(std::FILE *to) {
    std::fputs(key_map(title(), options_program(), controls).c_str(), to);
}

// A pass that drew nothing handled no event either: here it does, so that
// a program waiting on its inputs gets them and its window repaints.
void target_pass(void) {
    if (steering()) return play_pass();
    const bool read_clock = clock_read;
    if (!busy && !unflushed) idle_wait();
    clock_read = false;
    busy = joysticks_due(read_clock) && joystick_poll();
    if (!drew && window) check_events(true);
    drew = false;
    input_pass(screen_for_pictures());
    if (controls) strip::pass();
    end_if_off_too_long();
    looks.store(looks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    watchdog_pass(controls_passes());
}

u32 target_clock_ms(void) {
    if (steering()) {
        play_start();
        const u32 script = runner_clock();
        input_take(Input::clock(script));
        return script;
    }
    const long long now = now_ms() - started_ms;
    clock_seen_reads = now == clock_seen_ms ? clock_seen_reads + 1 : 1;
    clock_seen_ms = now;
    clock_read = true;
    input_take(Input::clock(u32(now)));
    return u32(now);
}

// The window lives on, waiting for the toolkit's events without a pass:
// repaints, F12, and the power switch or the close button to end it.
void target_hang(void) {
    const TargetCall call("Hang");
    hanging = true;
    watchdog_hanging();
    // The rest of the script against the screen the program left.
    if (steering()) {
        play_start();
        runner_to_the_end();
        play = schedule_failures() > failures_seen ? Play::Failed : Play::Ended;
        failures_seen = schedule_failures();
        show_play(true);
    }
    if (keeper_role() == KeeperRole::Keeper) keeper_wait();
    if (!window)
        for (;;)
            pause();
    for (;;) {
        if (play != Play::Not) show_play(true);
        Fl::flush();
        Fl::wait(1e9);
        input_pass(screen_for_pictures());
        if (closing || controls_power_off()) PWR_Shutdown();
    }
}

// A played script's failed expects end it with status 1 (goldens.h).
void target_off(void) {
    if (keeper_role() == KeeperRole::Keeper) keeper_wait();
    if (play != Play::Not) runner_off();
    std::exit(session_failed() ? 1 : 0);
}

const char *target_name(void) { return options_program(); }

// ---- The pixel sink, and where the window looks at its events ----

namespace {

void sink_pixel(unsigned x, unsigned y, unsigned color) { plot({x, y}, rgb(color)); }

void sink_draw_start() { check_events(true); }

void sink_draw_stop() { check_events(false); }

void sink_pixel_xy(unsigned x, unsigned y, unsigned color) {
    check_events(true);
    plot({x, y}, rgb(color));
}

} // namespace

const TargetSink target_sink = {sink_pixel, sink_pixel_xy, nullptr, sink_draw_start,
                                sink_draw_stop};
