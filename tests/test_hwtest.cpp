// The whole hardware test, run as its own process on X: keys, pointer and
// close requests go in through XTest and the window manager protocol, and
// the window is read back and compared pixel by pixel with the screen the
// program should show, drawn with the same screen library on the
// recording display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "hwtest_screen.h"
#include "target.h"
#include "target/recording/recording.h"

// X11 last: its macros (None, Bool, Status, ...) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

#include "xscreen.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(10); // bound on every wait
constexpr int kW = rec::kWidth, kH = rec::kHeight;
const char *const kTitle = "Vextu hardware test";

// ---------------------------------------------------------------- pictures

bool write_rgb_png(const std::string &path, const Image &img) {
    return rec::write_rgb_png(path, img.px);
}

// A picture file as 320 x 240 pixels; false when it is not one.
bool read_picture(const std::string &path, Image &img) {
    img.px = read_png(path);
    return img.px.size() == size_t(kW) * kH;
}

std::string test_name() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? info->name() : "hwtest";
    std::replace(name.begin(), name.end(), '/', '_'); // parameterised tests
    return name;
}

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// This process's environment with HWTEST_SCALE as given (left out when null).
std::vector<std::string> environment(const char *scale) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "HWTEST_SCALE=", 13) != 0) env.emplace_back(*e);
    if (scale) env.push_back(std::string("HWTEST_SCALE=") + scale);
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> p;
    for (auto &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

std::string out_path(const std::string &what) {
    return std::string(OUT_DIR) + "/" + test_name() + "_" + what;
}

// ------------------------------------------------- the screen it should show

constexpr u16 kMarker = 0x07E0; // green: never drawn by the program

// The screen after the first pass with no key held and the sticks at rest.
void draw_start_screen() { draw_pass(kNoKey); }

void draw_buttons(const std::string &digits) {
    LCD_PrintStringXY(10, 40, "Buttons:\n");
    LCD_PrintString(digits.c_str());
}

void draw_touch(const char *position, const char *pressure) {
    LCD_PrintStringXY(10, 90, position);
    LCD_PrintString(pressure);
}

// Pixels of ink in a band of rows of the canvas.
int ink_in_rows(int y, int h) {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int x = 0; x < kW; ++x)
            n += rec::at(x, yy).color == 0xFFFF;
    return n;
}

// ------------------------------------------------------------------ X side

// One connection for the whole run, never closed: a server that sees its
// last client go resets, and refuses connections while it does.
Display *x_display() {
    static Display *d = [] {
        Display *c = nullptr;
        for (auto until = Clock::now() + kWait; !c && Clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            c = XOpenDisplay(nullptr);
        if (c) XSetErrorHandler(count_x_errors);
        return c;
    }();
    return d;
}

// The viewable window with the program's title and process id, searched
// from w down (a window manager puts it inside its frame).
bool find_window(Display *d, ::Window w, pid_t pid, Atom pid_atom, ::Window &found) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        char *name = nullptr;
        bool titled = XFetchName(d, w, &name) && name && std::strcmp(name, kTitle) == 0;
        if (name) XFree(name);
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *prop = nullptr;
        bool ours = false;
        if (titled &&
            XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                               &prop) == Success &&
            prop && n == 1)
            ours = pid_t(*reinterpret_cast<unsigned long *>(prop)) == pid;
        if (prop) XFree(prop);
        if (ours) {
            found = w;
            return true;
        }
    }
    ::Window root, parent, *kids = nullptr;
    unsigned nkids = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &nkids)) return false;
    bool hit = false;
    for (unsigned i = 0; i < nkids && !hit; ++i)
        hit = find_window(d, kids[i], pid, pid_atom, found);
    if (kids) XFree(kids);
    return hit;
}

// What came over the wire to and from one client while it was recorded.
struct Recorded {
    int event_type = 0;                            // the delivered event to look for
    bool delivered = false;                        // it has reached the client
    bool died = false;                             // the client has gone
    uint64_t points_before = 0;                    // PolyPoint points before the event
    std::vector<std::pair<int, int>> points_after; // and after it, in order
    Clock::time_point last_request = Clock::now();
};

