// Text output and screen clear. Every pixel goes through the draw-window
// stream: one window per glyph cell, streamed row by row, and one
// full-screen window per clear. Text is opaque: white ink on black.
#include "lcd_string.h"

#include "fonts.h"

namespace {

constexpr unsigned int kInk = 0xFFFF;
constexpr unsigned int kPaper = 0x0000;
// A glyph bit's colour: paper for 0, ink for 1.
constexpr unsigned int kColours[2] = {kPaper, kInk};

struct TextCursor {
    const FONT_DEF *font; // font in force, never the terminator
    u32 x_start;          // left margin a newline returns to
    u32 x;                // left edge of the next cell
    u32 y;                // top edge of the current line
};

TextCursor cur_str = {&Fonts[4], 0, 0, 0};

} // namespace

void LCD_Clear(unsigned int color) {
    LCD_SetDrawArea(0, 0, LCD_WIDTH - 1, LCD_HEIGHT - 1);
    LCD_DrawStart();
    for (u32 i = 0; i < u32(LCD_WIDTH) * LCD_HEIGHT; ++i)
        LCD_DrawPixel(color);
    LCD_DrawStop();
}

void LCD_SetFont(unsigned int idx) {
    // Walk the table rather than trust the index: the terminator bounds it.
    for (unsigned int i = 0;; ++i) {
        if (Fonts[i].width == 0) return;
        if (i == idx) break;
    }
    cur_str.font = &Fonts[idx];
}

void LCD_SetXY(unsigned int x, unsigned int y) {
    cur_str.x_start = x;
    cur_str.x = x;
    cur_str.y = y;
}

void LCD_PrintCharXY(unsigned int x, unsigned int y, char c) {
    const FONT_DEF &f = *cur_str.font;
    const unsigned int w = f.width;
    const unsigned int h = f.height;
    // Fonts of up to 8 rows keep one byte per column; taller ones one
    // 16-bit word, high byte first. Either way the bottom row is the top bit
    // of the column unit, so row r sits at bit (unit bits - h + r).
    const unsigned int unit_bytes = h <= 8 ? 1u : 2u;
    const unsigned int top_bit = unit_bytes * 8u - h;

    // Bytes from 0x80 up count as negative, so they fall below first_char
    // and draw the solid block.
    const int code = static_cast<signed char>(c);
    u16 column[255];
    if (code < f.first_char || code > f.last_char) {
        for (unsigned int i = 0; i < w; ++i)
            column[i] = 0xFFFF;
    } else {
        const u8 *g =
            f.font_table + static_cast<unsigned int>(code - f.first_char) * w * unit_bytes;
        for (unsigned int i = 0; i < w; ++i) {
            if (unit_bytes == 1)
                column[i] = g[i];
            else
                column[i] = static_cast<u16>(g[2 * i] << 8 | g[2 * i + 1]);
        }
    }

    LCD_SetDrawArea(x, y, x + w - 1, y + h - 1);
    LCD_DrawStart();
    for (unsigned int r = 0; r < h; ++r) {
        const unsigned int bit = top_bit + r;
        // The colour looked up by the bit, not chosen by a branch: a glyph's
        // bits follow no pattern the processor could learn, and a wrong
        // guess a pixel would cost more than the pixel.
        for (unsigned int i = 0; i < w; ++i)
            LCD_DrawPixel(kColours[(column[i] >> bit) & 1u]);
    }
    LCD_DrawStop();
}

void LCD_PrintChar(char c) {
    const FONT_DEF &f = *cur_str.font;
    if (c == '\n') {
        cur_str.x = cur_str.x_start;
        cur_str.y += f.height + 2u;
        return;
    }
    LCD_PrintCharXY(cur_str.x, cur_str.y, c);
    cur_str.x += f.width + 1u;
}

void LCD_PrintString(const char *str) {
    while (*str)
        LCD_PrintChar(*str++);
}

void LCD_PrintStringXY(unsigned int x, unsigned int y, const char *str) {
    LCD_SetXY(x, y);
    LCD_PrintString(str);
}
