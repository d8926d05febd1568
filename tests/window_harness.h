// The real window under test: a private X server, the program or the
// toolkit's window on it, input through XTest, the window read back and
// compared with the recording display's picture, and the requests a client
// sends recorded. Shared by the window tests, the soak and the benchmarks;
// no test framework here. Include it after the other headers: Xlib's macros
// (None, Status, Screen) clash with names elsewhere.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "canvas_image.h"
#include "target/recording/recording.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

extern char **environ;

namespace harness {

using Clock = std::chrono::steady_clock;
inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ------------------------------------------------------------- processes

// This process's environment with each NAME=value of `set` in place of its
// own NAME, and the variables named in `unset` left out.
inline std::vector<std::string> environment(const std::vector<std::string> &set = {},
                                            const std::vector<std::string> &unset = {}) {
    std::vector<std::string> env;
    auto name = [](const std::string &e) { return e.substr(0, e.find('=')); };
    auto named = [&](const std::vector<std::string> &list, const std::string &n) {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string &v) { return name(v) == n; });
    };
    for (char **e = environ; *e; ++e)
        if (!named(set, name(*e)) && !named(unset, name(*e))) env.emplace_back(*e);
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

struct Spawn {
    std::vector<std::string> args;
    std::vector<std::string> env = environment();
    std::string out = "/dev/null", err = "/dev/null"; // files for standard output and error,
                                                      // this process's own when empty
    std::string dir;                                  // where it runs, if not here
    int keep = -1;                                    // a descriptor it gets as 3
};

// Starts the program (looked up on PATH); its id, or -1 with errno's text in `why`.
inline pid_t spawn(const Spawn &s, std::string *why = nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!s.out.empty())
        posix_spawn_file_actions_addopen(&fa, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!s.err.empty())
        posix_spawn_file_actions_addopen(&fa, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (s.keep >= 0) posix_spawn_file_actions_adddup2(&fa, s.keep, 3);
    if (!s.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.dir.c_str());
    std::vector<char *> argv, envp;
    for (const auto &a : s.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : s.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (err && why) *why = std::strerror(err);
    return err == 0 ? pid : -1;
}

// Waits up to `limit` for the process to end; its wait status, or -1 if it
// is still running.
inline int wait_for(pid_t pid, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (Clock::now() > until) return -1;
        sleep_ms(5);
    }
}

inline void kill_and_reap(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

inline std::string describe_status(int status) {
    if (status == -1) return "still running";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Threads of a running process.
inline int threads_of(pid_t pid) {
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d) return 0;
    int n = 0;
    while (const dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// ------------------------------------------------------- a private server

// An Xvfb of its own, on the display number it picks itself (-displayfd),
// so that parallel runs never race for one, and never the display the
// user's DISPLAY names. It ends once its last client has gone
// (-terminate) or the process that started it has, so a test that crashes
// leaves no server behind.
class PrivateDisplay {
  public:
    struct Options {
        int width = 1024, height = 768;
        std::vector<std::string> extra; // further server options
        std::string log = "/dev/null";
    };

    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(pid_, std::chrono::seconds(10)) == -1) kill_and_reap(pid_);
    }

    // "" once it runs, else why not.
    std::string start(const Options &o) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
        log_ = o.log;
        Spawn s;
        // setpriv (util-linux) makes it end with this process too, taking
        // any program still on it along.
        const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x24";
        s.args = {"setpriv", "--pdeathsig", "TERM", "Xvfb",      "-displayfd", "3",
                  "-screen", "0",           screen, "-nolisten", "tcp",        "-terminate"};
        s.args.insert(s.args.end(), o.extra.begin(), o.extra.end());
        s.env = environment({}, {"DISPLAY"});
        s.err = log_;
        s.keep = fds[1];
        std::string why;
        pid_ = spawn(s, &why);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && number.find('\n') == std::string::npos && Clock::now() < until) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (pid_ <= 0) return "cannot start Xvfb (is it installed?): " + why;
        if (number.find('\n') == std::string::npos) {
            kill_and_reap(pid_);
            return "Xvfb did not start:\n" + file_text(log_);
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return "";
    }

    const std::string &name() const { return name_; }
    pid_t pid() const { return pid_; }

    // Gone at once, as after a crash; the files it leaves are removed.
    void kill_now() {
        kill_and_reap(pid_);
        const std::string n = name_.substr(1);
        unlink(("/tmp/.X" + n + "-lock").c_str());
        unlink(("/tmp/.X11-unix/X" + n).c_str());
    }

  private:
    pid_t pid_ = -1;
    std::string name_, log_;
};

