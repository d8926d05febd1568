// The on-screen controls (--controls): a strip beside the LCD with the two
// thumb sticks, the 32 button lines, the power switch and the battery,
// worked with the mouse. Its inputs go the way of the window's others
// (input.h); the LCD's own pixels never come here.
#pragma once

#include <FL/Fl_Window.H>

namespace strip {

// Its size in window pixels at zoom 1; at another, `scale` times each way.
constexpr int kWidth = 244, kHeight = 235;

// Where the strip sits in the window, the stick mode that says which
// sticks are under which thumb, and the window's zoom (HWTEST_SCALE).
void place(Fl_Window *window, int x, int y, int mode, int scale);

// A mouse event at a window position: true when the strip takes it (a
// push on the strip, and the drags and release that follow it, each mouse
// button's its own). A button line is held while a mouse button holds
// it; a right click or a Shift+click latches it, and another lets it go.
bool handle(int event, int x, int y);

// Draws the strip within the current clip.
void draw();

// A pass ended: repaints the sticks that moved by other means (keys, or
// the strip's own drag reaching the controls at the pass end).
void pass();

} // namespace strip
