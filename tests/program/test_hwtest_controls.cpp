// The on-screen controls (--controls) under a private X server: sticks
// dragged, buttons held and latched, the battery stepped and the power
// switched off with the pointer; the LCD beside them compared pixel by
// pixel, at two zooms, with the screen the recording display draws for the
// same inputs, and the strip itself with its layout at the window's zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_run.h"
#include "hwtest_fixture.h"
#include "test_folder.h"

namespace {

using namespace hwtest;

// Where the strip's controls are, in strip pixels from its top-left (a
// zoom's block of window pixels each): each stick's travel, 100 pixels each
// way from its top-left, 10 pixels a key step; the button lines 8 to a
// row; the power switch and the battery's -/+ below them.
struct At {
    int x, y;
};
constexpr At kTravel[2] = {{13, 11}, {130, 11}};
constexpr At button_centre(int line) { return {21 + line % 8 * 28, 132 + line / 8 * 20}; }
constexpr At kPower = {43, 220}, kBatteryDown = {147, 220}, kBatteryUp = {225, 220};

class Controls : public Hwtest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        scale_ = GetParam();
        dpy_ = private_display();
        ASSERT_NE(dpy_, nullptr) << "no private X server";
        Program::Options o;
        o.path = HWTEST_PATH;
        o.args = {"--controls"};
        o.env = {"HWTEST_SCALE=" + std::to_string(scale_)};
        o.unset = {"HWTEST_MODE"}; // mode 2: throttle and rudder on the left
        o.out_base = out_path("");
        o.scale = scale_;
        o.wait = kWait;
        ASSERT_EQ(p_.start(dpy_, o), "");
        win_ = p_.window();
        pid_ = p_.pid();
        draw_start_screen();
        ASSERT_TRUE(Shows("the start screen beside the strip"));
    }

    // A point of the strip in window coordinates: its block's top-left.
    At strip(At a) const { return {(LCD_WIDTH + a.x) * scale_, a.y * scale_}; }
    void move(At a) {
        const At w = strip(a);
        p_.move(w.x, w.y);
    }
    void press(At a, bool down) {
        move(a);
        p_.button(1, down);
    }
    void click(At a) {
        const At w = strip(a);
        quick_click(w.x, w.y);
    }

    // xdotool on the program's display.
    void xdo(const std::vector<std::string> &args) {
        Spawn s;
        s.args = {"timeout", "10", "xdotool"};
        s.args.insert(s.args.end(), args.begin(), args.end());
        s.env = environment({std::string("DISPLAY=") + DisplayString(dpy_)});
        const pid_t pid = spawn(s);
        const int status = pid > 0 ? wait_for(pid, std::chrono::seconds(15)) : -1;
        ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "xdotool " << args.at(0) << ": " << describe_status(status);
    }
    // A click by xdotool on a point of the strip: mouse button 1 or 3, with
    // Shift held or not.
    void xdo_click(At a, int button, bool shift = false) {
        const At w = strip(a);
        xdo({"mousemove", "--window", std::to_string(win_), std::to_string(w.x),
             std::to_string(w.y)});
        if (shift) xdo({"keydown", "shift"});
        xdo({"click", std::to_string(button)});
        if (shift) xdo({"keyup", "shift"});
    }

    // The strip as the window shows it, one pixel a zoom's block (a block
    // of more than one colour as {1, 2, 3}), in the picture's left 244
    // columns; false when it cannot be read.
    bool strip_picture(Image &img) {
        const int n = scale_;
        const std::vector<Rgb> px =
            read_window(dpy_, win_, LCD_WIDTH * n, 0, kStripW * n, LCD_HEIGHT * n);
        if (px.empty()) return false;
        for (int y = 0; y < LCD_HEIGHT; ++y)
            for (int x = 0; x < LCD_WIDTH; ++x) {
                if (x >= kStripW) {
                    img.at(x, y) = kAny;
                    continue;
                }
                const auto at = [&](int i, int j) {
                    return px[size_t(y * n + j) * size_t(kStripW * n) + size_t(x * n + i)];
                };
                img.at(x, y) = at(0, 0);
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        if (!same(at(i, j), at(0, 0))) img.at(x, y) = {1, 2, 3};
            }
        return true;
    }

    // The strip's layout, one pixel a strip pixel: the background, each
    // box's edge and the corners of its face (held lines in the held
    // colour); kAny where text, the sticks' cross and knob may be.
    static constexpr int kStripW = 244;
    static constexpr Rgb kAny = {9, 9, 9}, kBack = {40, 40, 44}, kEdge = {150, 150, 160},
                         kFace = {70, 70, 76}, kHeld = {230, 160, 40};
    static Image strip_layout(const std::vector<int> &held) {
        Image m;
        for (int y = 0; y < LCD_HEIGHT; ++y)
            for (int x = 0; x < LCD_WIDTH; ++x)
                m.at(x, y) = x < kStripW ? kBack : kAny;
        const auto framed = [&m](int bx, int by, int w, int h, Rgb face) {
            for (int y = by; y < by + h; ++y)
                for (int x = bx; x < bx + w; ++x) {
                    const bool edge = x == bx || y == by || x == bx + w - 1 || y == by + h - 1;
                    m.at(x, y) = edge ? kEdge : kAny;
                }
            m.at(bx + 1, by + 1) = m.at(bx + w - 2, by + h - 2) = face;
        };
        framed(8, 6, 111, 111, kFace);
        framed(125, 6, 111, 111, kFace);
        // Each knob at rest, at the bottom left of its square, over its edge.
        for (const int left : {8, 125})
            for (int y = 106; y < 117; ++y)
                for (int x = left; x < left + 11; ++x)
                    m.at(x, y) = kAny;
        for (int line = 0; line < 32; ++line) {
            const bool down = std::find(held.begin(), held.end(), line) != held.end();
            framed(8 + line % 8 * 28, 123 + line / 8 * 20, 26, 18, down ? kHeld : kFace);
        }
        framed(8, 209, 70, 22, kFace);   // power
        framed(136, 209, 22, 22, kFace); // battery -
        framed(214, 209, 22, 22, kFace); // battery +
        for (int y = 209; y < 231; ++y)  // the battery's voltage, on the background
            for (int x = 158; x < 214; ++x)
                m.at(x, y) = kAny;
        return m;
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, Controls, ::testing::Values(1, 3));