// X errors so far, once count_x_errors is the error handler: a window that
// goes away mid-read is a failed read, not the end of the test.
inline int x_errors = 0;
inline int count_x_errors(Display *, XErrorEvent *) {
    ++x_errors;
    return 0;
}

// Puts this process on a private X server for good, whatever DISPLAY said,
// before anything opens a window: DISPLAY names it from here on, for this
// process and every program it starts. Returns a connection that stays
// open (a server that sees its last client go resets); the server ends by
// itself once this process is gone, however it ends. Null, with the reason
// on standard error, when no server could be started.
inline Display *private_display() {
    static Display *d = [] {
        static PrivateDisplay x;
        PrivateDisplay::Options o;
        // Room for the window zoomed 4 times, and for a pointer outside it.
        o.width = 1600;
        o.height = 1200;
        const std::string why = x.start(o);
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return static_cast<Display *>(nullptr);
        }
        setenv("DISPLAY", x.name().c_str(), 1);
        Display *c = nullptr;
        for (auto until = Clock::now() + std::chrono::seconds(10); !c && Clock::now() < until;
             sleep_ms(20))
            c = XOpenDisplay(x.name().c_str());
        if (c) XSetErrorHandler(count_x_errors);
        return c;
    }();
    return d;
}

// ------------------------------------------------------------- X pixels

// Where a colour channel sits in a pixel of the visual, from its mask.
struct XChannel {
    int shift = 0, bits = 0;
    explicit XChannel(unsigned long mask) {
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
};

// The 8-bit value of one colour channel of an X pixel, by the visual's mask:
// the channel's bits become the high bits of the byte.
inline uint8_t x_channel(unsigned long pixel, unsigned long mask) {
    const XChannel c(mask);
    return uint8_t(((pixel >> c.shift) & ((1ul << c.bits) - 1)) << (8 - c.bits));
}

// The pixel value of a colour in the screen's default visual.
inline unsigned long x_pixel(Display *d, Rgb c) {
    const Visual *v = DefaultVisual(d, DefaultScreen(d));
    unsigned long p = 0;
    const unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
    const uint8_t values[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        const XChannel ch(masks[i]);
        p |= (unsigned long)(values[i] >> (8 - ch.bits)) << ch.shift;
    }
    return p;
}

// The rectangle (x, y, w, h) of a window, row by row from its top-left.
// Empty when the server has no image of it (a window gone or unmapped).
inline std::vector<Rgb> read_window(Display *d, Window win, int x, int y, int w, int h) {
    std::vector<Rgb> px;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a)) return px;
    XImage *xi = XGetImage(d, win, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!xi) return px;
    px.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(xi, i, j);
            px.push_back({x_channel(p, a.visual->red_mask), x_channel(p, a.visual->green_mask),
                          x_channel(p, a.visual->blue_mask)});
        }
    XDestroyImage(xi);
    return px;
}

// The window as LCD pixels, each scale x scale block one pixel, or
// {1, 2, 3} (no colour the LCD has) where a block is not one colour. False
// when the read failed or raised an X error (with count_x_errors as the
// handler).
inline bool grab_window(Display *d, Window win, Image &img, int scale = 1) {
    const int before = x_errors;
    std::vector<Rgb> px = read_window(d, win, 0, 0, kW * scale, kH * scale);
    XSync(d, False);
    if (px.empty() || x_errors != before) return false;
    if (scale == 1) {
        img.px = std::move(px);
        return true;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            auto at = [&](int i, int j) {
                return px[size_t(y * scale + j) * size_t(kW * scale) + size_t(x * scale + i)];
            };
            img.at(x, y) = at(0, 0);
            for (int j = 0; j < scale; ++j)
                for (int i = 0; i < scale; ++i)
                    if (!same(at(i, j), at(0, 0))) img.at(x, y) = {1, 2, 3};
        }
    return true;
}

