// The font table. The glyph arrays themselves are generated at build time
// from the pictures in glyphs/ (tools/fontgen).
#include "fonts.h"

extern const FONT_DEF Fonts[] = {
    {3, 6, 32, 96, FontSystem3x6},     {5, 8, 32, 128, FontSystem5x8},
    {7, 8, 32, 128, FontSystem7x8},    {8, 8, 32, 128, Font8x8thk},
    {8, 8, 32, 128, Font8x8thn},       {8, 8, 32, 128, Font8x8ord},
    {8, 12, 32, 57, FontCourrier8x12}, {0, 0, 0, 0, nullptr},
};