TEST_P(Controls, TheWindowGrowsByTheStripAndTheLcdKeepsItsPixels) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    // The strip, 244 x 235 at zoom 1, at the LCD's zoom beside it.
    EXPECT_EQ(a.width, (LCD_WIDTH + 244) * scale_);
    EXPECT_EQ(a.height, LCD_HEIGHT * scale_);
    // A push on the strip's background is no touch of the panel.
    click({4, 4});
    click({240, 118});
    touch(160 * scale_, 120 * scale_, true);
    touch(160 * scale_, 120 * scale_, false);
    draw_touch("x :  128 y :  120\n", "z1:    0 z2:    0\n");
    EXPECT_TRUE(Shows("the touch lines of a click on the LCD only"));
}

// Each drag: the stick pushed at a point of its travel (x left to right, y
// top to bottom, 0 ... 100), dragged through to another (outside it
// clamps), held there and let go; the throttle and rudder lines then, each
// reading 65535 - position and every stick staying where it was let go.
TEST_P(Controls, SticksFollowTheDragAndStayWhereLetGo) {
    const struct Drag {
        int side; // 0 left (throttle up, rudder across), 1 right (elevator, aileron)
        At from, to;
        const char *throttle, *rudder;
    } drags[] = {
        // Past the top right: both at 4090.
        {0,
         {50, 50},
         {130, -40},
         "Throttle: F005 Elevator: FFFF\n",
         "Rudder  : F005 Aileron : FFFF\n"},
        // Below, 10 pixels from the left: aileron one key step (409), elevator 0.
        {1,
         {50, 50},
         {10, 150},
         "Throttle: F005 Elevator: FFFF\n",
         "Rudder  : F005 Aileron : FE66\n"},
        // The centre: 2045 each way.
        {1, {0, 0}, {50, 50}, "Throttle: F005 Elevator: F802\n", "Rudder  : F005 Aileron : F802\n"},
        // From the bottom left corner (0) to 30 pixels each way in: 1227.
        {0,
         {0, 100},
         {30, 70},
         "Throttle: FB34 Elevator: F802\n",
         "Rudder  : FB34 Aileron : F802\n"},
    };
    for (const Drag &d : drags) {
        const At t = kTravel[d.side];
        const std::string what = std::string("the sticks after a drag to ") + d.throttle;
        press({t.x + d.from.x, t.y + d.from.y}, true);
        move({t.x + (d.from.x + d.to.x) / 2, t.y + (d.from.y + d.to.y) / 2});
        move({t.x + d.to.x, t.y + d.to.y});
        LCD_PrintStringXY(10, 70, d.throttle);
        LCD_PrintString(d.rudder);
        ASSERT_TRUE(Shows(what + " while held"));
        p_.button(1, false);
        ASSERT_TRUE(Shows(what + " let go"));
    }
}

