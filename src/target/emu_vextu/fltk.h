// The emulated transmitter's window: keyboard and mouse stand in for the
// button matrix, sticks, power switch and touch panel.
#pragma once

#include <FL/Fl_Window.H>

#include <cstdio>

#include "target/transmitter/controller.h"

class mywin : public Fl_Window {
  public:
    mywin(int W, int H);
    int get_button(int key);
    int handle(int event) override;
    void draw() override; // repaints the picture the display calls left
};

// For benchmarks of full redraws: while on, every pixel goes out, even
// where the window already shows its colour, as before the first repaint.
void emu_send_every_pixel(bool on);

// Calls ready(fd, data) from the toolkit's event checks while fd has data
// to read; the wait of a pass that drew nothing ends for it too. For the
// program's own services beside the window, at most four: -1 past those,
// else 0.
int emu_watch_fd(int fd, void (*ready)(int fd, void *data), void *data);

// Before the window opens: a strip of on-screen controls beside the LCD
// (--controls).
void emu_show_controls(bool on);

// The stick mode, 1 ... 4, as HWTEST_MODE gave it when the window opened
// (controls_thumb_stick says which stick is which).
int emu_stick_mode();

// What the keyboard and mouse do, as printed when the window opens.
void emu_print_key_map(std::FILE *to);

// Before the window opens: the script to play on it (--play SCRIPT), its
// file opened now (one that cannot be stops the program, status 2), with
// the program's command line to start it again by (going back); and the
// play started paused at pass 0 (--paused).
void emu_play(const char *script, char **argv);
void emu_play_paused();
bool emu_playing();
