// The transmitter's controls and fixed devices, for every target that
// stands in for the hardware. A target feeds in its user's actions (keys by
// the character they carry, the touch panel at a screen pixel); the firmware
// reads them back through the device calls of target.h, which live here.
// No toolkit and no display: the window and the headless target share it.
#pragma once

#include "target.h"

namespace vextu {

// What a key stands for: a button, a stick stepped up or down, or the
// power switch.
enum class Control : unsigned char { Button, Throttle, Rudder, Elevator, Aileron, Power };

struct ControlKey {
    char key;
    Control control;
    int value; // the button's number; a stick's step, +1 up or -1 down
};

} // namespace vextu

// The one key set of every target (the window, the script's K, the page):
// the buttons in their order, each stick's up key before its down, x last.
constexpr vextu::ControlKey kControlKeys[] = {
    {'1', vextu::Control::Button, 0},   {'2', vextu::Control::Button, 1},
    {'3', vextu::Control::Button, 2},   {'4', vextu::Control::Button, 3},
    {'5', vextu::Control::Button, 4},   {'6', vextu::Control::Button, 5},
    {'7', vextu::Control::Button, 6},   {'8', vextu::Control::Button, 7},
    {'9', vextu::Control::Button, 8},   {'0', vextu::Control::Button, 9},
    {'q', vextu::Control::Throttle, 1}, {'a', vextu::Control::Throttle, -1},
    {'w', vextu::Control::Rudder, 1},   {'s', vextu::Control::Rudder, -1},
    {'e', vextu::Control::Elevator, 1}, {'d', vextu::Control::Elevator, -1},
    {'r', vextu::Control::Aileron, 1},  {'f', vextu::Control::Aileron, -1},
    {'x', vextu::Control::Power, 0},
};

// What a key stands for; nullptr for a key that stands for nothing.
const vextu::ControlKey *controls_key(int key);

// The key of a button; 0 for none.
char controls_button_key(int button);

// A stick's name ("throttle"); "" for a button or the power switch.
const char *controls_name(vextu::Control c);

// Button of a key: 0 ... 9 for the digit keys 1 ... 9, 0; -1 for any other.
int controls_button(int key);

// A key pressed or let go. Digits hold their button while down (a key is
// one holder of its line, its repeats no more; see controls_button_down); q/a, w/s,
// e/d, r/f step the throttle, rudder, elevator and aileron up/down on each
// press (repeats included); x turns the power off for good. Other keys
// change nothing.
void controls_key_down(int key);
void controls_key_up(int key);

// 1 for a key that stands for a control (a digit, a stick key or x).
int controls_maps(int key);

// Every button let go at once, whoever holds it (the key-ups that follow
// change nothing).
void controls_release_all(void);

// The sticks are analog: a position from 0 (down, left) to kStickMost,
// read as 65535 - position. A key steps a stick by kStickStep, so that the
// keys' steps 0 ... 10 are the positions 0, 409, ... 4090.
constexpr int kStickMost = 4090, kStickStep = 409;
// A stick (Control::Throttle ... Control::Aileron) put at a position,
// clamped to 0 ... kStickMost; and where it is.
void controls_stick(vextu::Control c, int position);
int controls_stick_position(vextu::Control c);

namespace vextu {

// The sticks under a pilot's thumbs in stick mode 1 ... 4 (mode 2: left
// throttle up/down and rudder left/right, right elevator and aileron;
// mode 1: left elevator and rudder, right throttle and aileron; mode 3:
// left elevator and aileron, right throttle and rudder; mode 4: left
// throttle and aileron, right elevator and rudder). Any other mode is 2's.
struct ThumbStick {
    Control x, y; // left to right, bottom to top
};

} // namespace vextu

vextu::ThumbStick controls_thumb_stick(int mode, bool right);

// Any of the 32 button lines ScanButtons reads held and let go (a line
// out of 0 ... 31 changes nothing), as the digit keys do for 0 ... 9. Each
// call is one holder (a finger, a joystick, the strip, a digit key): a line
// stays held while any of its holders holds it, and a let-go with no
// holder left changes nothing.
void controls_button_down(int line);
void controls_button_up(int line);

// What PWR_ReadVoltage reads: whole volts in the high 4 bits, thousandths
// in the low 12 (0x51F4, 5.500 V, at rest).
void controls_battery(u16 reading);

// The battery's range in thousandths of a volt (0 ... 15.999 V), and the
// reading of a voltage in it (clamped to it).
constexpr int kBatteryMostMilli = 15999;
constexpr u16 battery_reading(int milli) {
    milli = milli < 0 ? 0 : milli > kBatteryMostMilli ? kBatteryMostMilli : milli;
    return u16((milli / 1000) << 12 | milli % 1000);
}

// The touch panel pressed (or dragged) at a window pixel, and let go.
// Positions are kept cut to 16 bits, as the panel's registers hold them.
void touch_press(int x, int y);
void touch_lift(void);

// The power switch: 1 once turned off.
int controls_power_off(void);
void controls_turn_off(void);

// Everything back to rest: no button, sticks at 0, the battery at 5.500 V,
// power on, panel free.
void controls_reset(void);

// ---- The loop ----
//
// A pass of the firmware's loop ends at each read of the power switch and
// at each device call (the readings below and CLOCK_ReadMs) that it has
// already made since the last pass ended: whatever the loop's shape, that
// is the program coming round again. The hardware test reads the power
// switch and then every other device once a pass.

// The display's own part of a pass (target_pass), of the clock
// (target_clock_ms) and of Hang (target_hang) is display.h's.

// A reading of a device of the core's beyond the controls (the serial line's
// UART_Receive), a bit of its own: it ends a pass as the controls' readings do.
enum : unsigned { kReadingSerial = 512 };
void controls_reading(unsigned device);

// Passes ended so far.
u32 controls_passes(void);

// The headless runner's clock moves on this many milliseconds a pass.
constexpr u32 kScriptClockStepMs = 1;
