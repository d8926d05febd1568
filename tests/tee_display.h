// Every display call of the code under test goes to the emulated window and
// to the recording canvas alike, so that the window can be read back and
// compared with the canvas. Linked with -Wl,--wrap on each display call
// (tee_display_test in tests/CMakeLists.txt); include in one file only.
#pragma once

#include "target/recording/recording.h"

// The wrapped symbols are the C++ names of the display calls.
extern "C" {
void __real__Z15LCD_SetDrawAreajjjj(unsigned int x0, unsigned int y0, unsigned int x1,
                                    unsigned int y1);
void __real__Z13LCD_DrawStartv(void);
void __real__Z13LCD_DrawPixelj(unsigned int color);
void __real__Z12LCD_DrawStopv(void);
void __real__Z15LCD_DrawPixelXYjjj(unsigned int x, unsigned int y, unsigned int color);

void __wrap__Z15LCD_SetDrawAreajjjj(unsigned int x0, unsigned int y0, unsigned int x1,
                                    unsigned int y1) {
    rec::set_draw_area(x0, y0, x1, y1);
    __real__Z15LCD_SetDrawAreajjjj(x0, y0, x1, y1);
}
void __wrap__Z13LCD_DrawStartv(void) {
    rec::draw_start();
    __real__Z13LCD_DrawStartv();
}
void __wrap__Z13LCD_DrawPixelj(unsigned int color) {
    rec::draw_pixel(color);
    __real__Z13LCD_DrawPixelj(color);
}
void __wrap__Z12LCD_DrawStopv(void) {
    rec::draw_stop();
    __real__Z12LCD_DrawStopv();
}
void __wrap__Z15LCD_DrawPixelXYjjj(unsigned int x, unsigned int y, unsigned int color) {
    rec::draw_pixel_xy(x, y, color);
    __real__Z15LCD_DrawPixelXYjjj(x, y, color);
}
}