void on_record(XPointer closure, XRecordInterceptData *d) {
    auto *r = reinterpret_cast<Recorded *>(closure);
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

// Order of a pixel in one pass of the loop's own drawing: the voltage,
// throttle and rudder lines, glyph by glyph, each row by row. -1 when the
// pixel belongs to none of them.
constexpr int kPassGlyphs[3] = {15, 29, 29};
constexpr int kPassPixels = (15 + 29 + 29) * 64;

long pass_order(int x, int y) {
    if (y < 60 || y >= 90 || x < 10) return -1;
    const int line = (y - 60) / 10, row = (y - 60) % 10;
    const int glyph = (x - 10) / 9, col = (x - 10) % 9;
    if (row >= 8 || col >= 8 || glyph >= kPassGlyphs[line]) return -1;
    int before = 0;
    for (int l = 0; l < line; ++l)
        before += kPassGlyphs[l];
    return (long(before + glyph) * 8 + row) * 8 + col;
}

// One run of build/hwtest on the display, its window and its input.
class Hwtest : public ::testing::Test {
  protected:
    void SetUp() override {
        dpy_ = x_display();
        ASSERT_NE(dpy_, nullptr) << "no X display";
        ASSERT_NO_FATAL_FAILURE(start());
    }

    void TearDown() override {
        for (KeyCode k : held_)
            XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
        if (button_held_) XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        if (dpy_) XSync(dpy_, False);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void start() {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        stdout_path_ = out_path("stdout.txt");
        stderr_path_ = out_path("stderr.txt");
        posix_spawn_file_actions_addopen(&fa, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&fa, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (!dir_.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
        char *argv[] = {const_cast<char *>(HWTEST_PATH), nullptr};
        std::vector<std::string> env = environment(scale_text_);
        int err = posix_spawn(&pid_, HWTEST_PATH, &fa, nullptr, argv, pointers(env).data());
        posix_spawn_file_actions_destroy(&fa);
        ASSERT_EQ(err, 0) << "cannot start " << HWTEST_PATH << ": " << std::strerror(err);

        Atom pid_atom = XInternAtom(dpy_, "_NET_WM_PID", False);
        auto until = Clock::now() + kWait;
        while (!find_window(dpy_, DefaultRootWindow(dpy_), pid_, pid_atom, win_)) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                FAIL() << "hwtest ended before showing its window:\n" << child_stderr();
            }
            ASSERT_LT(Clock::now(), until) << "no window titled \"" << kTitle << "\" appeared";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The key map is out before the window shows.
        start_lines_ = file_text(stdout_path_).size();
    }

    std::string child_stderr() const { return file_text(stderr_path_); }
    // Standard output after the start-up lines.
    std::string child_stdout() const { return file_text(stdout_path_).substr(start_lines_); }

    // Still running: not ended, and not yet reaped either.
    bool running() {
        siginfo_t info{};
        return pid_ > 0 && waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Waits until the program's standard output (after the start-up lines)
    // or error holds `want`; all of it then.
    std::string wait_for_output(bool error, const std::string &want) {
        std::string got;
        for (auto until = Clock::now() + kWait; Clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
            if ((got = error ? child_stderr() : child_stdout()).find(want) != std::string::npos)
                break;
        return got;
    }

    void focus() {
        std::string cmd = "timeout 10 xdotool windowfocus --sync " + std::to_string(win_);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    KeyCode code(const char *key) { return XKeysymToKeycode(dpy_, XStringToKeysym(key)); }
    void key_down(const char *key) { key_down(code(key)); }
    void key_up(const char *key) { key_up(code(key)); }
    void key_down(KeyCode k) {
        XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
        XSync(dpy_, False);
        held_.push_back(k);
    }
    void key_up(KeyCode k) {
        XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
        XSync(dpy_, False);
        for (size_t i = 0; i < held_.size(); ++i)
            if (held_[i] == k) held_.erase(held_.begin() + long(i));
    }
    void tap(const char *key) {
        key_down(key);
        key_up(key);
    }
    // Press and release sent together, so both arrive in one event check.
    void quick_tap(KeyCode k) {
        XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
        XSync(dpy_, False);
    }
    void quick_click(int x, int y) {
        int rx, ry;
        ::Window child;
        XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XSync(dpy_, False);
    }

    // Press or release the first mouse button at a point of the window.
    void touch(int x, int y, bool down) {
        int rx, ry;
        ::Window child;
        XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, down, CurrentTime);
        XSync(dpy_, False);
        button_held_ = down;
    }

    // The window as LCD pixels: each scale x scale block of the window
    // one pixel, or {1, 2, 3} (no colour the LCD has) when it is not one colour.
    bool grab(Image &img) {
        if (scale_ == 1) return grab_window(dpy_, win_, img);
        const int before = x_errors;
        std::vector<rec::Rgb> px = read_window(dpy_, win_, 0, 0, kW * scale_, kH * scale_);
        XSync(dpy_, False);
        if (px.empty() || x_errors != before) return false;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                auto at = [&](int i, int j) {
                    return px[size_t(y * scale_ + j) * size_t(kW * scale_) +
                              size_t(x * scale_ + i)];
                };
                img.at(x, y) = at(0, 0);
                for (int j = 0; j < scale_; ++j)
                    for (int i = 0; i < scale_; ++i)
                        if (!same(at(i, j), at(0, 0))) img.at(x, y) = {1, 2, 3};
            }
        return true;
    }

    // Paints over LCD pixels from outside, whatever the zoom.
    void paint(int x, int y, int w, int h, u16 color) {
        paint_window(dpy_, win_, x * scale_, y * scale_, w * scale_, h * scale_, color);
    }

    // Polls the window until it shows the recording canvas (the loop
    // redraws continually). On a timeout the last picture, the wanted one
    // and their difference go to PNGs named in the message.
    ::testing::AssertionResult Shows(const std::string &what) {
        const Image want = canvas_image();
        Image got;
        auto until = Clock::now() + kWait;
        bool grabbed = false;
        do {
            grabbed = grab(got);
            if (grabbed && got.px.size() == want.px.size() &&
                std::equal(got.px.begin(), got.px.end(), want.px.begin(), same))
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < until);
        if (!grabbed)
            return ::testing::AssertionFailure() << "window gone before it showed " << what;

        Image diff;
        int n = 0, fx = -1, fy = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                rec::Rgb g = got.at(x, y), w = want.at(x, y);
                if (same(g, w)) {
                    diff.at(x, y) = {uint8_t(g.r / 4), uint8_t(g.g / 4), uint8_t(g.b / 4)};
                    continue;
                }
                diff.at(x, y) = {255, 0, 255};
                if (n++ == 0) fx = x, fy = y;
            }
        const std::string gp = out_path("got.png"), wp = out_path("want.png"),
                          dp = out_path("diff.png");
        write_rgb_png(gp, got);
        rec::write_png(wp);
        write_rgb_png(dp, diff);
        rec::Rgb g = got.at(fx, fy), w = want.at(fx, fy);
        return ::testing::AssertionFailure()
               << "window does not show " << what << ": " << n << " pixel(s) differ, first at ("
               << fx << ", " << fy << "), got (" << int(g.r) << ", " << int(g.g) << ", " << int(g.b)
               << ") wanted (" << int(w.r) << ", " << int(w.g) << ", " << int(w.b)
               << ")\n  got:  " << gp << "\n  want: " << wp << "\n  diff: " << dp;
    }

    // Lets the loop run a few more passes. An unchanged screen sends nothing,
    // so each round moves the rudder up a step and back, and waits for the
    // rudder line to show each: the line comes after the throttle and
    // button lines in a pass, and keys arrive in order, so every input
    // before has been shown by then.
    ::testing::AssertionResult Passes(int n) {
        focus();
        const Image rest = canvas_image();
        LCD_PrintStringXY(10, 80, "Rudder  : FE66 Aileron : FFFF\n");
        const Image moved = canvas_image();
        LCD_PrintStringXY(10, 80, "Rudder  : FFFF Aileron : FFFF\n");
        for (int i = 0; i < n; ++i)
            for (const char *key : {"w", "s"}) {
                const Image &want = *key == 'w' ? moved : rest;
                tap(key);
                auto until = Clock::now() + kWait;
                for (;;) {
                    Image got;
                    bool shown = grab(got);
                    for (int y = 80; shown && y < 88; ++y)
                        for (int x = 10; shown && x < 10 + 29 * 9; ++x)
                            shown = same(got.at(x, y), want.at(x, y));
                    if (shown) break;
                    if (Clock::now() > until)
                        return ::testing::AssertionFailure()
                               << "the loop stopped showing the rudder line";
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        return ::testing::AssertionSuccess();
    }

    // Makes the program draw: touch lines at a new position each time.
    void stir() {
        static int step = 0;
        const int x = 20 + step++ % 200;
        touch(x, 20, true);
        touch(x, 20, false);
    }

    // Waits for the process to end; its exit status, or -1 on a timeout or
    // a signal.
    int exit_status() {
        auto until = Clock::now() + kWait;
        while (Clock::now() < until) {
            int status;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Stops the program, lets the server take in everything it had sent,
    // does `act` (which must deliver an event of `event_type`), lets it go
    // on and records every point it draws until it is gone.
    void record_until_gone(int event_type, const std::function<void()> &act, Recorded &r) {
        r.event_type = event_type;
        Display *data = XOpenDisplay(nullptr);
        ASSERT_NE(data, nullptr);
        XRecordRange *range = XRecordAllocRange();
        range->core_requests.first = range->core_requests.last = X_PolyPoint;
        range->delivered_events.first = range->delivered_events.last = uint8_t(event_type);
        range->client_died = True;
        XRecordClientSpec client = win_;
        XRecordContext ctx = XRecordCreateContext(dpy_, 0, &client, 1, &range, 1);
        XFree(range);
        XSync(dpy_, False);
        ASSERT_TRUE(ctx);
        ASSERT_TRUE(
            XRecordEnableContextAsync(data, ctx, on_record, reinterpret_cast<XPointer>(&r)));
        auto until = Clock::now() + kWait;
        // A still screen sends nothing: give it something to draw.
        while (r.points_before == 0 && Clock::now() < until) {
            stir();
            for (int i = 0; i < 20 && r.points_before == 0; ++i) {
                XRecordProcessReplies(data);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_GT(r.points_before, 0u) << "recording caught none of the program's drawing";

        ASSERT_EQ(kill(pid_, SIGSTOP), 0);
        // Quiet for a while: the server has drained the stopped client.
        while (Clock::now() - r.last_request < std::chrono::milliseconds(200) &&
               Clock::now() < until) {
            XRecordProcessReplies(data);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        act();
        XSync(dpy_, False);
        while (!r.delivered && Clock::now() < until) {
            XRecordProcessReplies(data);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The server records the event as it queues it for the client; a
        // round trip and a moment more and it has surely been written out.
        XSync(dpy_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(kill(pid_, SIGCONT), 0);
        while (!r.died && Clock::now() < until) {
            XRecordProcessReplies(data);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        XRecordDisableContext(dpy_, ctx);
        XRecordFreeContext(dpy_, ctx);
        XSync(dpy_, False);
        XCloseDisplay(data);
        ASSERT_TRUE(r.delivered) << "the event never reached the program";
        ASSERT_TRUE(r.died) << "the program did not end:\n" << child_stderr();
    }

    // The drawing after the event must be the rest of one pass: each
    // pixel belongs to the loop's lines and comes later in the pass than
    // the one before, so no new pass has begun.
    static ::testing::AssertionResult RestOfOnePass(const Recorded &r) {
        long last = -1;
        for (size_t i = 0; i < r.points_after.size(); ++i) {
            auto [x, y] = r.points_after[i];
            long order = pass_order(x, y);
            if (order < 0)
                return ::testing::AssertionFailure()
                       << "point " << i << " after the event, (" << x << ", " << y
                       << "), is not part of the loop's lines";
            if (order <= last)
                return ::testing::AssertionFailure() << "point " << i << " after the event, (" << x
                                                     << ", " << y << "), starts another pass";
            last = order;
        }
        if (r.points_after.size() > size_t(kPassPixels))
            return ::testing::AssertionFailure()
                   << r.points_after.size() << " points after the event";
        return ::testing::AssertionSuccess();
    }

    Display *dpy_ = nullptr;
    pid_t pid_ = -1;
    ::Window win_ = 0;
    const char *scale_text_ = nullptr; // HWTEST_SCALE for the program, if any
    int scale_ = 1;                    // the zoom it makes
    std::string dir_;                  // where the program runs, if not here
    std::string stdout_path_, stderr_path_;
    size_t start_lines_ = 0; // bytes of standard output before the window showed
    std::vector<KeyCode> held_;
    bool button_held_ = false;
};

TEST_F(Hwtest, StartScreenShowsSignOnCircleAndFirstPass) {
    draw_start_screen();
    // The comparison means something only if the text has ink.
    for (int row : {10, 20, 30, 40, 50, 60, 70, 80})
        EXPECT_GT(ink_in_rows(row, 8), 0) << row;
    EXPECT_TRUE(Shows("the start screen"));
}

TEST_F(Hwtest, ButtonLinesRedrawnOnlyWhenTheScanChanges) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));

    // Cover both button lines from outside; an unchanged scan leaves the
    // cover in place however many passes run.
    paint(10, 40, 287, 18, kMarker);
    fill(10, 40, 287, 18, kMarker);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the button lines still covered"));

    // The program sends only what differs from its own picture, so the
    // cover goes only when the window is exposed and repainted from it.
    XClearArea(dpy_, win_, 10, 40, 287, 18, True);
    XSync(dpy_, False);
    fill(10, 40, 287, 18, 0x0000);
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("the button lines after an exposure"));

    focus();
    key_down("1");
    draw_buttons("10000000000000000000000000000000");
    EXPECT_TRUE(Shows("the button lines redrawn with key 1 held"));
    key_up("1");
    draw_buttons(kNoKey);
    EXPECT_TRUE(Shows("the button lines redrawn after key 1 was let go"));
}

TEST_F(Hwtest, HeldDigitKeysShowAsDigitOneInTheirPlace) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    struct Step {
        const char *key;
        bool down;
        const char *digits;
    } steps[] = {
        {"1", true, "10000000000000000000000000000000"},
        {"0", true, "10000000010000000000000000000000"},
        {"1", false, "00000000010000000000000000000000"},
        {"0", false, kNoKey},
    };
    for (const Step &s : steps) {
        s.down ? key_down(s.key) : key_up(s.key);
        draw_buttons(s.digits);
        ASSERT_TRUE(
            Shows(std::string("the buttons after key ") + s.key + (s.down ? " down" : " up")));
    }
}

TEST_F(Hwtest, TenThrottleUpsReachF005AndAnEleventhChangesNothing) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    for (int i = 0; i < 10; ++i)
        tap("q");
    LCD_PrintStringXY(10, 70, "Throttle: F005 Elevator: FFFF\n");
    ASSERT_TRUE(Shows("the throttle at step 10"));
    tap("q");
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the throttle still at step 10"));
}

TEST_F(Hwtest, TouchLinesAppearAtAClickAndStayAfterRelease) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    touch(160, 120, true);
    draw_touch("x :  128 y :  120\n", "z1:    0 z2:    0\n");
    ASSERT_TRUE(Shows("the touch lines while pressed"));

    touch(160, 120, false);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the touch lines after release"));
    // Released, the panel is not sampled: a cover over the lines stays.
    paint(10, 90, 152, 18, kMarker);
    fill(10, 90, 152, 18, kMarker);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the touch lines covered and not redrawn"));
}

TEST_F(Hwtest, KeyXEndsTheProgramWithStatusZeroWithinOnePass) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    Recorded r;
    ASSERT_NO_FATAL_FAILURE(record_until_gone(
        KeyPress, [&] { tap("x"); }, r));
    EXPECT_TRUE(RestOfOnePass(r));
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

TEST_F(Hwtest, CloseRequestTurnsThePowerOffWithStatusZero) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    auto close_request = [&] {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = win_;
        e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, win_, False, NoEventMask, &e);
        XSync(dpy_, False);
    };
    Recorded r;
    ASSERT_NO_FATAL_FAILURE(record_until_gone(ClientMessage, close_request, r));
    EXPECT_TRUE(RestOfOnePass(r));
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

// The start-up lines tell a user the whole key map.
TEST_F(Hwtest, StartUpPrintsTheKeyMapInAFewLines) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    const std::string out = file_text(stdout_path_);
    for (const char *what :
         {"1 ... 9, 0", "keypad", "q/a", "w/s", "e/d", "r/f", "x", "mouse", "closing the window"})
        EXPECT_NE(out.find(what), std::string::npos) << "no \"" << what << "\" in:\n" << out;
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 8) << out;
}

// A click's press and release arrive in one event check; each must show.
TEST_F(Hwtest, TwentyQuickClicksEachShowWhereTheyWere) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    for (int i = 0; i < 20; ++i) {
        const int x = 15 + i * 15, y = 120 + i * 5;
        quick_click(x, y);
        char line[40];
        std::snprintf(line, sizeof line, "x : %4d y : %4d\n", x * 256 / 320, y);
        draw_touch(line, "z1:    0 z2:    0\n");
        ASSERT_TRUE(Shows("the touch lines of click " + std::to_string(i + 1)));
    }
}

// A digit tapped within one pass: the button lines, covered from outside,
// are drawn again only if the scan saw the press.
TEST_F(Hwtest, KeyTappedWithNoDelayShows) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    const struct {
        const char *key;
        int button;
    } taps[] = {{"1", 0}, {"5", 4}, {"0", 9}};
    for (const auto &t : taps) {
        // Only pixels that change go to the window: under a cover from
        // outside, the tap shows where its digit 1 and the 0 after it
        // differ, in the colours of the 0.
        std::string held = kNoKey;
        held[size_t(t.button)] = '1';
        const int cx = 10 + 9 * t.button, cy = 50;
        u16 one[8][8], zero[8][8];
        draw_buttons(held);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                one[r][c] = rec::at(cx + c, cy + r).color;
        draw_buttons(kNoKey);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                zero[r][c] = rec::at(cx + c, cy + r).color;
        paint(10, 40, 287, 18, kMarker);
        fill(10, 40, 287, 18, kMarker);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (one[r][c] != zero[r][c])
                    LCD_DrawPixelXY(unsigned(cx + c), unsigned(cy + r), zero[r][c]);
        quick_tap(code(t.key));
        EXPECT_TRUE(
            Shows(std::string("the tapped digit drawn and cleared after a tap of ") + t.key));
    }
}

// No window manager, the X focus following the pointer: the toolkit gives
// no widget the focus and hands keys over as shortcuts.
TEST_F(Hwtest, KeysWorkWithoutToolkitFocusAndEscapeKeepsItRunning) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    // The pointer comes in from outside, as a user's would.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), 1000, 760, CurrentTime);
    XSetInputFocus(dpy_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
    int rx, ry;
    ::Window child;
    XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 160, 20, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
    XSync(dpy_, False);

    key_down("2");
    draw_buttons("01000000000000000000000000000000");
    ASSERT_TRUE(Shows("button 1 held"));
    key_up("2");
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("button 1 let go"));
    // Held while the pointer leaves: its key-up will go elsewhere.
    key_down("3");
    draw_buttons("00100000000000000000000000000000");
    ASSERT_TRUE(Shows("button 2 held"));
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), 1000, 760, CurrentTime);
    XSync(dpy_, False);
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("button 2 let go as the pointer left"));
    key_up("3");
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
    XSync(dpy_, False);
    tap("Escape");
    tap("w");
    LCD_PrintStringXY(10, 70, kRestThrottle);
    LCD_PrintString("Rudder  : FE66 Aileron : FFFF\n");
    ASSERT_TRUE(Shows("the rudder one step up after Escape"));
    EXPECT_TRUE(running()) << child_stderr();
    tap("x");
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