TEST_P(Controls, ButtonsAreHeldWhileTheMouseHoldsThem) {
    const struct {
        int line;
        const char *held;
    } presses[] = {
        {10, "00000000001000000000000000000000"},
        {31, "00000000000000000000000000000001"},
        {0, "10000000000000000000000000000000"},
    };
    for (const auto &b : presses) {
        const std::string what = "button " + std::to_string(b.line);
        press(button_centre(b.line), true);
        // Held however the pointer moves, even off the strip.
        move({-40, 20});
        draw_buttons(b.held);
        ASSERT_TRUE(Shows(what + " held"));
        p_.button(1, false);
        draw_buttons(kNoKey);
        ASSERT_TRUE(Shows(what + " let go"));
    }
}

// Audit fault: a second mouse button pushed on another line took the
// strip's only grab, and the first line stayed held for good.
TEST_P(Controls, TwoMouseButtonsOnTwoLinesAreEachLetGo) {
    press(button_centre(5), true);
    move(button_centre(20));
    p_.button(2, true);
    draw_buttons(buttons_held({5, 20}));
    ASSERT_TRUE(Shows("buttons 5 and 20 held by two mouse buttons"));
    p_.button(1, false);
    draw_buttons(buttons_held({20}));
    ASSERT_TRUE(Shows("button 20 held by the second mouse button"));
    p_.button(2, false);
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("both let go"));
}

// Lines latched with a right click or a Shift+click are held together, the
// firmware reading them all, until the same click lets each go; a plain
// click on a latched line leaves it latched.
TEST_P(Controls, LatchedButtonsAreHeldTogether) {
    xdo_click(button_centre(10), 3);
    xdo_click(button_centre(11), 1, true);
    xdo_click(button_centre(31), 3);
    draw_buttons(buttons_held({10, 11, 31}));
    ASSERT_TRUE(Shows("buttons 10, 11 and 31 latched"));
    xdo_click(button_centre(11), 1);
    ASSERT_TRUE(Passes(2));
    ASSERT_TRUE(Shows("button 11 still latched after a plain click"));
    xdo_click(button_centre(11), 3);
    draw_buttons(buttons_held({10, 31}));
    ASSERT_TRUE(Shows("button 11 let go by a right click"));
    xdo_click(button_centre(10), 1, true);
    xdo_click(button_centre(31), 3);
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("every latch let go"));
}

// The strip at the window's zoom: each strip pixel a block of window
// pixels, its boxes' edges, faces and the background where its layout puts
// them, latched lines drawn held. Its picture, a pixel a block, is kept as
// <test>_strip.png; a difference leaves <test>_strip_got.png and so on.
TEST_P(Controls, TheStripIsDrawnAtTheWindowsZoom) {
    xdo_click(button_centre(10), 3);
    xdo_click(button_centre(31), 3);
    draw_buttons(buttons_held({10, 31}));
    ASSERT_TRUE(Shows("buttons 10 and 31 latched"));
    const Image want = strip_layout({10, 31});
    Image got, masked;
    for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(20)) {
        ASSERT_TRUE(strip_picture(got)) << "the strip cannot be read";
        masked = got;
        for (int y = 0; y < LCD_HEIGHT; ++y)
            for (int x = 0; x < LCD_WIDTH; ++x)
                if (same(want.at(x, y), kAny)) masked.at(x, y) = kAny;
        if (differences(masked, want).empty()) break;
    }
    EXPECT_TRUE(pic::save(out_path("strip.png"), got));
    EXPECT_EQ(differences(masked, want, kWhole, out_path("strip_")), "");
}

