// Every user action on the transmitter, whoever makes it (the window's
// keyboard, mouse and strip, a joystick, a script line, the page), as one
// typed input handed to one funnel. An input waits there and reaches the
// controls at the next pass end, in the order the inputs came, whether or not
// a session is recorded: a run and its replay read the same inputs between
// the same passes. A watcher (the session's recorder) sees each input as it
// reaches the controls.
#pragma once

#include <string>

#include "target/transmitter/controls.h"

namespace pic {
struct Picture;
}

namespace vextu {

// Numbered for input_apply (below): a caller of plain numbers keeps them.
enum class InputKind : unsigned char {
    KeyDown = 0,    // key: a key by its character (controls.h's keys)
    KeyUp = 1,      // key
    ButtonDown = 2, // line: a button line 0 ... 31, one holder of it
    ButtonUp = 3,   // line
    Stick = 4,      // stick at position
    Battery = 5,    // reading, as PWR_ReadVoltage reads it
    Touch = 6,      // x, y: a window pixel, on the screen or off it
    Lift = 7,       // the touch panel let go
    ReleaseAll = 8, // every button line let go, whoever holds it
    PowerOff = 9,   // the power switch off for good
    Clock = 10,     // ms: what the program read from the clock, just now
    Picture = 11,   // a marker: the screen as the pass end shows it (F12), in screen
    Serial = 12,    // text: bytes for the firmware to receive on the serial line
};

// One input. Each kind has its own named fields (above); the others stay
// as the makers below leave them.
struct Input {
    InputKind kind;
    int key = 0;
    int line = 0;
    Control stick = Control::Button;
    int position = 0;
    u16 reading = 0;
    int x = 0, y = 0;
    u32 ms = 0;
    const pic::Picture *screen = nullptr; // set by the funnel at the pass end
    std::string text = {};

    static Input key_down(int key);
    static Input key_up(int key);
    static Input button(int line, bool down);
    static Input stick_at(Control stick, int position);
    static Input battery(u16 reading);
    static Input touch(int x, int y);
    static Input lift();
    static Input release_all();
    static Input power_off();
    static Input clock(u32 ms);
    static Input picture();
    static Input serial(std::string text);
};

bool operator==(const Input &a, const Input &b);

} // namespace vextu

// An input into the funnel, checked once here for every maker: a key that
// stands for nothing, a key-up of a key that holds nothing (no button's),
// a line out of 0 ... 31 or a stick that is none is no input; a stick's
// position is clamped to 0 ... kStickMost; a battery's thousandths past
// 999 are 999 (a script writes volts with three decimals); the power key
// is the power switch. A clock reading is no action: it reaches no control,
// and the watcher hears it at once.
void input_take(const vextu::Input &in);

// The keyboard's keys let go (their key-ups go to another window now): a
// key-up for each key taken down and not up. The strip's and joysticks'
// button lines stay held.
void input_keys_let_go();

// A key-up or line let go for the key or line `down` holds.
vextu::Input input_let_go(const vextu::Input &down);

// The pass end: every input waiting reaches the controls and the watcher, in
// order; none once the power is off for good. A stick put where it is
// already changes nothing and the watcher does not see it. `screen` is
// the screen as the display shows it now, for the pictures waiting
// (input_picture_waiting); a display that has none passes nullptr, and
// its pictures are dropped. The display calls this at the end of its
// target_pass (and in its Hang, if it serves its user there).
void input_pass(const pic::Picture *screen = nullptr);

// An F12 picture waits for the pass end.
bool input_picture_waiting();

// The pictures waiting taken now, of `screen`, before the pass end: for a
// display that holds the program between two passes (a paused play), whose
// screen stays the last pass end's. The other inputs wait on.
void input_pictures(const pic::Picture *screen);

// A power-off waits for the pass end.
bool input_turning_off();

namespace vextu {

// Whoever watches the funnel: told of each pass end (before its inputs)
// and of each input as it reaches the controls, a clock reading as the
// program makes it. One at a time; nullptr for none.
struct InputWatcher {
    void (*pass)();
    void (*input)(const Input &in);
};

} // namespace vextu

void input_watch(const vextu::InputWatcher *watcher);

// ---- One C call for every input ----
//
// For a caller that can pass plain numbers only (the page): kind is an
// InputKind's number and a, b its fields in the order above (a key; a
// line; the stick's Control number, then its position; the reading; x, y;
// the milliseconds; a serial byte, 0 ... 255); decoded into the Input here
// and taken. 0, or -1 for a kind that is none.
extern "C" int input_apply(int kind, int a, int b);
