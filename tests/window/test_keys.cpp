// Key events to control keys, on any layout: what the toolkit and the X key
// event say, in a table, with no X server and no window.
#include <FL/Enumerations.H>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "target/emu_vextu/key_map.h"
#include "target/emu_vextu/keys.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"

// The controls' key table comes with its loop pass, which asks its display
// for these; no display here, and no pass is ever made.
void target_pass(void) {}
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

namespace {

constexpr unsigned long kNone = 0; // no second symbol
constexpr int kNoX = -1;           // the event came from no X key event

struct Case {
    const char *what;
    int key;     // the toolkit's
    int keycode; // the X event's, or kNoX
    unsigned long second;
    int want;
};

const Case kCases[] = {
    // US layout: digits, stick keys and x are themselves, wherever they sit.
    {"US 1 on the top row", '1', 10, kNone, '1'},
    {"US 0 on the top row", '0', 19, kNone, '0'},
    {"q, a stick key", 'q', 24, kNone, 'q'},
    {"x, the power key", 'x', 53, kNone, 'x'},
    // French (AZERTY): the top row's symbols stand for nothing; its place does.
    {"French & (top row 1)", '&', 10, kNone, '1'},
    {"French e acute (top row 2)", 0xe9, 11, kNone, '2'},
    {"French a grave (top row 0)", 0xe0, 19, kNone, '0'},
    {"French q where US has a", 'q', 38, kNone, 'q'},
    {"French a where US has q", 'a', 24, kNone, 'a'},
    {"a digit off the top row keeps its meaning", '3', 50, kNone, '3'},
    {"US 1 shifted", '1', 10, kNone, '1'},
    // The keypad: with Num Lock on the toolkit names the digit.
    {"keypad 0, Num Lock on", FL_KP + '0', 90, kNone, '0'},
    {"keypad 9, Num Lock on", FL_KP + '9', 81, XK_KP_9, '9'},
    {"keypad 5, no X event", FL_KP + '5', kNoX, kNone, '5'},
    // With Num Lock off it names the other symbol; the digit is the second.
    {"keypad 1 as End, Num Lock off", FL_End, 87, XK_KP_1, '1'},
    {"keypad 0 as Insert, Num Lock off", FL_Insert, 90, XK_KP_0, '0'},
    {"keypad 5 as Begin, Num Lock off", 0xff9d, 84, XK_KP_5, '5'},
    {"keypad 8 as Up, Num Lock off", FL_Up, 80, XK_KP_8, '8'},
    {"keypad . as Delete: no digit", FL_Delete, 91, XK_KP_Decimal, FL_Delete},
    // Keys that stand for nothing stay themselves.
    {"Escape (code 9, just left of the top row)", FL_Escape, 9, kNone, FL_Escape},
    {"US - (code 20, just right of it)", '-', 20, kNone, '-'},
    {"b", 'b', 56, kNone, 'b'},
    {"the key beside the left Shift", '<', 94, kNone, '<'},
    {"a code past 8 bits whose low byte is the top row", 'z', 9 + 256, kNone, 'z'},
    {"code 0", 'z', 0, kNone, 'z'},
    {"keypad Enter", FL_KP_Enter, 104, kNone, FL_KP_Enter},
    {"keypad /", FL_KP + '/', 106, kNone, FL_KP + '/'},
    // With no X event there is no place to count by.
    {"French & with no X event", '&', kNoX, kNone, '&'},
    {"End with no X event", FL_End, kNoX, kNone, FL_End},
};

TEST(Keys, EveryLayoutAndTheKeypadGiveTheControlKeys) {
    for (const Case &c : kCases) {
        const XKeyFacts x = {unsigned(c.keycode), c.second};
        EXPECT_EQ(key_to_control(c.key, c.keycode == kNoX ? nullptr : &x), c.want) << c.what;
    }
}

TEST(Keys, EveryTopRowPlaceIsItsButtonWhateverItsSymbol) {
    const char digits[] = "1234567890";
    for (unsigned b = 0; b < 10; ++b) {
        const XKeyFacts x = {10 + b, kNone};
        EXPECT_EQ(key_to_control(0x10000 + 'a', &x), digits[b]) << "key code " << 10 + b;
    }
}

// The key map names the program and, with the strip, its two lines.
TEST(KeyMap, HeadedByTheTitleWithTheStripOnlyWhenShown) {
    const std::string plain = key_map("Vextu hardware test", "hwtest", false);
    const std::string strip = key_map("demo", "demo", true);
    EXPECT_EQ(plain.substr(0, plain.find('\n')),
              "Vextu hardware test: the keyboard and mouse are the transmitter's controls");
    EXPECT_EQ(plain,
              "Vextu hardware test: the keyboard and mouse are the transmitter's controls\n"
              "  keys 1 ... 9, 0 (top row, any layout, or keypad)  hold buttons 0 ... 9\n"
              "  q/a  w/s  e/d  r/f                               throttle, rudder, elevator, "
              "aileron up/down\n"
              "  x, or closing the window                         power off (ends the program)\n"
              "  any mouse button on the window                   the touch panel\n"
              "  F12                                              save the screen as "
              "hwtest-<N>.png\n");
    EXPECT_EQ(std::count(strip.begin(), strip.end(), '\n'), 8) << strip;
    EXPECT_NE(strip.find("  the mouse on the strip beside the LCD"), std::string::npos) << strip;
    EXPECT_NE(strip.find("save the screen as demo-<N>.png\n"), std::string::npos) << strip;
}

} // namespace