TEST_F(Hwtest, KeypadDigitsPressTheirButtons) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    // Num Lock is off: the keys give KP_End ... KP_Insert, digits all the same.
    key_down("KP_1");
    key_down("KP_0");
    draw_buttons("10000000010000000000000000000000");
    ASSERT_TRUE(Shows("buttons 0 and 9 held on the keypad"));
    key_up("KP_1");
    key_up("KP_0");
    draw_buttons(kNoKey);
    EXPECT_TRUE(Shows("the keypad digits let go"));
}

// On a French keyboard the top row gives & é " ' ( - è _ ç à unshifted.
class HwtestFrench : public Hwtest {
  protected:
    void SetUp() override {
        Display *d = x_display();
        ASSERT_NE(d, nullptr) << "no X display";
        saved_ = out_path("keymap.xkm");
        ASSERT_EQ(run("xkbcomp -w 0 -xkm \"$DISPLAY\" " + saved_), 0) << "cannot save the layout";
        ASSERT_EQ(run("setxkbmap fr"), 0);
        ASSERT_EQ(keysym_now(10), XStringToKeysym("ampersand")) << "setxkbmap fr did not apply";
        Hwtest::SetUp();
    }
    void TearDown() override {
        Hwtest::TearDown();
        run("xkbcomp -w 0 " + saved_ + " \"$DISPLAY\"");
    }
    static int run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()); }
    // Looked up on a new connection: the shared one keeps the old layout.
    static KeySym keysym_now(KeyCode k) {
        Display *d = XOpenDisplay(nullptr);
        int n = 0;
        KeySym *syms = XGetKeyboardMapping(d, k, 1, &n);
        const KeySym s = n > 0 ? syms[0] : NoSymbol;
        XFree(syms);
        XCloseDisplay(d);
        return s;
    }
    static KeyCode keycode_now(const char *name) {
        Display *d = XOpenDisplay(nullptr);
        const KeyCode k = XKeysymToKeycode(d, XStringToKeysym(name));
        XCloseDisplay(d);
        return k;
    }
    std::string saved_;
};

