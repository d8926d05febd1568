// Joysticks on the real window: SDL's virtual joysticks, attached in this
// process, move the sticks and press the button lines in the pass after
// they change, as the stick mode (HWTEST_MODE, set per test run) says;
// each joystick a holder of the lines it holds.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "target.h"
#include "target/emu_vextu/fltk.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/input.h"
#include "test_pass.h"
#include "window_harness.h"

using namespace vextu;

namespace {

using namespace harness;

class WindowEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_NE(private_display(), nullptr) << "no private X server";
        // A recording's folder holds its pictures: fresh each run.
        if (const char *session = std::getenv("HWTEST_RECORD"); session && *session) {
            const std::filesystem::path dir = std::filesystem::path(session).parent_path();
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
        }
        LCD_Init();
    }
};

const auto *env = ::testing::AddGlobalTestEnvironment(new WindowEnv);

// Which stick each axis of a plain joystick moves: left x, left y,
// right x, right y, by stick mode.
struct ModeSticks {
    int mode;
    Control axis[4];
};
using C = Control;
const ModeSticks kModes[] = {
    {1, {C::Rudder, C::Elevator, C::Aileron, C::Throttle}},
    {2, {C::Rudder, C::Throttle, C::Aileron, C::Elevator}},
    {3, {C::Aileron, C::Elevator, C::Rudder, C::Throttle}},
    {4, {C::Aileron, C::Throttle, C::Rudder, C::Elevator}},
};

const ModeSticks &this_mode() {
    const char *text = std::getenv("HWTEST_MODE");
    const int mode = text && *text ? std::atoi(text) : 2;
    for (const ModeSticks &m : kModes)
        if (m.mode == mode) return m;
    ADD_FAILURE() << "no stick mode " << mode;
    return kModes[1];
}

// What the firmware reads in one pass of its loop, as the hardware test
// reads it: the power switch (ending the pass before), then each device.
struct Reading {
    int throttle, rudder, elevator, aileron; // positions
    u32 buttons;                             // bits of the lines held
    int of(Control c) const {
        switch (c) {
        case C::Throttle: return throttle;
        case C::Rudder: return rudder;
        case C::Elevator: return elevator;
        default: return aileron;
        }
    }
};

Reading pass() {
    PWR_CheckPowerSwitch();
    Reading r;
    r.throttle = 0xFFFF - ReadThrottle();
    r.rudder = 0xFFFF - ReadRudder();
    r.elevator = 0xFFFF - ReadElevator();
    r.aileron = 0xFFFF - ReadAileron();
    r.buttons = ~ScanButtons();
    return r;
}

constexpr int kMiddle = 2045; // an axis at 0, either way up

// Virtual joysticks of a test, detached at its end.
class Joystick : public ::testing::Test {
  protected:
    // A plain joystick (a transmitter as a USB joystick) at rest.
    SDL_Joystick *plug(int axes = 4, int buttons = 32) {
        return opened(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, 0));
    }
    // A game controller with only the axes of `axis_mask`.
    SDL_Joystick *plug_controller(Uint32 axis_mask, int axes) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = Uint16(axes);
        d.nbuttons = 1;
        d.button_mask = 1U << SDL_CONTROLLER_BUTTON_A;
        d.axis_mask = axis_mask;
        d.name = "virtual pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_TRUE(SDL_IsGameController(index)) << "SDL does not take it for a controller";
        return opened(index);
    }
    void unplug(SDL_Joystick *j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        SDL_JoystickClose(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        plugged.erase(std::remove(plugged.begin(), plugged.end(), j), plugged.end());
    }
    void TearDown() override {
        while (!plugged.empty())
            unplug(plugged.back());
        pass();
    }

  private:
    SDL_Joystick *opened(int index) {
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        plugged.push_back(j);
        return j;
    }
    std::vector<SDL_Joystick *> plugged;
};

TEST_F(Joystick, TheModeIsTheOneSet) { EXPECT_EQ(emu_stick_mode(), this_mode().mode); }

// Plugged in, a joystick at rest holds every stick in the middle.
TEST_F(Joystick, PluggedInAtRestCentresTheSticks) {
    controls_reset();
    plug();
    const Reading r = pass();
    for (Control c : this_mode().axis)
        EXPECT_EQ(r.of(c), kMiddle) << controls_name(c);
}

