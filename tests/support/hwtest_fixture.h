// One run of build/hwtest per test, on this process's private X server:
// keys, pointer and close requests go in over XTest and the window manager
// protocol, and the window is compared pixel by pixel with the screen the
// program should show, drawn with the same screen library on the recording
// display (hwtest_screen.h). Include it after the other headers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hwtest_screen.h"
#include "target.h"
#include "target/recording/recording.h"
#include "test_folder.h"
#include "window_harness.h"

namespace hwtest {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(10); // bound on every wait
constexpr u16 kMarker = 0x07E0;                  // green: never drawn by the program

inline std::string out_path(const std::string &what) {
    return std::string(OUT_DIR) + "/" + test_name() + "_" + what;
}

// ------------------------------------------------- the screen it should show

// The screen after the first pass with no key held and the sticks at rest.
inline void draw_start_screen() { draw_pass(kNoKey); }

inline void draw_buttons(const std::string &digits) {
    LCD_PrintStringXY(10, 40, "Buttons:\n");
    LCD_PrintString(digits.c_str());
}

inline void draw_touch(const char *position, const char *pressure) {
    LCD_PrintStringXY(10, 90, position);
    LCD_PrintString(pressure);
}

// Pixels of ink in a band of rows of the canvas.
inline int ink_in_rows(int y, int h) {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int x = 0; x < LCD_WIDTH; ++x)
            n += rec::at(x, yy).color == 0xFFFF;
    return n;
}

// Order of a pixel in one pass of the loop's own drawing: the voltage,
// throttle and rudder lines, then the touch's two lines of a pass that saw
// one (a tap waits for the pass end, so the pass after it shows it), glyph
// by glyph, each row by row. -1 when the pixel belongs to none of them.
constexpr int kPassLines = 5;
constexpr int kPassGlyphs[kPassLines] = {15, 29, 29, 17, 17};
constexpr int kPassPixels = (15 + 29 + 29 + 17 + 17) * 64;

inline long pass_order(int x, int y) {
    if (y < 60 || y >= 60 + 10 * kPassLines || x < 10) return -1;
    const int line = (y - 60) / 10, row = (y - 60) % 10;
    const int glyph = (x - 10) / 9, col = (x - 10) % 9;
    if (row >= 8 || col >= 8 || glyph >= kPassGlyphs[line]) return -1;
    int before = 0;
    for (int l = 0; l < line; ++l)
        before += kPassGlyphs[l];
    return (long(before + glyph) * 8 + row) * 8 + col;
}

// ------------------------------------------------------------ the fixture

class Hwtest : public ::testing::Test {
  protected:
    void SetUp() override {
        dpy_ = private_display();
        ASSERT_NE(dpy_, nullptr) << "no private X server";
        ASSERT_NO_FATAL_FAILURE(start());
    }

    void TearDown() override { p_.stop(); }

    void start() {
        Program::Options o;
        o.path = HWTEST_PATH;
        if (scale_text_)
            o.env = {std::string("HWTEST_SCALE=") + scale_text_};
        else
            o.unset = {"HWTEST_SCALE"};
        o.dir = dir_;
        o.out_base = out_path("");
        o.scale = scale_;
        o.wait = kWait;
        const std::string why = p_.start(dpy_, o);
        ASSERT_EQ(why, "");
        win_ = p_.window();
        pid_ = p_.pid();
    }

    std::string child_stderr() const { return p_.stderr_text(); }
    std::string child_stdout() const { return p_.stdout_text(); }
    std::string wait_for_output(bool error, const std::string &want) const {
        return p_.wait_for_output(error, want);
    }
    bool running() const { return p_.running(); }
    int exit_status() { return p_.exit_status(); }

    void focus() { ASSERT_EQ(p_.focus(), ""); }
    KeyCode code(const char *key) const { return p_.code(key); }
    void key_down(const char *key) { p_.key(key, true); }
    void key_up(const char *key) { p_.key(key, false); }
    void key_down(KeyCode k) { p_.key(k, true); }
    void key_up(KeyCode k) { p_.key(k, false); }
    void tap(const char *key) { p_.tap(key); }
    void quick_tap(KeyCode k) { p_.quick_tap(k); }
    void quick_click(int x, int y) { p_.quick_click(x, y); }
    void touch(int x, int y, bool down) { p_.touch(x, y, down); }
    bool grab(Image &img) { return p_.grab(img); }
    void paint(int x, int y, int w, int h, u16 color) { p_.paint({x, y, w, h}, color); }

