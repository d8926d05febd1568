// The emulated transmitter's window: keyboard and mouse stand in for the
// button matrix, sticks, power switch and touch panel.
#pragma once

#include <FL/Fl_Window.H>

class mywin : public Fl_Window {
  public:
    mywin(int W, int H);
    int get_button(int key);
    int handle(int event) override;
    void draw() override; // repaints the picture the display calls left
};

// For benchmarks of full redraws: the window's picture counts as unknown
// until its next repaint, so every pixel goes out again, as before the
// first repaint.
void emu_forget_shown();