// The strip repaints alone: a cover painted over the LCD from outside stays
// while the battery's steps redraw the voltage line.
TEST_P(Controls, TheBatteryStepsByATenthOfAVolt) {
    paint(100, 150, 200, 80, kMarker);
    fill(100, 150, 200, 80, kMarker);
    const struct {
        At box;
        const char *voltage;
    } steps[] = {
        {kBatteryUp, "Voltage:  5.600\n"},   {kBatteryUp, "Voltage:  5.700\n"},
        {kBatteryDown, "Voltage:  5.600\n"}, {kBatteryDown, "Voltage:  5.500\n"},
        {kBatteryDown, "Voltage:  5.400\n"},
    };
    for (const auto &s : steps) {
        click(s.box);
        LCD_PrintStringXY(10, 60, s.voltage);
        ASSERT_TRUE(Shows(std::string("the battery at ") + s.voltage));
    }
}

TEST_P(Controls, ThePowerSwitchEndsTheProgram) {
    click(kPower);
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

// A session worked on the strip, latches too, is recorded as the runner's
// `stick`, `down bN`, `up bN` and `battery` lines, and replays with every
// picture F12 took equal:
// the window's screen after those inputs is the runner's after those lines.
TEST(ControlsRecorded, StripSessionReplaysExactly) {
    Display *d = private_display();
    ASSERT_NE(d, nullptr) << "no private X server";
    const std::string dir = test_folder(), session = dir + "/session.txt";
    Program p;
    Program::Options o;
    o.path = HWTEST_PATH;
    o.args = {"--controls"};
    o.env = {"HWTEST_RECORD=" + session};
    o.unset = {"HWTEST_MODE", "HWTEST_SCALE", "HWTEST_UPDATE"};
    o.out_base = dir + "/";
    o.wait = kWait;
    ASSERT_EQ(p.start(d, o), "");
    const auto at = [](At a) { return At{LCD_WIDTH + a.x, a.y}; };
    const auto f12 = [&] {
        p.tap("F12");
        sleep_ms(200);
    };
    // The left stick 30 pixels in from its bottom left corner: 1227 each way.
    const At from = at({kTravel[0].x, kTravel[0].y + 100}),
             to = at({kTravel[0].x + 30, kTravel[0].y + 70});
    p.move(from.x, from.y);
    p.button(1, true);
    p.move(to.x, to.y);
    p.button(1, false);
    const At b17 = at(button_centre(17)), up = at(kBatteryUp);
    p.move(b17.x, b17.y);
    p.button(1, true);
    sleep_ms(100);
    f12();
    p.button(1, false);
    p.quick_click(up.x, up.y);
    sleep_ms(100);
    f12();
    // Lines 10 and 3 latched together (a right click, a Shift+click), and
    // 10 let go again: `down b10`, `down b3` ... `up b10`.
    const At b10 = at(button_centre(10)), b3 = at(button_centre(3));
    p.move(b10.x, b10.y);
    p.button(3, true);
    p.button(3, false);
    p.move(b3.x, b3.y);
    p.key("Shift_L", true);
    p.button(1, true);
    p.button(1, false);
    p.key("Shift_L", false);
    sleep_ms(100);
    f12();
    p.move(b10.x, b10.y);
    p.button(3, true);
    p.button(3, false);
    sleep_ms(100);
    f12();
    send_close_request(d, p.window());
    ASSERT_EQ(p.exit_status(), 0) << p.stderr_text();
    const std::string recorded = file_text(session);
    for (const char *line :
         {"stick throttle 1227\n", "stick rudder 1227\n", "down b17\n", "up b17\n",
          "battery 5.600\n", "expect hwtest-2.png\n", "down b10\n", "down b3\n",
          "expect hwtest-3.png\n", "up b10\n", "expect hwtest-4.png\n"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << "in:\n" << recorded;
    Spawn replay;
    replay.args = {HEADLESS_PATH, session};
    replay.err = dir + "/replay_stderr.txt";
    const Ended e = run(replay, kWait);
    EXPECT_EQ(e.code(), 0) << e.describe() << file_text(replay.err) << "the recording:\n"
                           << recorded;
}

} // namespace
