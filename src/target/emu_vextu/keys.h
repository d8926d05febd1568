// Which control key (controls.h) a key event from the keyboard stands for, on
// any keyboard layout, Num Lock on or off. Pure: the window hands in what
// the toolkit and the X key event said, so that every layout can be tried
// with no X server.
#pragma once

// What an X key event says of its key beyond the toolkit's symbol.
struct XKeyFacts {
    unsigned keycode;            // where the key sits (the evdev code + 8)
    unsigned long second_symbol; // its symbol at index 1 (a keypad key's digit
                                 // with Num Lock off); 0 for none
};

// The control key of a key event: `key` is the toolkit's key (its symbol);
// `x` what its X key event says, nullptr when it came from none. Keypad
// digits are the top-row digits, with Num Lock on or off; a key whose
// symbol stands for no control counts by where it sits: the top row gives
// buttons 0 ... 9 on every layout. Any other key stays itself.
int key_to_control(int key, const XKeyFacts *x);
