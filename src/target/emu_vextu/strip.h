// The on-screen controls (--controls): a strip beside the LCD with the two
// thumb sticks, the 32 button lines, the power switch and the battery,
// worked with the mouse. Its inputs go the way of the window's others
// (session.h); the LCD's own pixels never come here.
#pragma once

#include <FL/Fl_Window.H>

namespace strip {

// Its size in window pixels, the same at every zoom.
constexpr int kWidth = 244, kHeight = 235;

// Where the strip sits in the window, and the stick mode that says which
// sticks are under which thumb.
void place(Fl_Window *window, int x, int y, int mode);

// A mouse event at a window position: true when the strip takes it (a
// push on the strip, and the drags and release that follow it).
bool handle(int event, int x, int y);

// Draws the strip within the current clip.
void draw();

// A pass ended: repaints the sticks that moved by other means (keys, or
// the strip's own drag reaching the panel at the pass end).
void pass();

} // namespace strip