TEST_F(HwtestFrench, TopRowDigitsPressButtonsAndSticksFollowTheirLetters) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    key_down(KeyCode(10)); // & 1
    key_down(KeyCode(19)); // à 0
    draw_buttons("10000000010000000000000000000000");
    ASSERT_TRUE(Shows("buttons 0 and 9 held by the keys & and à"));
    key_up(KeyCode(10));
    key_up(KeyCode(19));
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("the top row let go"));

    // q and w sit elsewhere on this keyboard; they are still q and w.
    const KeyCode q = keycode_now("q"), w = keycode_now("w");
    ASSERT_NE(q, KeyCode(24)) << "q is where a US keyboard has it";
    for (KeyCode k : {q, q, w}) {
        key_down(k);
        key_up(k);
    }
    LCD_PrintStringXY(10, 70, "Throttle: FCCD Elevator: FFFF\n");
    LCD_PrintString("Rudder  : FE66 Aileron : FFFF\n");
    EXPECT_TRUE(Shows("throttle two steps, rudder one step up"));
}

// Destroyed without being asked (xdotool windowclose), the window cannot
// come back: a message and status 1, as for a lost display.
TEST_F(Hwtest, WindowDestroyedFromOutsideEndsWithStatusOneAndSaysSo) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    const std::string cmd = "timeout 10 xdotool windowclose " + std::to_string(win_);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(exit_status(), 1) << child_stderr();
    EXPECT_NE(child_stderr().find("window was destroyed"), std::string::npos) << child_stderr();
}