// Paints over part of the window from outside, as the program never would.
inline void paint_window(Display *d, Window win, int x, int y, int w, int h, uint16_t color) {
    GC gc = XCreateGC(d, win, 0, nullptr);
    XSetForeground(d, gc, x_pixel(d, rec::to_rgb(color)));
    XFillRectangle(d, win, gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(d, gc);
    XSync(d, False);
}

// What a window manager sends when the user closes the window.
inline void send_close_request(Display *d, Window win) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &e);
    XSync(d, False);
}

inline bool viewable(Display *d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The viewable window with the given title (any, when null) and process
// id, searched from w down (a window manager puts it inside its frame).
inline bool find_window(Display *d, Window w, pid_t pid, const char *title, Window &found) {
    if (viewable(d, w)) {
        bool titled = !title;
        if (title) {
            char *name = nullptr;
            titled = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
            if (name) XFree(name);
        }
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *prop = nullptr;
        bool ours = false;
        if (titled &&
            XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &n, &after, &prop) == Success &&
            prop && n == 1)
            ours = pid_t(*reinterpret_cast<unsigned long *>(prop)) == pid;
        if (prop) XFree(prop);
        if (ours) {
            found = w;
            return true;
        }
    }
    Window root, parent, *kids = nullptr;
    unsigned nkids = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &nkids)) return false;
    bool hit = false;
    for (unsigned i = 0; i < nkids && !hit; ++i)
        hit = find_window(d, kids[i], pid, title, found);
    if (kids) XFree(kids);
    return hit;
}

// ------------------------------------------------------------- recording

// The PolyPoint requests one client sends, and one kind of event delivered
// to it, over a connection of the recorder's own (the RECORD extension).
class Recorder {
  public:
    struct Log {
        int event_type = 0;                            // the delivered event to look for
        bool delivered = false;                        // it has reached the client
        bool died = false;                             // the client has gone
        uint64_t points_before = 0;                    // PolyPoint points before the event
        std::vector<std::pair<int, int>> points_after; // and after it, in order
        Clock::time_point last_request = Clock::now();
    };

    // Records the client owning `resource`; false when it cannot.
    bool start(Display *d, XID resource, int event_type) {
        d_ = d;
        log_.event_type = event_type;
        data_ = XOpenDisplay(DisplayString(d));
        if (!data_) return false;
        XRecordRange *range = XRecordAllocRange();
        range->core_requests.first = range->core_requests.last = X_PolyPoint;
        range->delivered_events.first = range->delivered_events.last = uint8_t(event_type);
        range->client_died = True;
        XRecordClientSpec client = resource;
        ctx_ = XRecordCreateContext(d, 0, &client, 1, &range, 1);
        XFree(range);
        XSync(d, False);
        return ctx_ &&
               XRecordEnableContextAsync(data_, ctx_, on_record, reinterpret_cast<XPointer>(&log_));
    }
    ~Recorder() {
        if (ctx_) {
            XRecordDisableContext(d_, ctx_);
            XRecordFreeContext(d_, ctx_);
            XSync(d_, False);
        }
        if (data_) XCloseDisplay(data_);
    }

    // Takes in what has been recorded so far.
    void poll() { XRecordProcessReplies(data_); }
    const Log &log() const { return log_; }

  private:
    static void on_record(XPointer closure, XRecordInterceptData *d) {
        auto *r = reinterpret_cast<Log *>(closure);
        if (d->category == XRecordFromServer && d->data_len) {
            if ((d->data[0] & 0x7F) == r->event_type) r->delivered = true;
        } else if (d->category == XRecordFromClient && d->data_len && d->data[0] == X_PolyPoint) {
            r->last_request = Clock::now();
            uint16_t len;
            std::memcpy(&len, d->data + 2, 2);
            const size_t head = len == 0 ? 16 : 12; // big requests carry a 32-bit length
            const size_t bytes = size_t(d->data_len) * 4;
            for (size_t off = head; off + 4 <= bytes; off += 4) {
                int16_t p[2];
                std::memcpy(p, d->data + off, 4);
                if (r->delivered)
                    r->points_after.emplace_back(p[0], p[1]);
                else
                    ++r->points_before;
            }
        } else if (d->category == XRecordClientDied) {
            r->died = true;
        }
        XRecordFreeData(d);
    }

