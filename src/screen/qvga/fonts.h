// The screen's bitmap fonts: one descriptor per font, selected by index.
#pragma once

#include "target.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FONT_DEF {
    u8 width;             // cell width, and column units per glyph; 0 ends the table
    u8 height;            // cell height in rows
    u8 first_char;        // code of the first stored glyph
    u8 last_char;         // highest code the font admits
    const u8 *font_table; // glyph columns, leftmost first
} FONT_DEF;

// Seven fonts, then an all-zero terminator. Index 4 is the default.
extern const FONT_DEF Fonts[];

extern const u8 FontSystem3x6[195];
extern const u8 FontSystem5x8[485];
extern const u8 FontSystem7x8[679];
extern const u8 Font8x8thk[776];
extern const u8 Font8x8thn[1032];
extern const u8 Font8x8ord[784];
extern const u8 FontCourrier8x12[464];

#ifdef __cplusplus
}
#endif
