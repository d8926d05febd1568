// What a display supplies to the transmitter, all of it. The transmitter
// defines LCD_Init, the five display calls and PWR_Shutdown of target.h
// once (display.cpp): it keeps the draw window and its cursor
// (controller.h), stops a program that draws before LCD_Init, and hands a
// display only what is its own: the functions and the sink below. A display
// is one source file that defines them; its library names target_start in
// its link options (LINKER:--undefined=target_start), since nothing of the
// firmware calls it by name. C linkage for that name.
#pragma once

#include "target.h"
#include "target/transmitter/controller.h"

extern "C" {

// ---- Every display defines these ----

// The program's name, for the messages the transmitter writes under it.
const char *target_name(void);

// LCD_Init: the display opens (reads its settings, opens its window ...).
// The transmitter has put the controls and the draw window at rest first;
// display calls are taken once this returns.
void target_start(void);

// A pass of the firmware's loop has ended (controls.h says when): the inputs
// since the last may come in.
void target_pass(void);

// The clock's reading in milliseconds (CLOCK_ReadMs), asked once a pass at
// most.
u32 target_clock_ms(void);

// The firmware's Hang: serves the display until the power goes off.
VEXTU_NORETURN void target_hang(void);

// PWR_Shutdown: the program ends, with the display's status.
VEXTU_NORETURN void target_off(void);

// A display that is there before LCD_Init (the recording canvas, which a
// screen test draws on at once) defines this as true: display calls before
// LCD_Init are then no fault. Elsewhere such a call stops the program:
// "NAME: LCD_SetDrawArea before LCD_Init: ..." and status 1.
[[gnu::weak]] extern const bool target_open_from_start;
}

// The pixel sink, and the hooks of a display that wants them: what the
// display calls hand on. A table, so that a pixel reaches the display's own
// function in one jump (the recording canvas takes one in a few
// nanoseconds). Only `pixel` is needed; a hook left null costs the call it
// hooks one test (pixel_xy not even that). The window looks at its events
// at a stream's start and stop and before a lone pixel; the recording
// display takes every call as a controller does, to log and check it.
struct TargetSink {
    // One pixel, RGB565 in the low 16 bits, at its place: the draw window's
    // cursor for LCD_DrawPixel, (x, y) as given for LCD_DrawPixelXY. The
    // place may be off the screen (lcd::At::on_screen): the display drops
    // such a pixel.
    void (*pixel)(unsigned x, unsigned y, unsigned color);
    // LCD_DrawPixelXY's pixel, instead of `pixel`.
    void (*pixel_xy)(unsigned x, unsigned y, unsigned color) = nullptr;
    // LCD_SetDrawArea's corners as the program gave them (the transmitter
    // cuts them to 16 bits for its cursor).
    void (*draw_area)(unsigned x0, unsigned y0, unsigned x1, unsigned y1) = nullptr;
    // LCD_DrawStart and LCD_DrawStop.
    void (*draw_start)() = nullptr;
    void (*draw_stop)() = nullptr;
    // LCD_DrawPixel's colour alone, instead of `pixel` at the cursor: for a
    // display whose controller keeps the draw window's cursor itself (from
    // draw_area), as the recording canvas does to check each stream.
    void (*stream_pixel)(unsigned color) = nullptr;
};

// The display's sink.
extern "C" const TargetSink target_sink;

// ---- The transmitter's side ----

// The draw window and its cursor as the display calls have left them
// (kept for a display with no stream_pixel of its own).
lcd::DrawWindow display_draw_window(void);
