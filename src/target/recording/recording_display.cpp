// The recording display: every display call onto the recording canvas,
// logged and checked there. The canvas is there from the program's start,
// so a screen test draws on it with no LCD_Init; LCD_Init clears it. No
// user and no time of its own: a pass brings nothing, the clock moves on as
// the headless runner's does, and Hang waits for ever.
#include <unistd.h>

#include <cstdlib>

#include "target/recording/recording.h"
#include "target/transmitter/display.h"
#include "target/transmitter/panel.h"

const bool target_open_from_start = true;

const char *target_name(void) { return "recording"; }

void target_start(void) { rec::reset(); }

// The canvas keeps the draw window's cursor of its own, as the calls came.
void target_pixel(lcd::At, unsigned color) { rec::draw_pixel(color); }
void target_draw_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    rec::set_draw_area(x0, y0, x1, y1);
}
void target_draw_start(void) { rec::draw_start(); }
void target_draw_stop(void) { rec::draw_stop(); }
void target_pixel_xy(lcd::At at, unsigned color) { rec::draw_pixel_xy(at.x, at.y, color); }

void target_pass(void) {}

u32 target_clock_ms(void) { return panel_passes() * kScriptClockStepMs; }

void target_hang(void) {
    for (;;)
        pause();
}

void target_off(void) { std::exit(0); }