    Display *d_ = nullptr, *data_ = nullptr;
    XRecordContext ctx_ = 0;
    Log log_;
};

// ------------------------------------------------------------ the program

// build/hwtest as its own process on a display, driven over XTest and read
// back, its standard output and error kept in files.
class Program {
  public:
    static constexpr const char *kTitle = "Vextu hardware test";

    struct Options {
        std::string path;               // the program
        std::vector<std::string> args;  // its arguments
        std::vector<std::string> env;   // NAME=value changes to this environment
        std::vector<std::string> unset; // and variables left out of it
        std::string dir;                // where it runs, if not here
        std::string out_base;           // <out_base>stdout.txt, stderr.txt; none kept when empty
        int scale = 1;                  // the zoom its HWTEST_SCALE makes
        std::string title = kTitle;     // its window's: a program's own name but for hwtest
        Clock::duration wait = std::chrono::seconds(10); // bound on every wait
    };

    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { stop(); }

    // "" once its window is on the display, else why not.
    std::string start(Display *d, const Options &o) {
        d_ = d;
        o_ = o;
        Spawn s;
        s.args = {o.path};
        s.args.insert(s.args.end(), o.args.begin(), o.args.end());
        std::vector<std::string> env = o.env;
        env.push_back(std::string("DISPLAY=") + DisplayString(d));
        s.env = environment(env, o.unset);
        const bool kept = !o.out_base.empty();
        s.out = out_ = kept ? o.out_base + "stdout.txt" : "/dev/null";
        s.err = err_ = kept ? o.out_base + "stderr.txt" : "/dev/null";
        s.dir = o.dir;
        std::string why;
        pid_ = spawn(s, &why);
        if (pid_ <= 0) return "cannot start " + o.path + ": " + why;
        const auto until = Clock::now() + o.wait;
        while (!find_window(d_, DefaultRootWindow(d_), pid_, o.title.c_str(), win_)) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return o.path + " ended before showing its window:\n" + stderr_text();
            }
            if (Clock::now() > until) return "no window titled \"" + o.title + "\" appeared";
            sleep_ms(10);
        }
        // The key map is out before the window shows.
        start_lines_ = file_text(out_).size();
        return "";
    }

    // Lets go of what is held and kills the program if it still runs.
    void stop() {
        release_all();
        kill_and_reap(pid_);
    }

    Display *display() const { return d_; }
    Window window() const { return win_; }
    pid_t pid() const { return pid_; }
    int scale() const { return o_.scale; }
    const std::string &stdout_path() const { return out_; }
    std::string stderr_text() const { return file_text(err_); }
    // Standard output after the start-up lines.
    std::string stdout_text() const { return file_text(out_).substr(start_lines_); }

    // Still running: not ended, and not yet reaped either.
    bool running() const {
        siginfo_t info{};
        return pid_ > 0 && waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Waits for the program to end; its wait status, or -1 if it runs on.
    int ended() {
        const int status = wait_for(pid_, o_.wait);
        if (status != -1) pid_ = -1;
        return status;
    }
    // Its exit status once it has ended, or -1 on a timeout or a signal.
    int exit_status() {
        const int status = ended();
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits until standard output (after the start-up lines) or error holds
    // `want`; all of it then.
    std::string wait_for_output(bool error, const std::string &want) const {
        std::string got;
        for (auto until = Clock::now() + o_.wait; Clock::now() < until; sleep_ms(5))
            if ((got = error ? stderr_text() : stdout_text()).find(want) != std::string::npos)
                break;
        return got;
    }

    // Its resident memory in kB, from /proc; 0 when it cannot be read.
    long rss_kb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }

    // The bytes it holds on the heap, as it tells them when asked; -1 when
    // no answer comes.
    long heap_bytes() const {
        const std::string tag = "hwtest: heap in use: ";
        const size_t seen = stderr_text().size();
        kill(pid_, SIGUSR1);
        for (auto until = Clock::now() + o_.wait; Clock::now() < until; sleep_ms(5)) {
            const std::string err = stderr_text();
            const size_t at = err.find(tag, seen);
            if (at != std::string::npos && err.find('\n', at) != std::string::npos)
                return std::strtol(err.c_str() + at + tag.size(), nullptr, 10);
        }
        return -1;
    }

    // ---- input

    KeyCode code(const char *keysym) const { return XKeysymToKeycode(d_, XStringToKeysym(keysym)); }
    void key(KeyCode k, bool down) {
        XTestFakeKeyEvent(d_, k, down, CurrentTime);
        XSync(d_, False);
        held_keys_.erase(std::remove(held_keys_.begin(), held_keys_.end(), k), held_keys_.end());
        if (down) held_keys_.push_back(k);
    }
    void key(const char *keysym, bool down) { key(code(keysym), down); }
    void tap(const char *keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // Press and release sent together, so both arrive in one event check.
    void quick_tap(KeyCode k) {
        XTestFakeKeyEvent(d_, k, True, CurrentTime);
        XTestFakeKeyEvent(d_, k, False, CurrentTime);
        XSync(d_, False);
    }
    // The pointer to a point given in window coordinates (anywhere on the
    // screen, inside the window or not).
    void move(int x, int y) {
        int rx, ry;
        Window child;
        XTranslateCoordinates(d_, win_, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(d_, DefaultScreen(d_), rx, ry, CurrentTime);
        XSync(d_, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(d_, b, down, CurrentTime);
        XSync(d_, False);
        held_button_ = down ? b : 0;
    }
    // The first mouse button pressed or let go at a point of the window.
    void touch(int x, int y, bool down) {
        move(x, y);
        button(1, down);
    }
    void quick_click(int x, int y) {
        move(x, y);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    void release_all() {
        if (!d_) return;
        for (KeyCode k : held_keys_)
            XTestFakeKeyEvent(d_, k, False, CurrentTime);
        held_keys_.clear();
        if (held_button_) XTestFakeButtonEvent(d_, held_button_, False, CurrentTime);
        held_button_ = 0;
        XSync(d_, False);
    }
    // The keyboard to the window, as a window manager would give it.
    // "" once it has it, else why not.
    std::string focus() const {
        Spawn s;
        s.args = {"timeout", "10", "xdotool", "windowfocus", "--sync", std::to_string(win_)};
        s.env = environment({std::string("DISPLAY=") + DisplayString(d_)});
        const pid_t pid = spawn(s);
        const int status = pid > 0 ? wait_for(pid, std::chrono::seconds(15)) : -1;
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
        return "xdotool windowfocus: " + describe_status(status);
    }
    // The connection is going away with its server: forget it unclosed.
    void disconnect() { d_ = nullptr; }

    // ---- output

    bool grab(Image &img) const { return grab_window(d_, win_, img, o_.scale); }

    // Paints over LCD pixels from outside, whatever the zoom.
    void paint(const Area &r, uint16_t color) const {
        const int n = o_.scale;
        paint_window(d_, win_, r.x * n, r.y * n, r.w * n, r.h * n, color);
    }

    // Polls the window until the region shows `want` (the loop redraws
    // continually): "" then, else how it differs, the pictures saved as
    // <base>got.png and so on.
    std::string shows(const Image &want, const Area &r, const std::string &base) const {
        Image got;
        bool grabbed = false;
        const auto until = Clock::now() + o_.wait;
        do {
            grabbed = grab(got);
            if (grabbed && differences(got, want, r).empty()) return "";
            sleep_ms(5);
        } while (Clock::now() < until);
        if (!grabbed) return "the window is gone";
        return differences(got, want, r, base);
    }

  private:
    Display *d_ = nullptr;
    Options o_;
    pid_t pid_ = -1;
    Window win_ = 0;
    std::string out_, err_;
    size_t start_lines_ = 0; // bytes of standard output before the window showed
    std::vector<KeyCode> held_keys_;
    unsigned held_button_ = 0;
};

} // namespace harness
