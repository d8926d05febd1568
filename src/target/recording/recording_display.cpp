// The recording display: every display call onto the recording canvas,
// logged and checked there. The canvas is there from the program's start,
// so a screen test draws on it with no LCD_Init; LCD_Init clears it. No
// user and no time of its own: a pass brings nothing, the clock moves on as
// the headless runner's does, and Hang waits for ever.
#include <unistd.h>

#include <cstdlib>

#include "target/recording/recording.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"

const bool target_open_from_start = true;

const char *target_name(void) { return "recording"; }

void target_start(void) { rec::reset(); }

// The canvas is a controller: it keeps the draw window's cursor itself and
// takes every call as it came.
const TargetSink target_sink = {rec::draw_pixel_xy, nullptr,        rec::set_draw_area,
                                rec::draw_start,    rec::draw_stop, rec::draw_pixel};

void target_pass(void) {}

u32 target_clock_ms(void) { return controls_passes() * kScriptClockStepMs; }

void target_hang(void) {
    for (;;)
        pause();
}

void target_off(void) { std::exit(0); }