// Each axis at both ends and the middle moves its stick alone.
TEST_F(Joystick, EachAxisMovesItsStickOverTheWholeTravel) {
    SDL_Joystick *j = plug();
    pass();
    struct Step {
        Sint16 value;
        int x, y; // the position on an x axis and on a y axis
    };
    const Step kSteps[] = {{-32768, 0, 4090}, {32767, 4090, 0}, {0, kMiddle, kMiddle}};
    const ModeSticks &m = this_mode();
    for (int axis = 0; axis < 4; ++axis)
        for (const Step &s : kSteps) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " at " << s.value);
            ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, axis, s.value), 0) << SDL_GetError();
            const Reading r = pass();
            const bool y = axis % 2 == 1;
            EXPECT_EQ(r.of(m.axis[axis]), y ? s.y : s.x) << controls_name(m.axis[axis]);
            for (int other = 0; other < 4; ++other) {
                if (other == axis) continue;
                EXPECT_EQ(r.of(m.axis[other]), kMiddle) << "axis " << other;
            }
        }
}

// Axes past the fourth move nothing.
TEST_F(Joystick, AxesPastTheFourthMoveNothing) {
    SDL_Joystick *j = plug(6);
    pass();
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 4, 32767), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 5, -32768), 0);
    const Reading r = pass();
    for (Control c : this_mode().axis)
        EXPECT_EQ(r.of(c), kMiddle) << controls_name(c);
}

TEST_F(Joystick, ButtonNPressesButtonLineN) {
    SDL_Joystick *j = plug();
    pass();
    for (int n : {0, 17, 31}) {
        SCOPED_TRACE(::testing::Message() << "button " << n);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(j, n, SDL_PRESSED), 0);
        EXPECT_EQ(pass().buttons, 1U << n);
        EXPECT_EQ(pass().buttons, 1U << n) << "held";
        ASSERT_EQ(SDL_JoystickSetVirtualButton(j, n, SDL_RELEASED), 0);
        EXPECT_EQ(pass().buttons, 0U);
    }
}

// The buttons' lines held after `ms` milliseconds of the clock at most,
// waited for as firmware waits, a millisecond at a time, and read after
// each: then as the joysticks hold them, or `want` is never seen.
bool seen_waiting_on_the_clock(u32 want, u32 ms) {
    const u32 start = CLOCK_ReadMs();
    u32 held = ~want;
    while (held != want && CLOCK_ReadMs() - start < ms) {
        const u32 t = CLOCK_ReadMs();
        while (CLOCK_ReadMs() == t) {}
        held = ~ScanButtons();
    }
    return held == want;
}

// A program waiting on the clock ends two passes a millisecond, and the
// window takes in the joysticks' news at only some of them: a button
// pressed and let go still reaches it, within a generous second.
TEST_F(Joystick, AProgramWaitingOnTheClockSeesItsButtons) {
    SDL_Joystick *j = plug();
    pass();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 3, SDL_PRESSED), 0);
    EXPECT_TRUE(seen_waiting_on_the_clock(1U << 3, 1000)) << "pressed";
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 3, SDL_RELEASED), 0);
    EXPECT_TRUE(seen_waiting_on_the_clock(0, 1000)) << "let go";
}

// Unplugged, a joystick leaves the sticks where it held them; another
// plugged in takes them over.
TEST_F(Joystick, UnpluggedTheSticksStayWhereTheyAre) {
    SDL_Joystick *j = plug();
    pass();
    const Sint16 kAt[4] = {-32768, 32767, 32767, -32768};
    for (int axis = 0; axis < 4; ++axis)
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, axis, kAt[axis]), 0);
    const Reading held = pass();
    unplug(j);
    for (int i = 0; i < 3; ++i) {
        const Reading r = pass();
        for (Control c : this_mode().axis)
            EXPECT_EQ(r.of(c), held.of(c)) << controls_name(c);
    }
    const ModeSticks &m = this_mode();
    EXPECT_EQ(held.of(m.axis[0]), 0);
    EXPECT_EQ(held.of(m.axis[1]), 0);
    EXPECT_EQ(held.of(m.axis[2]), 4090);
    EXPECT_EQ(held.of(m.axis[3]), 4090);

    SDL_Joystick *again = plug();
    pass();
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(again, 2, -32768), 0);
    const Reading r = pass();
    EXPECT_EQ(r.of(m.axis[2]), 0) << "the joystick plugged in again moves its stick";
    EXPECT_EQ(r.of(m.axis[0]), kMiddle);
}