// The two targets side by side: the headless program's shot after a
// script, and the window after the same inputs, show the same picture.
TEST_F(Hwtest, HeadlessShotEqualsTheWindowAfterTheSameInputs) {
    auto draw_after_inputs = [] {
        draw_start_screen();
        draw_buttons("10001000000000000000000000000000");
        LCD_PrintStringXY(10, 70, "Throttle: F005 Elevator: FFFF\n");
        draw_touch("x :   80 y :   60\n", "z1:    0 z2:    0\n");
    };
    std::string script = "# sign-on and a first pass\npasses 1\ndown 1\ndown 5\n";
    for (int i = 0; i < 10; ++i)
        script += "key q\n";
    const std::string shot = out_path("headless.png");
    std::remove(shot.c_str());
    script += "touch 100 60\nlift\npasses 1\nshot " + shot + "\noff\n";
    const Ran ran = run_headless(script, out_path("headless"));
    ASSERT_EQ(ran.status, 0) << ran.err;
    Image headless;
    headless.px = read_png(shot);
    ASSERT_EQ(headless.px.size(), size_t(kW) * kH) << "no picture in " << shot;
    // What the script stands for, so that both cannot agree on nothing.
    draw_after_inputs();
    ASSERT_TRUE(std::equal(headless.px.begin(), headless.px.end(), canvas_image().px.begin(), same))
        << shot << " does not show the inputs";

    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    key_down("1");
    key_down("5");
    for (int i = 0; i < 10; ++i)
        tap("q");
    touch(100, 60, true);
    touch(100, 60, false);
    draw_after_inputs();
    EXPECT_TRUE(Shows("the headless program's shot " + shot));
}

