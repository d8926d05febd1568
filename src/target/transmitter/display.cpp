// The display calls of target.h, once for every display (display.h): the
// draw window and its cursor, the check that LCD_Init came first, and the
// display's sink and hooks behind them.
#include "target/transmitter/display.h"

#include <cstdio>
#include <cstdlib>

#include "target/transmitter/panel.h"

namespace {

// Draw window and pixel cursor: written only by the display calls.
lcd::DrawWindow gui;

// LCD_Init has been made, or the display needs none.
bool open;

// A display call before LCD_Init is a fault of the program: says so under
// the program's name and ends it with status 1; unless the display is there
// from the start.
[[gnu::noinline, gnu::cold]] void not_open(const char *call) {
    // cppcheck-suppress knownConditionTrueFalse
    if (&target_open_from_start && target_open_from_start) {
        open = true;
        return;
    }
    std::fprintf(stderr,
                 "%s: %s before LCD_Init: the display must be started with LCD_Init first\n",
                 target_name(), call);
    std::fflush(nullptr);
    std::_Exit(1);
}

inline void check_open(const char *call) {
    if (!open) not_open(call);
}

} // namespace

void LCD_Init(void) {
    gui = {};
    panel_reset();
    target_start();
    open = true;
}

void LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1) {
    check_open("LCD_SetDrawArea");
    gui.set(x0, y0, x1, y1);
    if (target_draw_area) target_draw_area(x0, y0, x1, y1);
}

void LCD_DrawStart(void) {
    check_open("LCD_DrawStart");
    if (target_draw_start) target_draw_start();
}

void LCD_DrawPixel(unsigned int color) {
    check_open("LCD_DrawPixel");
    target_pixel(gui.next(), color);
}

void LCD_DrawStop(void) {
    check_open("LCD_DrawStop");
    if (target_draw_stop) target_draw_stop();
}

void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color) {
    check_open("LCD_DrawPixelXY");
    if (target_pixel_xy)
        target_pixel_xy({x, y}, color);
    else
        target_pixel({x, y}, color);
}

void PWR_Shutdown(void) { target_off(); }

lcd::DrawWindow display_draw_window(void) { return gui; }
