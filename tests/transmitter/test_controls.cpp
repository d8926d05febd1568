// The controls' button lines and their holders: every digit key, finger,
// joystick and the strip holds a line as one holder, and the line is
// held while any of them holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "target.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"

// The controls' target side: nothing beyond the controls here.
void target_pass(void) {}
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

namespace {

// The lines held now: the first scan also shows the presses let go since
// the last one; the second only what is held.
u32 held() {
    ScanButtons();
    return ~ScanButtons();
}

// One holder's act: a digit key down or up, a line's holder down or up,
// or everything let go.
enum class Act { KeyDown, KeyUp, LineDown, LineUp, ReleaseAll, Reset };
struct Step {
    Act act;
    int what; // the key or the line
    u32 held; // the lines held after it
};
struct Case {
    const char *name;
    std::vector<Step> steps;
};

void run(const Step &s) {
    switch (s.act) {
    case Act::KeyDown: controls_key_down(s.what); break;
    case Act::KeyUp: controls_key_up(s.what); break;
    case Act::LineDown: controls_button_down(s.what); break;
    case Act::LineUp: controls_button_up(s.what); break;
    case Act::ReleaseAll: controls_release_all(); break;
    case Act::Reset: controls_reset(); break;
    }
}

constexpr u32 kB0 = 1u << 0, kB3 = 1u << 3, kB17 = 1u << 17, kB31 = 1u << 31;
using A = Act;

const Case kCases[] = {
    {"two holders of a line: held until both let go, a let-go too many changes nothing",
     {{A::LineDown, 17, kB17},
      {A::LineDown, 17, kB17},
      {A::LineUp, 17, kB17},
      {A::LineUp, 17, 0},
      {A::LineUp, 17, 0},
      {A::LineDown, 17, kB17},
      {A::LineUp, 17, 0}}},
    {"a digit key and a finger on its line",
     {{A::KeyDown, '1', kB0},
      {A::LineDown, 0, kB0},
      {A::KeyUp, '1', kB0},
      {A::LineUp, 0, 0},
      {A::LineDown, 0, kB0},
      {A::KeyDown, '1', kB0},
      {A::LineUp, 0, kB0},
      {A::KeyUp, '1', 0}}},
    {"a key's repeats are one holder; a key-up of a key not down lets go of nothing",
     {{A::KeyDown, '4', kB3},
      {A::KeyDown, '4', kB3},
      {A::KeyDown, '4', kB3},
      {A::KeyUp, '4', 0},
      {A::LineDown, 3, kB3},
      {A::KeyUp, '4', kB3},
      {A::LineUp, 3, 0}}},
    {"release lets everything go, and the let-gos that follow change nothing",
     {{A::LineDown, 31, kB31},
      {A::LineDown, 31, kB31},
      {A::KeyDown, '4', kB3 | kB31},
      {A::LineDown, 3, kB3 | kB31},
      {A::ReleaseAll, 0, 0},
      {A::KeyUp, '4', 0},
      {A::LineUp, 31, 0},
      {A::KeyDown, '4', kB3},
      {A::KeyUp, '4', 0}}},
    {"a reset lets everything go",
     {{A::LineDown, 17, kB17},
      {A::KeyDown, '1', kB0 | kB17},
      {A::Reset, 0, 0},
      {A::KeyUp, '1', 0},
      {A::LineDown, 17, kB17},
      {A::LineUp, 17, 0}}},
    {"lines past 0 ... 31 hold nothing",
     {{A::LineDown, 32, 0}, {A::LineDown, -1, 0}, {A::LineUp, 32, 0}, {A::LineUp, -1, 0}}},
};

TEST(Controls, ALineIsHeldWhileAnyOfItsHoldersHoldsIt) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        controls_reset();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            run(c.steps[i]);
            EXPECT_EQ(held(), c.steps[i].held) << "after step " << i + 1;
        }
    }
}

// A line held and let go between two scans still shows once, whoever held it.
TEST(Controls, AShortHoldShowsInOneScan) {
    controls_reset();
    controls_button_down(17);
    controls_button_down(17);
    controls_button_up(17);
    controls_button_up(17);
    EXPECT_EQ(~ScanButtons(), kB17);
    EXPECT_EQ(~ScanButtons(), 0u);
}

} // namespace