// -------------------------------------------------- zoom and screenshots

// An empty folder of this test's own.
std::string fresh_dir() {
    const std::string d = out_path("dir");
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The program with HWTEST_SCALE set to the parameter, in a folder of its own.
class Zoomed : public Hwtest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        text_ = std::to_string(GetParam());
        scale_text_ = text_.c_str();
        scale_ = GetParam();
        dir_ = fresh_dir();
        Hwtest::SetUp();
    }

    // Maps a window over part of ours and takes it away again.
    void cover(int x, int y, int w, int h) {
        int rx, ry;
        ::Window child, root = DefaultRootWindow(dpy_);
        XTranslateCoordinates(dpy_, win_, root, x, y, &rx, &ry, &child);
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        attrs.background_pixel = x_pixel(dpy_, rec::to_rgb(kMarker));
        ::Window c =
            XCreateWindow(dpy_, root, rx, ry, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(dpy_, c);
        XSync(dpy_, False);
        XUnmapWindow(dpy_, c);
        XDestroyWindow(dpy_, c);
        XSync(dpy_, False);
    }

    std::string text_;
};

INSTANTIATE_TEST_SUITE_P(Scales, Zoomed, ::testing::Values(1, 3));

TEST_P(Zoomed, EachLcdPixelIsOneBlockOfTheWindow) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    EXPECT_EQ(a.width, kW * scale_);
    EXPECT_EQ(a.height, kH * scale_);
    draw_start_screen();
    EXPECT_TRUE(Shows("the start screen, each pixel a block"));
}

