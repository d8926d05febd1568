// The on-screen controls (--controls) under a private X server: sticks
// dragged, buttons held, the battery stepped and the power switched off
// with the pointer; the LCD beside them compared pixel by pixel, at two
// zooms, with the screen the recording display draws for the same inputs.
#include <gtest/gtest.h>

#include <string>

#include "headless_run.h"
#include "hwtest_fixture.h"
#include "test_folder.h"

namespace {

using namespace hwtest;

// Where the strip's controls are, in window pixels from its top-left (the
// same at every zoom): each stick's travel, 100 pixels each way from its
// top-left, 10 pixels a key step; the button lines 8 to a row; the power
// switch and the battery's -/+ below them.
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

    // A point of the strip in window coordinates.
    At strip(At a) const { return {kW * scale_ + a.x, a.y}; }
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
};

INSTANTIATE_TEST_SUITE_P(Scales, Controls, ::testing::Values(1, 3));

TEST_P(Controls, TheWindowGrowsByTheStripAndTheLcdKeepsItsPixels) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    EXPECT_GT(a.width, kW * scale_ + 200);
    EXPECT_GE(a.height, kH * scale_);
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

// A session worked on the strip is recorded as the runner's `stick`, `down
// bN` and `battery` lines, and replays with every picture F12 took equal:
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
    const auto at = [](At a) { return At{kW + a.x, a.y}; };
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
    send_close_request(d, p.window());
    ASSERT_EQ(p.exit_status(), 0) << p.stderr_text();
    const std::string recorded = file_text(session);
    for (const char *line : {"stick throttle 1227\n", "stick rudder 1227\n", "down b17\n",
                             "up b17\n", "battery 5.600\n", "expect hwtest-2.png\n"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << "in:\n" << recorded;
    Spawn replay;
    replay.args = {HEADLESS_PATH, session};
    replay.err = dir + "/replay_stderr.txt";
    const Ended e = run(replay, kWait);
    EXPECT_EQ(e.code(), 0) << e.describe() << file_text(replay.err) << "the recording:\n"
                           << recorded;
}

} // namespace
