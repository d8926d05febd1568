// The sticks as the user moves them and the firmware reads them: each has
// eleven steps, 0 at rest to 10 at the top, stepped by a key pair. One
// table for every test that models the sticks.
#pragma once

#include <cstdint>

// Readings by step, as the stick's potentiometer gives them.
constexpr uint16_t kStickReading[11] = {0xFFFF, 0xFE66, 0xFCCD, 0xFB34, 0xF99B, 0xF802,
                                        0xF669, 0xF4D0, 0xF337, 0xF19E, 0xF005};

// The sticks in the order the firmware reads them out, with their keys.
struct StickKeys {
    const char *name;
    char up, down;
};
constexpr StickKeys kSticks[4] = {
    {"throttle", 'q', 'a'}, {"rudder", 'w', 's'}, {"elevator", 'e', 'd'}, {"aileron", 'r', 'f'}};

// The step after a key press: one up or down for its stick's keys, never
// past 0 or 10; any other key leaves it.
constexpr int stick_step_after(int stick, int step, int key) {
    if (key == kSticks[stick].up) return step < 10 ? step + 1 : 10;
    if (key == kSticks[stick].down) return step > 0 ? step - 1 : 0;
    return step;
}
