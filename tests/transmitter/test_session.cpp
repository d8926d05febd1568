// The controls beyond the keys (a joystick, the on-screen controls) fed
// through the session while it records: each waits for the pass end like
// the other inputs, is written as a script line, and the recording replays
// on build/hwtest-headless to the screen the readings give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "headless_run.h"
#include "hwtest_screen.h"
#include "target.h"
#include "target/transmitter/panel.h"
#include "target/transmitter/session.h"
#include "test_folder.h"

// The panel's target side: a pass end is the session's.
void target_pass(void) { session_pass(); }
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void PWR_Shutdown(void) { std::abort(); }

namespace {

struct Readings {
    u32 buttons;
    u16 voltage, throttle, rudder, elevator, aileron;
    int touched;
    u8 x, y;
};

// Every reading once, after a pass end (so none of them ends a pass).
Readings read_all() {
    Readings r{ScanButtons(),
               PWR_ReadVoltage(),
               ReadThrottle(),
               ReadRudder(),
               ReadElevator(),
               ReadAileron(),
               SPITouch_IRQ(),
               0,
               0};
    const touch t = SPITouch_GetCoords();
    r.x = t.x;
    r.y = t.y;
    return r;
}

bool operator==(const Readings &a, const Readings &b) {
    return a.buttons == b.buttons && a.voltage == b.voltage && a.throttle == b.throttle &&
           a.rudder == b.rudder && a.elevator == b.elevator && a.aileron == b.aileron &&
           a.touched == b.touched && a.x == b.x && a.y == b.y;
}

void PrintTo(const Readings &r, std::ostream *os) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "{buttons %08X volts %04X T%04X R%04X E%04X A%04X touch %d (%u, %u)}",
                  unsigned(r.buttons), r.voltage, r.throttle, r.rudder, r.elevator, r.aileron,
                  r.touched, r.x, r.y);
    *os << text;
}

std::string shoot_nothing(const std::string &) { return ""; }

struct Step {
    const char *name;
    std::function<void()> inputs;
    Readings after; // the pass end that follows
    std::vector<std::string> lines;
};

TEST(Session, ControlsBeyondTheKeysWaitForThePassEndAndAreRecordedAsScriptLines) {
    const std::string dir = test_folder(), recording = dir + "/session.txt";
    ASSERT_EQ(setenv("HWTEST_RECORD", recording.c_str(), 1), 0);
    session_open("test_session", shoot_nothing);
    ASSERT_TRUE(session_recording());
    const Step steps[] = {
        {"sticks, button lines, the battery and a touch at x 120",
         [] {
             session_stick(Control::Throttle, 1234);
             session_stick(Control::Rudder, 5000); // past the top: 4090
             session_button(17, true);
             session_button(3, true); // a digit key's button: its digit
             session_battery(0x32BC);
             session_touch(120, 7); // 120 is the power key's code: no `off`
         },
         {~((u32(1) << 17) | (u32(1) << 3)), 0x32BC, 0xFB2D, 0xF005, 0xFFFF, 0xFFFF, 1, 96, 7},
         {"stick throttle 1234", "stick rudder 4090", "down b17", "down 4", "battery 3.700",
          "touch 120 7"}},
        {"let go, below the bottom, and readings a script cannot write",
         [] {
             session_button(17, false);
             session_stick(Control::Aileron, 100);
             session_stick(Control::Aileron, -5);
             session_stick(Control::Aileron, 0); // where it is already: no line
             session_stick(Control::Elevator, 2047);
             session_battery(0x5FFF); // thousandths past 999: 5.999
             session_lift();
             session_stick(Control::Button, 7); // no stick
             session_stick(Control::Power, 7);  // no stick
             session_button(32, true);          // no line
             session_button(-1, true);          // no line
             session_button(31, true);
             session_button(31, false); // a tap shows in one scan
         },
         {~((u32(1) << 31) | (u32(1) << 3)), 0x53E7, 0xFB2D, 0xF005, 0xF800, 0xFFFF, 0, 96, 7},
         {"passes 1", "up b17", "stick aileron 100", "stick aileron 0", "stick elevator 2047",
          "battery 5.999", "lift", "down b31", "up b31"}},
        {"a button of the digit keys let go",
         [] { session_button(3, false); },
         {0xFFFFFFFF, 0x53E7, 0xFB2D, 0xF005, 0xF800, 0xFFFF, 0, 96, 7},
         {"passes 1", "up 4"}},
    };
    // The recording's lines after its comment.
    const auto recorded = [&recording] {
        std::ifstream in(recording);
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header.rfind("# recorded by test_session", 0), 0u) << header;
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    const Control sticks[] = {Control::Throttle, Control::Rudder, Control::Elevator,
                              Control::Aileron};
    std::vector<std::string> want;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        int at[4];
        for (int i = 0; i < 4; ++i)
            at[i] = panel_stick_position(sticks[i]);
        s.inputs();
        // Nothing reaches the panel or the recording before the pass end.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(panel_stick_position(sticks[i]), at[i]) << panel_control_name(sticks[i]);
        EXPECT_EQ(recorded(), want);
        EXPECT_EQ(PWR_CheckPowerSwitch(), 0);
        EXPECT_EQ(read_all(), s.after);
        want.insert(want.end(), s.lines.begin(), s.lines.end());
        EXPECT_EQ(recorded(), want);
    }

    // Replayed, the program shows those readings.
    std::stringstream script;
    script << std::ifstream(recording).rdbuf();
    const std::string shot = dir + "/replayed.png";
    const Ran r = run_headless(script.str() + "passes 1\nshot " + shot + "\n", dir + "/replay");
    ASSERT_EQ(r.status, 0) << r.err;
    draw_pass(kNoKey, "Throttle: FB2D Elevator: F800\n");
    LCD_PrintStringXY(10, 60, "Voltage:  5.999\n");
    LCD_PrintString("Throttle: FB2D Elevator: F800\n");
    LCD_PrintString("Rudder  : F005 Aileron : FFFF\n");
    // The touch's lines stay from the pass that saw it.
    LCD_PrintString("x :   96 y :    7\n");
    LCD_PrintString("z1:    0 z2:    0\n");
    harness::Image replayed;
    replayed.px = read_png(shot);
    EXPECT_EQ(harness::differences(replayed, harness::canvas_image(), harness::kWhole, shot + "."),
              "");
}

} // namespace
