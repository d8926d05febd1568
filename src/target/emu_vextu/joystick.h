// Joysticks and game controllers as the transmitter's sticks and buttons,
// through SDL's joystick subsystem (no SDL window). Without one, or where
// SDL cannot start it, nothing happens and nothing is said.
#pragma once

// Starts watching for joysticks, plugged in now or later; sticks follow
// the stick mode (1 ... 4). Once; later calls change nothing.
void joystick_start(int stick_mode);

// Takes in what the joysticks did since the last call, on its way to the
// controls: once a pass, so that a move reads in the pass after it. True when
// anything changed.
bool joystick_poll();

// A joystick axis (-32768 ... 32767, SDL's negative being left or up) as a
// stick position, 0 ... kStickMost: x grows to the right, y grows upwards.
int joystick_position(int value, bool upwards);
