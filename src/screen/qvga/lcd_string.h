// Text output and screen clear: opaque white-on-black glyphs at a text cursor.
#pragma once

#include "target.h"

#ifdef __cplusplus
extern "C" {
#endif

void LCD_Clear(unsigned int color);
void LCD_SetFont(unsigned int idx);
void LCD_SetXY(unsigned int x, unsigned int y);
void LCD_PrintChar(char c);
void LCD_PrintString(const char *str);
void LCD_PrintStringXY(unsigned int x, unsigned int y, const char *str);
void LCD_PrintCharXY(unsigned int x, unsigned int y, char c);

#ifdef __cplusplus
}
#endif