TEST_P(Zoomed, AClickReadsTheLcdPixelUnderIt) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    const int n = scale_;
    struct Click {
        int x, y;
        const char *reads;
    } const clicks[] = {
        {160 * n, 120 * n, "x :  128 y :  120\n"},
        {160 * n, 121 * n - 1, "x :  128 y :  120\n"}, // the pixel's last window row
        {160 * n, 121 * n, "x :  128 y :  121\n"},
        {n - 1, 0, "x :    0 y :    0\n"},
    };
    for (const Click &c : clicks) {
        touch(c.x, c.y, true);
        draw_touch(c.reads, "z1:    0 z2:    0\n");
        ASSERT_TRUE(Shows("the touch lines of a click at (" + std::to_string(c.x) + ", " +
                          std::to_string(c.y) + ")"));
        touch(c.x, c.y, false);
    }
}

TEST_P(Zoomed, AnExposureRepaintsThePicture) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    // Stopped, the program cannot repaint: the uncovered part is lost until
    // it goes on.
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    cover(140 * scale_, 0, 120 * scale_, kH * scale_);
    Image got;
    const Image want = canvas_image();
    const bool lost = grab(got) && !std::equal(got.px.begin(), got.px.end(), want.px.begin(), same);
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    if (!lost) GTEST_SKIP() << "this X server restores covered windows itself";
    EXPECT_TRUE(Shows("the start screen after an exposure"));
}

