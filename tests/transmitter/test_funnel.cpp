// The one road of every input (input.h): checked on the way in, held until
// the pass end, then onto the controls and to the watcher in order; and the
// one C call that a caller of plain numbers (the page) feeds it through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "target/transmitter/controls.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/display.h"
#include "target/transmitter/input.h"
#include "target/transmitter/picture.h"
#include "target/transmitter/script.h"

using namespace vextu;

// The controls' target side, as a display's: its pass end is the funnel's.
const char *target_name(void) { return "test_funnel"; }
void target_pass(void) { input_pass(); }
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

namespace {

// The screen a display gives for its pictures.
const pic::Picture screen;

// What the watcher saw, a word each: "pass", or the input as the line a
// recording writes for it ("picture" for the marker with that screen).
std::vector<std::string> seen;

void saw_pass() { seen.push_back("pass"); }
void saw_input(const Input &in) {
    const std::optional<ScriptCommand> c = script_command(in);
    seen.push_back(c                      ? script_line(*c)
                   : in.screen == &screen ? "picture"
                                          : "picture of another screen");
}
const InputWatcher kWatcher = {saw_pass, saw_input};

class Funnel : public ::testing::Test {
  protected:
    void SetUp() override {
        controls_reset();
        input_watch(&kWatcher);
        input_keys_let_go();
        input_pass();
        seen.clear();
    }
    void TearDown() override { input_watch(nullptr); }
};

TEST_F(Funnel, InputsReachTheControlsAtThePassEndInTheirOrder) {
    input_take(Input::stick_at(Control::Rudder, 1234));
    input_take(Input::button(17, true));
    input_take(Input::touch(10, 20));
    input_take(Input::battery(0x32BC));
    input_take(Input::button(17, false)); // a tap: shows in one scan
    EXPECT_EQ(controls_stick_position(Control::Rudder), 0) << "before the pass end";
    EXPECT_EQ(SPITouch_IRQ(), 0) << "before the pass end";
    EXPECT_EQ(PWR_ReadVoltage(), 0x51F4) << "before the pass end";
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(PWR_CheckPowerSwitch(), 0);
    EXPECT_EQ(controls_stick_position(Control::Rudder), 1234);
    EXPECT_EQ(ScanButtons(), ~(u32(1) << 17));
    EXPECT_EQ(SPITouch_IRQ(), 1);
    EXPECT_EQ(PWR_ReadVoltage(), 0x32BC);
    EXPECT_EQ(seen, (std::vector<std::string>{"pass", "stick rudder 1234", "down b17",
                                              "touch 10 20", "battery 3.700", "up b17"}));
}

// Every maker's input is checked once, at the funnel's door: what reaches
// the watcher (none: nothing at all). A touch at x 120, the power key's
// code, is a touch and never the power switch.
TEST_F(Funnel, EachInputIsCheckedOnceOnTheWayIn) {
    const struct {
        const char *what;
        Input in;
        const char *seen; // "" for no input
    } cases[] = {
        {"a touch at x 120", Input::touch(120, 7), "touch 120 7"},
        {"a touch off the screen", Input::touch(-25, 300), "touch -25 300"},
        {"a stick at x's code", Input::stick_at(Control::Throttle, 'x'), "stick throttle 120"},
        {"a digit key", Input::key_down('3'), "down 3"},
        {"a stick key", Input::key_down('w'), "down w"},
        {"the power key", Input::key_down('x'), "off"},
        {"a key that stands for nothing", Input::key_down('z'), ""},
        {"F12's code as a key", Input::key_down(0xFFC9), ""},
        {"a stick key let go", Input::key_up('q'), ""},
        {"the power key let go", Input::key_up('x'), ""},
        {"line 31", Input::button(31, true), "down b31"},
        {"line 32", Input::button(32, true), ""},
        {"line -1", Input::button(-1, false), ""},
        {"a stick past its top", Input::stick_at(Control::Elevator, 5000), "stick elevator 4090"},
        {"a stick below its bottom", Input::stick_at(Control::Aileron, -5), ""}, // at 0 already
        {"a button as a stick", Input::stick_at(Control::Button, 7), ""},
        {"the power switch as a stick", Input::stick_at(Control::Power, 7), ""},
        {"thousandths past 999", Input::battery(0x5FFF), "battery 5.999"},
        {"a lift", Input::lift(), "lift"},
        {"every holder let go", Input::release_all(), "release"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controls_reset();
        seen.clear();
        input_take(c.in);
        input_pass();
        const std::vector<std::string> want =
            *c.seen ? std::vector<std::string>{"pass", c.seen} : std::vector<std::string>{"pass"};
        EXPECT_EQ(seen, want);
        EXPECT_EQ(controls_power_off(), std::string(c.seen) == "off");
    }
}

// The program's clock reading is no action: the watcher hears it at once,
// before the inputs that wait; and once the power is off nothing reaches
// the controls or the watcher, as a script runs nothing after `off`.
TEST_F(Funnel, ClockReadingsAreHeardAtOnceAndNothingFollowsThePowerOff) {
    input_take(Input::key_down('q'));
    input_take(Input::clock(40));
    EXPECT_EQ(seen, std::vector<std::string>{"clock 40"});
    EXPECT_TRUE(!input_turning_off());
    input_take(Input::key_down('x'));
    EXPECT_TRUE(input_turning_off());
    input_take(Input::key_down('q'));
    EXPECT_EQ(controls_power_off(), 0) << "before the pass end";
    input_pass();
    EXPECT_EQ(controls_power_off(), 1);
    EXPECT_FALSE(input_turning_off());
    EXPECT_EQ(controls_stick_position(Control::Throttle), kStickStep) << "one step, not two";
    EXPECT_EQ(seen, (std::vector<std::string>{"clock 40", "pass", "down q", "off"}));
}

// Focus lost: the keyboard's keys taken down are let go, in the order of
// their buttons; a line the strip or a joystick holds stays held.
TEST_F(Funnel, KeysLetGoAreTheKeyboardsOnly) {
    input_take(Input::key_down('5'));
    input_take(Input::key_down('1'));
    input_take(Input::key_down('1')); // a repeat
    input_take(Input::button(3, true));
    input_take(Input::key_up('5'));
    input_take(Input::key_down('0'));
    input_keys_let_go();
    input_keys_let_go(); // nothing left to let go
    input_pass();
    EXPECT_EQ(seen, (std::vector<std::string>{"pass", "down 5", "down 1", "down 1", "down b3",
                                              "up 5", "down 0", "up 1", "up 0"}));
    EXPECT_EQ(ScanButtons(), ~(u32(1) << 3 | u32(1) << 0 | u32(1) << 9 | u32(1) << 4))
        << "pressed since the last scan";
    EXPECT_EQ(ScanButtons(), ~(u32(1) << 3)) << "held";
}

// F12's marker reaches the watcher with the screen the display gave at the
// pass end; a display with none drops it.
TEST_F(Funnel, PicturesCarryTheScreenOfTheirPassEnd) {
    EXPECT_FALSE(input_picture_waiting());
    input_take(Input::key_down('q'));
    input_take(Input::picture());
    input_take(Input::key_down('a'));
    EXPECT_TRUE(input_picture_waiting());
    input_pass(&screen);
    EXPECT_EQ(seen, (std::vector<std::string>{"pass", "down q", "picture", "down a"}));
    EXPECT_FALSE(input_picture_waiting());
    seen.clear();
    input_take(Input::picture());
    input_pass(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"pass"});
}

// input_apply(kind, a, b) is the makers' input from plain numbers, for
// every kind; a kind or a field that is none is refused with -1.
TEST_F(Funnel, TheOneCCallDecodesEveryKindIntoItsInput) {
    const struct {
        InputKind kind;
        int a, b;
        Input in;
    } cases[] = {
        {InputKind::KeyDown, '7', 0, Input::key_down('7')},
        {InputKind::KeyUp, '7', 0, Input::key_up('7')},
        {InputKind::ButtonDown, 12, 0, Input::button(12, true)},
        {InputKind::ButtonUp, 12, 0, Input::button(12, false)},
        {InputKind::Stick, int(Control::Aileron), 2047, Input::stick_at(Control::Aileron, 2047)},
        {InputKind::Battery, 0x32BC, 0, Input::battery(0x32BC)},
        {InputKind::Touch, 120, 7, Input::touch(120, 7)},
        {InputKind::Lift, 0, 0, Input::lift()},
        {InputKind::ReleaseAll, 0, 0, Input::release_all()},
        {InputKind::PowerOff, 0, 0, Input::power_off()},
        {InputKind::Picture, 0, 0, Input::picture()},
        {InputKind::Serial, 0xFF, 0, Input::serial("\xFF")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        controls_reset();
        std::vector<std::string> by_call, by_maker;
        seen.clear();
        EXPECT_EQ(input_apply(int(c.kind), c.a, c.b), 0);
        input_pass(&screen);
        by_call = seen;
        controls_reset();
        seen.clear();
        input_take(c.in);
        input_pass(&screen);
        by_maker = seen;
        EXPECT_EQ(by_call, by_maker);
        EXPECT_EQ(by_call.size(), 2u);
    }
    seen.clear();
    EXPECT_EQ(input_apply(int(InputKind::Clock), 40, 0), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"clock 40"});
    for (const int kind : {-1, int(InputKind::Serial) + 1, 256, 1 << 20})
        EXPECT_EQ(input_apply(kind, 0, 0), -1) << kind;
    EXPECT_EQ(input_apply(int(InputKind::Stick), -1, 0), -1);
    EXPECT_EQ(input_apply(int(InputKind::Stick), 1000, 0), -1);
    EXPECT_EQ(input_apply(int(InputKind::Battery), 0x10000, 0), -1);
    EXPECT_EQ(input_apply(int(InputKind::Battery), -1, 0), -1);
    EXPECT_EQ(input_apply(int(InputKind::Serial), 256, 0), -1);
    EXPECT_EQ(input_apply(int(InputKind::Serial), -1, 0), -1);
    seen.clear();
    input_pass();
    EXPECT_EQ(seen, std::vector<std::string>{"pass"}) << "a refused call took an input";
}

// The bytes that came for the serial line between two pass ends are one
// input, where the first of them came: the firmware receives them all
// after that pass end, and a session writes them as one line.
TEST_F(Funnel, SerialBytesOfOnePassAreOneInput) {
    serial_reset();
    input_take(Input::serial("ab"));
    input_take(Input::key_down('1'));
    input_take(Input::serial(std::string(1, '\0')));
    input_take(Input::serial(""));
    input_apply(int(InputKind::Serial), 'c', 0);
    input_pass();
    EXPECT_EQ(seen, (std::vector<std::string>{"pass", "serial ab\\x00c", "down 1"}));
    u8 got[8] = {};
    EXPECT_EQ(UART_Receive(got, sizeof got), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 4), std::string("ab\0c", 4));
    EXPECT_EQ(UART_Receive(got, sizeof got), 0u);
}

} // namespace
