// Drawing primitives of the 320 x 240 screen.
#pragma once

#include <stdint.h>

#include "target.h"

#ifdef __cplusplus
extern "C" {
#endif

// Building blocks: one-pixel runs through one draw window each.
void drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color);
// Unsigned, unlike the vertical run: a start left of the screen cannot be expressed, since -1
// arrives here as 65535.
void drawFastHLine(u16 x, u16 y, u16 w, u16 color);

// Corner routines of the curved shapes.
void drawCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, uint16_t color);
// Signed where the LCD_ calls are unsigned: a u16 coordinate above 32767 passed on to here turns
// negative.
void fillCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, int16_t delta,
                      uint16_t color);

void LCD_DrawLine(u16 x0, u16 y0, u16 x1, u16 y1, u16 color);
void LCD_DrawRect(u16 x, u16 y, u16 w, u16 h, u16 color);
void LCD_FillRect(u16 x, u16 y, u16 w, u16 h, u16 color);
void LCD_DrawTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color);
void LCD_FillTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color);
// Also declared in target.h for the hardware test; with C linkage it cannot be overloaded, so both
// parameter lists must change together.
void LCD_DrawCircle(u16 x0, u16 y0, u16 r, u16 color);
void LCD_FillCircle(u16 x0, u16 y0, u16 r, u16 color);
void LCD_DrawRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color);
void LCD_FillRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color);

#ifdef __cplusplus
}
#endif
