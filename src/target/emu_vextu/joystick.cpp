// Joysticks through SDL: each axis's full travel is a stick's 0 ... 4090,
// button N is button line N, each joystick a holder of its own.
#include "target/emu_vextu/joystick.h"

#include <SDL.h>

#include "target/transmitter/controls.h"
#include "target/transmitter/input.h"

using namespace vextu;

namespace {

bool started = false;
bool running = false;
int mode = 2;

// What a joystick's axis moves: a controller SDL knows by its left and
// right sticks, any other (a transmitter as a USB joystick) by its first
// four axes as left x, left y, right x, right y.
struct Target {
    bool right, y;
};

void move(Target t, int value) {
    const ThumbStick s = controls_thumb_stick(mode, t.right);
    input_take(Input::stick_at(t.y ? s.y : s.x, joystick_position(value, t.y)));
}

bool controller_axis(int axis, Target &t) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: t = {false, false}; return true;
    case SDL_CONTROLLER_AXIS_LEFTY: t = {false, true}; return true;
    case SDL_CONTROLLER_AXIS_RIGHTX: t = {true, false}; return true;
    case SDL_CONTROLLER_AXIS_RIGHTY: t = {true, true}; return true;
    default: return false;
    }
}

bool joystick_axis(int axis, Target &t) {
    if (axis < 0 || axis > 3) return false;
    t = {axis >= 2, axis % 2 == 1};
    return true;
}

// A joystick just plugged in: open it, and the sticks go where it holds them.
void plugged(int index) {
    if (SDL_IsGameController(index)) {
        SDL_GameController *c = SDL_GameControllerOpen(index);
        if (!c) return;
        Target t{};
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            if (controller_axis(a, t) && SDL_GameControllerHasAxis(c, SDL_GameControllerAxis(a)))
                move(t, SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a)));
        return;
    }
    SDL_Joystick *j = SDL_JoystickOpen(index);
    if (!j) return;
    Target t{};
    const int axes = SDL_JoystickNumAxes(j);
    for (int a = 0; a < axes; ++a)
        if (joystick_axis(a, t)) move(t, SDL_JoystickGetAxis(j, a));
}

// Each joystick is a holder of the button lines it holds, of its own:
// it holds and lets go of each once, whatever SDL repeats, and lets go of
// them all when unplugged.
struct Holder {
    SDL_JoystickID id; // -1: a free slot
    u32 lines;
};
constexpr int kMostJoysticks = 16;
Holder holders[kMostJoysticks];

Holder *holder_of(SDL_JoystickID id, bool make) {
    for (Holder &h : holders)
        if (h.id == id) return &h;
    if (make)
        for (Holder &h : holders)
            if (h.id == -1) {
                h = {id, 0};
                return &h;
            }
    return nullptr;
}

void button(SDL_JoystickID id, int line, bool down) {
    if (line < 0 || line > 31) return;
    Holder *h = holder_of(id, down);
    const u32 bit = u32(1) << line;
    if (!h || down == ((h->lines & bit) != 0)) return;
    h->lines ^= bit;
    input_take(Input::button(line, down));
}

// Unplugged: closed, its buttons let go; the sticks stay where it left them.
void unplugged(SDL_JoystickID id) {
    if (Holder *h = holder_of(id, false)) {
        for (int line = 0; line < 32; ++line)
            if (h->lines & u32(1) << line) input_take(Input::button(line, false));
        h->id = -1;
    }
    if (SDL_GameController *c = SDL_GameControllerFromInstanceID(id))
        SDL_GameControllerClose(c);
    else if (SDL_Joystick *j = SDL_JoystickFromInstanceID(id))
        SDL_JoystickClose(j);
}

bool is_controller(SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id) != nullptr; }

// Unplugging, SDL centres the axes before it says the joystick has gone;
// those moves come from no one's thumb.
bool attached(SDL_JoystickID id) {
    SDL_Joystick *j = SDL_JoystickFromInstanceID(id);
    return j && SDL_JoystickGetAttached(j);
}

// One of SDL's events; true when it was a joystick's.
bool take(const SDL_Event &e) {
    Target t{};
    switch (e.type) {
    case SDL_JOYDEVICEADDED: plugged(e.jdevice.which); return true;
    case SDL_JOYDEVICEREMOVED: unplugged(e.jdevice.which); return true;
    case SDL_CONTROLLERAXISMOTION:
        if (attached(e.caxis.which) && controller_axis(e.caxis.axis, t)) move(t, e.caxis.value);
        return true;
    case SDL_JOYAXISMOTION:
        if (attached(e.jaxis.which) && !is_controller(e.jaxis.which) &&
            joystick_axis(e.jaxis.axis, t))
            move(t, e.jaxis.value);
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        button(e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
        return true;
    default: return false;
    }
}

} // namespace

int joystick_position(int value, bool upwards) {
    const long from_end = upwards ? 32767L - value : value + 32768L;
    return int((from_end * kStickMost + 32767) / 65535);
}

void joystick_start(int stick_mode) {
    if (started) return;
    started = true;
    mode = stick_mode;
    for (Holder &h : holders)
        h.id = -1;
    // The program's signals and its focus are the window's, not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    running = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    // The joysticks already plugged in, and what SDL sets up at its first
    // look: from here on a pass with no joystick news touches no heap.
    joystick_poll();
}

bool joystick_poll() {
    if (!running) return false;
    bool changed = false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        changed = take(e) || changed;
    return changed;
}