// A game controller moves the sticks by its left and right sticks, not by
// the order of its axes: one with only a right stick has it as axes 0 and 1.
TEST_F(Joystick, AControllerMovesByItsSticks) {
    controls_reset();
    SDL_Joystick *j =
        plug_controller(1U << SDL_CONTROLLER_AXIS_RIGHTX | 1U << SDL_CONTROLLER_AXIS_RIGHTY, 2);
    pass();
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 0, -32768), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 1, -32768), 0);
    const Reading r = pass();
    const ModeSticks &m = this_mode();
    EXPECT_EQ(r.of(m.axis[2]), 0) << "right x";
    EXPECT_EQ(r.of(m.axis[3]), 4090) << "right y";
    EXPECT_EQ(r.of(m.axis[0]), 0) << "left x stays at rest";
    EXPECT_EQ(r.of(m.axis[1]), 0) << "left y stays at rest";
}

// Audit fault: a line held by two joysticks was let go when either let go.
// Each joystick holds a line once, and lets go of it when unplugged.
TEST_F(Joystick, TwoJoysticksOnOneLineEachHoldIt) {
    SDL_Joystick *a = plug(), *b = plug();
    pass();
    const struct Step {
        const char *what;
        SDL_Joystick *j;
        Uint8 state;
        u32 held;
    } steps[] = {
        {"the first presses 17", a, SDL_PRESSED, 1U << 17},
        {"the second presses 17", b, SDL_PRESSED, 1U << 17},
        {"the first lets go", a, SDL_RELEASED, 1U << 17},
        {"the second lets go", b, SDL_RELEASED, 0},
        {"the first presses again", a, SDL_PRESSED, 1U << 17},
        {"the second presses again", b, SDL_PRESSED, 1U << 17},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(s.j, 17, s.state), 0) << SDL_GetError();
        EXPECT_EQ(pass().buttons, s.held) << s.what;
        EXPECT_EQ(pass().buttons, s.held) << s.what << ", the pass after";
    }
    unplug(a);
    pass();
    EXPECT_EQ(pass().buttons, 1U << 17) << "the first unplugged, the second holds on";
    unplug(b);
    pass();
    EXPECT_EQ(pass().buttons, 0U) << "both unplugged";
}

// Recording (HWTEST_RECORD, set for the run test_joystick_recorded, in a
// folder of its own), the joysticks' moves and buttons are written as the
// runner's lines at the pass they reach the program, and the recording
// replays on the headless hardware test to the pictures taken here: this
// program draws the hardware test's screen with its own pass.
TEST_F(Joystick, MovesAndButtonsAreRecorded) {
    const char *session = std::getenv("HWTEST_RECORD");
    if (!session || !*session) GTEST_SKIP() << "not recording";
    // The hardware test's start, as its main draws it, and its loop's pass.
    LCD_Clear(0);
    LCD_DrawCircle(200, 200, 40, 0xF800);
    LCD_PrintStringXY(10, 10, "BootLoader   : Vextu Emu\n");
    LCD_PrintString("SPI Flash    : 12345678\n");
    LCD_PrintString("CYRF Mfg Data: AABBCCDDEEFF\n");
    u32 last_buttons = 0;
    const auto hw_pass = [&last_buttons](int n) {
        for (int i = 0; i < n; ++i) {
            PWR_CheckPowerSwitch();
            TestPass(&last_buttons);
        }
    };
    const auto shot = [&] {
        input_take(Input::picture());
        hw_pass(1);
    };
    SDL_Joystick *j = plug(), *k = plug();
    hw_pass(2);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 0, 32767), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 17, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(k, 17, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(k, 3, SDL_PRESSED), 0);
    hw_pass(2);
    shot();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 17, SDL_RELEASED), 0);
    hw_pass(2);
    shot();
    unplug(k);
    hw_pass(2);
    shot();
    const Control x = this_mode().axis[0];
    const std::string text = file_text(session);
    for (const std::string &line :
         {"stick " + std::string(controls_name(x)) + " 4090\n", std::string("down b17\n"),
          std::string("down b3\n"), std::string("up b3\n"), std::string("expect hwtest-3.png\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    const auto count = [&text](const std::string &line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\ndown b17\n"), 2u) << text;
    EXPECT_EQ(count("\nup b17\n"), 2u) << text;

    Spawn replay;
    replay.args = {HEADLESS_PATH, session};
    replay.err = std::string(session) + ".replay-stderr.txt";
    const Ended e = run(replay, std::chrono::seconds(60));
    EXPECT_EQ(e.code(), 0) << e.describe() << file_text(replay.err) << "the recording:\n" << text;
}

} // namespace
