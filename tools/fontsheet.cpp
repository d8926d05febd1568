// fontsheet: one code chart per font, drawn by the screen library onto the
// recording display and saved as PNG.
//
//   fontsheet DIR        writes DIR/font0.png ... DIR/font6.png
//
// A whole font does not fit legibly on one 320 x 240 screen together with
// the others, so each font gets its own page: a title in the default font,
// then the stored glyphs 16 to a row, rows labelled by the high hex digit of
// the code, columns by the low one. Glyphs the text calls draw come out as
// they do on the screen (white on black, LCD_PrintCharXY); glyphs that are
// stored but never drawn (past last_char, or 128 and up, which a signed char
// cannot reach) are decoded here and shown in amber. The gaps between cells
// are left untouched and come out grey, so every cell's size shows.
#include <cstdio>
#include <string>

#include "screen/qvga/fonts.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"
#include "target/recording/recording.h"

namespace {

struct Stored {
    const char *name;
    const u8 *table;
    unsigned bytes;
};

const Stored kStored[] = {
    {"FontSystem3x6", FontSystem3x6, sizeof FontSystem3x6},
    {"FontSystem5x8", FontSystem5x8, sizeof FontSystem5x8},
    {"FontSystem7x8", FontSystem7x8, sizeof FontSystem7x8},
    {"Font8x8thk", Font8x8thk, sizeof Font8x8thk},
    {"Font8x8thn", Font8x8thn, sizeof Font8x8thn},
    {"Font8x8ord", Font8x8ord, sizeof Font8x8ord},
    {"FontCourrier8x12", FontCourrier8x12, sizeof FontCourrier8x12},
};

constexpr unsigned kDefaultFont = 4;
constexpr unsigned kAmber = 0xFD20;
constexpr unsigned kBlack = 0x0000;
constexpr uint16_t kGrey = 0x4208;

constexpr unsigned kLeft = 6;   // x of the row labels
constexpr unsigned kGridX = 32; // x of column 0
constexpr unsigned kPitchX = 12;

unsigned column_bytes(const FONT_DEF &f) { return f.height > 8 ? 2u : 1u; }

// A stored glyph the text calls never reach, streamed like a cell but in amber.
void draw_stored(unsigned x, unsigned y, const FONT_DEF &f, unsigned code) {
    const unsigned units = column_bytes(f);
    const unsigned top = units * 8 - f.height;
    const u8 *g = f.font_table + (code - f.first_char) * f.width * units;
    LCD_SetDrawArea(x, y, x + f.width - 1, y + f.height - 1);
    LCD_DrawStart();
    for (unsigned r = 0; r < f.height; ++r)
        for (unsigned i = 0; i < f.width; ++i) {
            unsigned word = units == 2 ? (g[2 * i] << 8 | g[2 * i + 1]) : g[i];
            LCD_DrawPixel((word >> (top + r)) & 1u ? kAmber : kBlack);
        }
    LCD_DrawStop();
}

bool page(unsigned idx, const std::string &dir) {
    const FONT_DEF &f = Fonts[idx];
    if (idx >= sizeof kStored / sizeof kStored[0] || kStored[idx].table != f.font_table) {
        std::fprintf(stderr, "fontsheet: font %u is not in the sheet's list\n", idx);
        return false;
    }
    const Stored &s = kStored[idx];
    const unsigned count = s.bytes / (f.width * column_bytes(f));
    const unsigned last_stored = f.first_char + count - 1;
    char line[64];

    rec::reset();
    LCD_SetFont(kDefaultFont);
    std::snprintf(line, sizeof line, "Font %u: %s", idx, s.name);
    LCD_PrintStringXY(kLeft, 4, line);
    std::snprintf(line, sizeof line, "%u x %u, draws %u-%u", f.width, f.height, f.first_char,
                  f.last_char < 127 ? f.last_char : 127u);
    LCD_PrintStringXY(kLeft, 16, line);

    const unsigned pitch_y = (f.height > 8 ? f.height : 8u) + 4;
    const unsigned head_y = 32;
    const unsigned grid_y = head_y + 12;
    for (unsigned col = 0; col < 16; ++col)
        LCD_PrintCharXY(kGridX + col * kPitchX, head_y, "0123456789ABCDEF"[col]);

    const unsigned first_row = f.first_char / 16;
    const unsigned last_row = last_stored / 16;
    for (unsigned row = first_row; row <= last_row; ++row) {
        const unsigned y = grid_y + (row - first_row) * pitch_y;
        std::snprintf(line, sizeof line, "%X", row);
        LCD_PrintStringXY(kLeft, y + (f.height > 8 ? 2 : 0), line);
        for (unsigned col = 0; col < 16; ++col) {
            const unsigned code = row * 16 + col;
            if (code < f.first_char || code > last_stored) continue;
            // Narrow cells sit in the middle of their 8-pixel slot.
            const unsigned x = kGridX + col * kPitchX + (f.width < 8 ? (8 - f.width) / 2 : 0);
            if (code <= f.last_char && code < 128) {
                LCD_SetFont(idx);
                LCD_PrintCharXY(x, y, static_cast<char>(code));
                LCD_SetFont(kDefaultFont);
            } else {
                draw_stored(x, y, f, code);
            }
        }
    }

    if (last_stored > f.last_char || last_stored >= 128) {
        const unsigned y = grid_y + (last_row - first_row + 1) * pitch_y + 6;
        LCD_SetDrawArea(kLeft, y, kLeft + 7, y + 7);
        LCD_DrawStart();
        for (unsigned i = 0; i < 64; ++i)
            LCD_DrawPixel(kAmber);
        LCD_DrawStop();
        LCD_PrintStringXY(kLeft + 12, y, "stored, never drawn");
    }

    const std::string path = dir + "/font" + std::to_string(idx) + ".png";
    if (!rec::write_png(path, kGrey)) {
        std::fprintf(stderr, "fontsheet: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontsheet DIR\n");
        return 2;
    }
    for (unsigned idx = 0; Fonts[idx].width != 0; ++idx)
        if (!page(idx, argv[1])) return 1;
    return 0;
}
