// Every display call of the code under test goes to the emulated window and
// to the recording canvas alike, so that the window can be read back and
// compared with the canvas. Linked with -Wl,--wrap on each display call
// (tee_display_test in tests/window/CMakeLists.txt); include in one file
// only.
#pragma once

#include "target/recording/recording.h"

extern "C" {
void __real_LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1);
void __real_LCD_DrawStart(void);
void __real_LCD_DrawPixel(unsigned int color);
void __real_LCD_DrawStop(void);
void __real_LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color);

void __wrap_LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1) {
    rec::set_draw_area(x0, y0, x1, y1);
    __real_LCD_SetDrawArea(x0, y0, x1, y1);
}
void __wrap_LCD_DrawStart(void) {
    rec::draw_start();
    __real_LCD_DrawStart();
}
void __wrap_LCD_DrawPixel(unsigned int color) {
    rec::draw_pixel(color);
    __real_LCD_DrawPixel(color);
}
void __wrap_LCD_DrawStop(void) {
    rec::draw_stop();
    __real_LCD_DrawStop();
}
void __wrap_LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color) {
    rec::draw_pixel_xy(x, y, color);
    __real_LCD_DrawPixelXY(x, y, color);
}
}