TEST_P(Zoomed, F12SavesWhatTheLcdShowsAndPressesNoButton) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    Image window;
    ASSERT_TRUE(grab(window));
    focus();
    tap("F12");
    ASSERT_EQ(wait_for_output(false, "hwtest-1.png\n"), "hwtest-1.png\n") << child_stderr();
    Image saved;
    ASSERT_TRUE(read_picture(dir_ + "/hwtest-1.png", saved));
    int differ = 0;
    for (size_t i = 0; i < saved.px.size(); ++i)
        differ += !same(saved.px[i], window.px[i]);
    EXPECT_EQ(differ, 0) << "pixels of the picture unlike the window at scale 1";
    EXPECT_TRUE(Shows("the start screen after F12"));
}

// A folder that already holds some of the pictures.
class Screenshots : public Hwtest {
  protected:
    void SetUp() override {
        dir_ = fresh_dir();
        for (const char *n : {"1", "3"})
            std::ofstream(dir_ + "/hwtest-" + n + ".png") << "kept " << n;
        Hwtest::SetUp();
    }
};

TEST_F(Screenshots, NumberedPicturesNeverOverwriteAFile) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    tap("F12");
    ASSERT_EQ(wait_for_output(false, "hwtest-2.png\n"), "hwtest-2.png\n") << child_stderr();
    tap("F12");
    ASSERT_EQ(wait_for_output(false, "hwtest-4.png\n"), "hwtest-2.png\nhwtest-4.png\n");
    EXPECT_EQ(file_text(dir_ + "/hwtest-1.png"), "kept 1");
    EXPECT_EQ(file_text(dir_ + "/hwtest-3.png"), "kept 3");
    const Image want = canvas_image();
    for (const char *n : {"2", "4"}) {
        Image saved;
        ASSERT_TRUE(read_picture(dir_ + "/hwtest-" + n + ".png", saved)) << n;
        EXPECT_TRUE(std::equal(saved.px.begin(), saved.px.end(), want.px.begin(), same)) << n;
    }
}

// As root no permission keeps a file out; a folder that is gone does.
TEST_F(Screenshots, F12WhereNoFileCanBeMadeSaysWhyAndTheProgramGoesOn) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    std::filesystem::remove_all(dir_);
    focus();
    const std::string why = "hwtest: cannot write hwtest-1.png: No such file or directory\n";
    tap("F12");
    EXPECT_EQ(wait_for_output(true, why), why);
    key_down("1");
    draw_buttons("10000000000000000000000000000000");
    EXPECT_TRUE(Shows("the button lines with key 1 held, after the failed picture"));
    key_up("1");
    tap("F12");
    EXPECT_EQ(wait_for_output(true, why + why), why + why);
    EXPECT_EQ(child_stdout(), "");
}

// Runs the program with the environment `env` (DISPLAY left out) to its
// end: false when it does not end by itself; its status and standard error.
::testing::AssertionResult run_without_display(std::vector<std::string> env, int &status,
                                               std::string &err) {
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string &e) { return e.rfind("DISPLAY=", 0) == 0; }),
              env.end());
    const std::string err_path = out_path("stderr.txt");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char *argv[] = {const_cast<char *>(HWTEST_PATH), nullptr};
    pid_t pid;
    int e = posix_spawn(&pid, HWTEST_PATH, &fa, nullptr, argv, pointers(env).data());
    posix_spawn_file_actions_destroy(&fa);
    if (e) return ::testing::AssertionFailure() << std::strerror(e);

    auto until = Clock::now() + kWait;
    pid_t r = 0;
    while ((r = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (r == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return ::testing::AssertionFailure() << "hwtest without a display did not end";
    }
    err = file_text(err_path);
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status) << "\n"
                                             << err;
    return ::testing::AssertionSuccess();
}

// Without a display the toolkit cannot open the window: its message, and
// a failing status, not a hang or a crash.
TEST(HwtestWithoutDisplay, FailsWithTheToolkitsMessage) {
    int status = 0;
    std::string err;
    ASSERT_TRUE(run_without_display(environment(nullptr), status, err));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(err.find("Can't open display"), std::string::npos) << err;
    EXPECT_NE(err.find("scripts/run.sh"), std::string::npos) << err;
}

// Checked before the window opens: the message even with no display to open.
TEST(HwtestWithoutDisplay, ScaleOtherThanOneToEightEndsWithStatusTwo) {
    for (const char *bad : {"0", "9", "2x", "", "-1", " 2", "10", "3 "}) {
        SCOPED_TRACE(std::string("HWTEST_SCALE='") + bad + "'");
        int status = 0;
        std::string err;
        ASSERT_TRUE(run_without_display(environment(bad), status, err));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(err, std::string("hwtest: HWTEST_SCALE must be an integer from 1 to 8, got '") +
                           bad + "'\n");
    }
}

} // namespace
