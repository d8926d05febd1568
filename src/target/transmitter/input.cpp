// The one road of every input to the controls: checked on the way in, held
// until the pass end, then onto the controls and to the watcher.
#include "target/transmitter/input.h"

#include <utility>
#include <vector>

#include "target/transmitter/devices.h"

using namespace vextu;

namespace {

// The inputs since the last pass end. Room for a few hundred is kept from
// the start, so that a pass touches no heap unless inputs pile up (a
// program stopped for a while).
struct Waiting {
    // Kept in order of arrival. At most one Serial input waits here, and no Clock ever does.
    std::vector<Input> inputs;
    // A failed reserve is swallowed because this runs while statics are built, where an escaping
    // exception would end the program.
    Waiting() noexcept {
        try {
            inputs.reserve(256);
        } catch (...) { // no room: it grows when it must
        }
    }
};
Waiting waiting;

// Updated in input_take, not at the pass end, so it already counts keys whose inputs still wait.
u32 keys_down; // digit keys taken down and not up, a bit each by their button
// Held by pointer, not copied, so the InputWatcher must outlive its time here. Either of its
// functions may be null.
const InputWatcher *watcher = nullptr;

// Fields a kind does not use keep their defaults, so operator== can compare them all and still
// find two inputs made alike equal.
Input made(InputKind kind) {
    Input in{};
    in.kind = kind;
    return in;
}

bool is_stick(Control c) {
    return c == Control::Throttle || c == Control::Rudder || c == Control::Elevator ||
           c == Control::Aileron;
}

// Expects inputs that input_take has checked: the power key arrives as PowerOff, and Stick names a
// real stick with its position in range.
void to_controls(const Input &in) {
    switch (in.kind) {
    case InputKind::KeyDown: controls_key_down(in.key); break;
    case InputKind::KeyUp: controls_key_up(in.key); break;
    case InputKind::ButtonDown: controls_button_down(in.line); break;
    case InputKind::ButtonUp: controls_button_up(in.line); break;
    case InputKind::Stick: controls_stick(in.stick, in.position); break;
    case InputKind::Battery: controls_battery(in.reading); break;
    case InputKind::Touch: touch_press(in.x, in.y); break;
    case InputKind::Lift: touch_lift(); break;
    case InputKind::ReleaseAll: controls_release_all(); break;
    case InputKind::PowerOff: controls_turn_off(); break;
    case InputKind::Serial: serial_receive(in.text); break;
    case InputKind::Clock:
    case InputKind::Picture: break;
    }
}

} // namespace

Input Input::key_down(int key) {
    Input in = made(InputKind::KeyDown);
    in.key = key;
    return in;
}
Input Input::key_up(int key) {
    Input in = made(InputKind::KeyUp);
    in.key = key;
    return in;
}
Input Input::button(int line, bool down) {
    Input in = made(down ? InputKind::ButtonDown : InputKind::ButtonUp);
    in.line = line;
    return in;
}
Input Input::stick_at(Control stick, int position) {
    Input in = made(InputKind::Stick);
    in.stick = stick;
    in.position = position;
    return in;
}
Input Input::battery(u16 reading) {
    Input in = made(InputKind::Battery);
    in.reading = reading;
    return in;
}
Input Input::touch(int x, int y) {
    Input in = made(InputKind::Touch);
    in.x = x;
    in.y = y;
    return in;
}
Input Input::lift() { return made(InputKind::Lift); }
Input Input::release_all() { return made(InputKind::ReleaseAll); }
Input Input::power_off() { return made(InputKind::PowerOff); }
Input Input::clock(u32 ms) {
    Input in = made(InputKind::Clock);
    in.ms = ms;
    return in;
}
Input Input::picture() { return made(InputKind::Picture); }
Input Input::serial(std::string text) {
    Input in = made(InputKind::Serial);
    in.text = std::move(text);
    return in;
}

// The screen is compared by address, not by its pixels.
bool vextu::operator==(const Input &a, const Input &b) {
    return a.kind == b.kind && a.key == b.key && a.line == b.line && a.stick == b.stick &&
           a.position == b.position && a.reading == b.reading && a.x == b.x && a.y == b.y &&
           a.ms == b.ms && a.screen == b.screen && a.text == b.text;
}

// Works on a copy: a return drops the input or has dealt with it already, a break goes on to queue
// it.
void input_take(const Input &in) {
    Input checked = in;
    switch (checked.kind) {
    case InputKind::KeyDown: {
        const ControlKey *k = controls_key(checked.key);
        if (!k) return;
        if (k->control == Control::Power) {
            checked = Input::power_off();
            break;
        }
        // A key for button 3 sets bit 3 (0x8). A repeated key-down sets the same bit again but is
        // still queued.
        if (k->control == Control::Button) keys_down |= u32(1) << k->value;
        break;
    }
    case InputKind::KeyUp: {
        // Only a button has anything to let go.
        const int b = controls_button(checked.key);
        if (b < 0) return;
        keys_down &= ~(u32(1) << b);
        break;
    }
    case InputKind::ButtonDown:
    case InputKind::ButtonUp:
        if (checked.line < 0 || checked.line > 31) return;
        break;
    case InputKind::Stick:
        if (!is_stick(checked.stick)) return;
        checked.position = checked.position < 0            ? 0
                           : checked.position > kStickMost ? kStickMost
                                                           : checked.position;
        break;
    case InputKind::Battery:
        // The low 12 bits are the thousandths, the top four are kept: 0x53F2 holds 1010 there and
        // becomes 0x53E7, which holds 999.
        if ((checked.reading & 0xFFF) > 999)
            checked.reading = u16((checked.reading & 0xF000) | 999);
        break;
    // Forgotten at once, so input_keys_let_go adds no key-ups for keys this input will release.
    case InputKind::ReleaseAll: keys_down = 0; break;
    case InputKind::Serial:
        if (checked.text.empty()) return;
        // A pass's bytes are one input: the firmware reads them all after
        // this pass end whatever came between, and a session writes them
        // as one line.
        for (Input &w : waiting.inputs)
            if (w.kind == InputKind::Serial) {
                // The bytes join the first Serial input in its place, ahead of inputs that came
                // between the two.
                w.text += checked.text;
                return;
            }
        break;
    case InputKind::Clock:
        if (watcher && watcher->input) watcher->input(checked);
        return;
    default: break;
    }
    // A caller's pointer is not kept: the screen is set only when the picture is handed to the
    // watcher.
    checked.screen = nullptr;
    waiting.inputs.push_back(checked);
}