    // The window shows the recording canvas, within the wait. On a timeout
    // the last picture, the wanted one and their difference go to PNGs
    // named in the message.
    ::testing::AssertionResult Shows(const std::string &what, const Area &r = kWhole) {
        const std::string why = p_.shows(canvas_image(), r, out_path(""));
        if (why.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "window does not show " << what << ": " << why;
    }

    // Lets the loop run a few more passes. An unchanged screen sends nothing,
    // so each round moves the rudder up a step and back, and waits for the
    // rudder line to show each: the line comes after the throttle and
    // button lines in a pass, and keys arrive in order, so every input
    // before has been shown by then.
    ::testing::AssertionResult Passes(int n) {
        if (!p_.focus().empty()) return ::testing::AssertionFailure() << "no focus";
        const Image rest = canvas_image();
        LCD_PrintStringXY(10, 80, "Rudder  : FE66 Aileron : FFFF\n");
        const Image moved = canvas_image();
        LCD_PrintStringXY(10, 80, "Rudder  : FFFF Aileron : FFFF\n");
        const Area rudder = {10, 80, 29 * 9, 8};
        for (int i = 0; i < n; ++i)
            for (const char *key : {"w", "s"}) {
                tap(key);
                if (!p_.shows(*key == 'w' ? moved : rest, rudder, "").empty())
                    return ::testing::AssertionFailure()
                           << "the loop stopped showing the rudder line";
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

    // Stops the program, lets the server take in everything it had sent,
    // does `act` (which must deliver an event of `event_type`), lets it go
    // on and records every point it draws until it is gone.
    void record_until_gone(int event_type, const std::function<void()> &act, Recorder::Log &log) {
        Recorder rec;
        ASSERT_TRUE(rec.start(dpy_, win_, event_type)) << "cannot record the program's requests";
        const auto &r = rec.log();
        auto until = Clock::now() + kWait;
        // A still screen sends nothing: give it something to draw.
        while (r.points_before == 0 && Clock::now() < until) {
            stir();
            for (int i = 0; i < 20 && r.points_before == 0; ++i) {
                rec.poll();
                sleep_ms(1);
            }
        }
        ASSERT_GT(r.points_before, 0u) << "recording caught none of the program's drawing";

        ASSERT_EQ(kill(pid_, SIGSTOP), 0);
        // Quiet for a while: the server has drained the stopped client.
        while (Clock::now() - r.last_request < std::chrono::milliseconds(200) &&
               Clock::now() < until) {
            rec.poll();
            sleep_ms(2);
        }
        act();
        XSync(dpy_, False);
        while (!r.delivered && Clock::now() < until) {
            rec.poll();
            sleep_ms(1);
        }
        // The server records the event as it queues it for the client; a
        // round trip and a moment more and it has surely been written out.
        XSync(dpy_, False);
        sleep_ms(50);
        ASSERT_EQ(kill(pid_, SIGCONT), 0);
        while (!r.died && Clock::now() < until) {
            rec.poll();
            sleep_ms(1);
        }
        log = r;
        ASSERT_TRUE(r.delivered) << "the event never reached the program";
        ASSERT_TRUE(r.died) << "the program did not end:\n" << child_stderr();
    }

    // The drawing after the event must be the rest of one pass: each
    // pixel belongs to the loop's lines and comes later in the pass than
    // the one before, so no new pass has begun.
    static ::testing::AssertionResult RestOfOnePass(const Recorder::Log &r) {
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

    Program p_;
    Display *dpy_ = nullptr;
    pid_t pid_ = -1;
    ::Window win_ = 0;
    const char *scale_text_ = nullptr; // HWTEST_SCALE for the program, if any
    int scale_ = 1;                    // the zoom it makes
    std::string dir_;                  // where the program runs, if not here
};

} // namespace hwtest
