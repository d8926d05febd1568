// The target interface's display calls, landing on the recording canvas.
#include "target.h"
#include "target/recording/recording.h"

// Weak: a target that draws onto the canvas but starts up its own way (the
// headless program) brings its own.
[[gnu::weak]] void LCD_Init(void) { rec::reset(); }
void LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1) {
    rec::set_draw_area(x0, y0, x1, y1);
}
void LCD_DrawStart(void) { rec::draw_start(); }
void LCD_DrawPixel(unsigned int color) { rec::draw_pixel(color); }
void LCD_DrawStop(void) { rec::draw_stop(); }
void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color) {
    rec::draw_pixel_xy(x, y, color);
}