// With buttons 2 and 5 held by keys (0x24), two key-ups are queued; they reach the controls at the
// next pass end like other inputs.
void input_keys_let_go() {
    for (int b = 0; b < 32; ++b)
        if (keys_down & u32(1) << b) input_take(Input::key_up(controls_button_key(b)));
    keys_down = 0;
}

Input input_let_go(const Input &down) {
    return down.kind == InputKind::ButtonDown ? Input::button(down.line, false)
                                              : Input::key_up(down.key);
}

void input_pass(const pic::Picture *screen) {
    if (watcher && watcher->pass) watcher->pass();
    // The queue is walked in place, so nothing called from here may queue an input: growing the
    // vector would move it under the loop. Sticks are compared with the position at this moment,
    // so from 10 a queued 20 and then 10 both go through.
    for (Input &in : waiting.inputs) {
        // The power went off for good: a script, too, runs nothing after `off`.
        if (controls_power_off()) break;
        // A joystick tells its sticks' places again and again.
        if (in.kind == InputKind::Stick && controls_stick_position(in.stick) == in.position)
            continue;
        if (in.kind == InputKind::Picture) {
            if (!screen) continue;
            in.screen = screen;
        }
        // The controls come first, so the watcher is called with the input already applied.
        to_controls(in);
        if (watcher && watcher->input) watcher->input(in);
    }
    // Also drops what was left behind when the power went off. The vector keeps its capacity for
    // the next pass.
    waiting.inputs.clear();
}

bool input_picture_waiting() {
    for (const Input &in : waiting.inputs)
        if (in.kind == InputKind::Picture) return true;
    return false;
}

// Without a screen, or with the power off, the pictures are still removed but the watcher is not
// told. Erasing keeps the other inputs in order.
void input_pictures(const pic::Picture *screen) {
    std::vector<Input> &w = waiting.inputs;
    for (auto in = w.begin(); in != w.end();) {
        if (in->kind != InputKind::Picture) {
            ++in;
            continue;
        }
        if (screen && !controls_power_off()) {
            Input taken = *in;
            taken.screen = screen;
            if (watcher && watcher->input) watcher->input(taken);
        }
        in = w.erase(in);
    }
}

// True for a waiting power key too, since input_take queues it as PowerOff.
bool input_turning_off() {
    for (const Input &in : waiting.inputs)
        if (in.kind == InputKind::PowerOff) return true;
    return false;
}

void input_watch(const InputWatcher *w) { watcher = w; }

// 0 means the numbers could be decoded, not that the input was kept: input_take may still drop it,
// as with a key that stands for nothing.
int input_apply(int kind, int a, int b) {
    // Checked before the cast, as InputKind is one byte wide and 256 would turn into KeyDown.
    if (kind < 0 || kind > int(InputKind::Serial)) return -1;
    switch (InputKind(kind)) {
    case InputKind::KeyDown: input_take(Input::key_down(a)); return 0;
    case InputKind::KeyUp: input_take(Input::key_up(a)); return 0;
    case InputKind::ButtonDown: input_take(Input::button(a, true)); return 0;
    case InputKind::ButtonUp: input_take(Input::button(a, false)); return 0;
    case InputKind::Stick:
        if (a < 0 || a > int(Control::Power)) return -1;
        input_take(Input::stick_at(Control(a), b));
        return 0;
    case InputKind::Battery:
        // Without this, 0x10000 would be cut to a reading of 0.
        if (a < 0 || a > 0xFFFF) return -1;
        input_take(Input::battery(u16(a)));
        return 0;
    case InputKind::Touch: input_take(Input::touch(a, b)); return 0;
    case InputKind::Lift: input_take(Input::lift()); return 0;
    case InputKind::ReleaseAll: input_take(Input::release_all()); return 0;
    case InputKind::PowerOff: input_take(Input::power_off()); return 0;
    // Times past the largest int arrive as negative numbers, and the cast turns them back.
    case InputKind::Clock: input_take(Input::clock(u32(a))); return 0;
    case InputKind::Picture: input_take(Input::picture()); return 0;
    case InputKind::Serial:
        if (a < 0 || a > 255) return -1;
        // Built with a length of 1, so a zero byte is still text and passes the empty check in
        // input_take.
        input_take(Input::serial(std::string(1, char(a))));
        return 0;
    }
    return -1;
}
