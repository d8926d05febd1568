// Key events to control keys: the toolkit's key codes and X key symbols
// only, no calls into either.
#include "target/emu_vextu/keys.h"

#include <FL/Enumerations.H>
#include <X11/keysym.h>

#include "target/transmitter/controls.h"

namespace {

// The X key code of the top row's first key (1 on a US keyboard): keys
// 1 ... 9, 0 are codes 10 ... 19.
constexpr unsigned kTopRow = 10;

} // namespace

int key_to_control(int key, const XKeyFacts *x) {
    if (key >= FL_KP + '0' && key <= FL_KP + '9') return key - FL_KP;
    if (controls_maps(key) || !x) return key;
    // With Num Lock off the toolkit names keypad keys by their other
    // symbol (End, Down, ...); the digit is the key's second symbol.
    if (x->second_symbol >= XK_KP_0 && x->second_symbol <= XK_KP_9)
        return int('0' + (x->second_symbol - XK_KP_0));
    // The top row's ten keys stand for the buttons in their order.
    const unsigned code = x->keycode - kTopRow;
    const char button = code < 10 ? controls_button_key(int(code)) : '\0';
    return button ? button : key;
}
