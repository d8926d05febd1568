// The font table and the glyph arrays it points at: layout, ranges and the
// glyphs whose bytes are fixed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "screen/qvga/fonts.h"

namespace {

// One expected row of Fonts, restated by hand so the table is checked against something
// independent. It also carries the array's size in bytes, which the pointer held in Fonts cannot
// give. Both first and last are inclusive codes.
struct Entry {
    const char *name;
    const u8 *table;
    size_t bytes;
    u8 width, height, first, last;
};

// Index order is the selection number.
const Entry kFonts[] = {
    {"FontSystem3x6", FontSystem3x6, sizeof FontSystem3x6, 3, 6, 32, 96},
    {"FontSystem5x8", FontSystem5x8, sizeof FontSystem5x8, 5, 8, 32, 128},
    {"FontSystem7x8", FontSystem7x8, sizeof FontSystem7x8, 7, 8, 32, 128},
    {"Font8x8thk", Font8x8thk, sizeof Font8x8thk, 8, 8, 32, 128},
    {"Font8x8thn", Font8x8thn, sizeof Font8x8thn, 8, 8, 32, 128},
    {"Font8x8ord", Font8x8ord, sizeof Font8x8ord, 8, 8, 32, 128},
    {"FontCourrier8x12", FontCourrier8x12, sizeof FontCourrier8x12, 8, 12, 32, 57},
};

// A font taller than 8 rows needs two bytes for a column, others one: a 3x6 glyph takes 3 bytes,
// an 8x12 glyph 16.
size_t glyph_bytes(const Entry &e) { return e.height > 8 ? 2u * e.width : e.width; }
// Counts the glyphs the array holds, which may be more than first to last admits. The division
// drops a partial glyph, so the remainder is tested separately.
size_t stored(const Entry &e) { return e.bytes / glyph_bytes(e); }

// No range check: code must be at least e.first, as a smaller one turns into a huge size_t, and
// must lie within the stored glyphs. In the 5x8 font 'A' (65) starts at byte (65 - 32) * 5 = 165.
const u8 *glyph(const Entry &e, int code) {
    return e.table + static_cast<size_t>(code - e.first) * glyph_bytes(e);
}

// The glyph's bytes as "7E 11 11 11 7E".
std::string hex(const Entry &e, int code) {
    std::string s;
    // Room for a space, two hex digits and the terminating zero.
    char b[4];
    for (size_t i = 0; i < glyph_bytes(e); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", glyph(e, code)[i]);
        s += b;
    }
    return s;
}

// Row r of an 8-row-or-less glyph column lies at bit 8 - h + r.
bool inked(const Entry &e, int code, int row) {
    // Reads one byte per column, so this suits fonts of up to 8 rows. In the six-row font row 0 is
    // bit 2 and row 5 is bit 7.
    for (size_t i = 0; i < e.width; ++i)
        if ((glyph(e, code)[i] >> (8 - e.height + row)) & 1) return true;
    return false;
}

// Looks at whole bytes rather than rows, so unlike inked() it also works for the two-byte columns
// of the twelve-row font.
bool blank(const Entry &e, int code) {
    for (size_t i = 0; i < glyph_bytes(e); ++i)
        if (glyph(e, code)[i]) return false;
    return true;
}

const Entry &font(int idx) { return kFonts[idx]; }

} // namespace

// ---- The table ----

TEST(FontTable, EntriesAreTheSevenFontsThenTheTerminator) {
    for (int i = 0; i < 7; ++i) {
        const Entry &e = kFonts[i];
        SCOPED_TRACE(std::to_string(i) + " " + e.name);
        EXPECT_EQ(Fonts[i].width, e.width);
        EXPECT_EQ(Fonts[i].height, e.height);
        EXPECT_EQ(Fonts[i].first_char, e.first);
        EXPECT_EQ(Fonts[i].last_char, e.last);
        EXPECT_EQ(Fonts[i].font_table, e.table);
    }
    int end = 0;
    // Finds the end by the zero width alone, so a zero width in an earlier entry would show up as
    // a count below 7.
    while (Fonts[end].width != 0)
        ++end;
    EXPECT_EQ(end, 7);
    EXPECT_EQ(Fonts[7].height, 0);
    EXPECT_EQ(Fonts[7].first_char, 0);
    EXPECT_EQ(Fonts[7].last_char, 0);
    EXPECT_EQ(Fonts[7].font_table, nullptr);
}

TEST(FontTable, EveryAdmittedGlyphLiesInsideItsArray) {
    for (const Entry &e : kFonts) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.bytes % glyph_bytes(e), 0u) << "a partial glyph at the end";
        // The + 1 is there because last is itself a glyph. The array may hold more than is
        // admitted: the twelve-row font admits 57 - 32 + 1 = 26 glyphs and stores 29.
        EXPECT_LE(static_cast<size_t>(e.last - e.first + 1), stored(e));
    }
}

// ---- Column layouts ----

TEST(FontLayout, SixRowFontLeavesBitsZeroAndOneClear) {
    // Six rows occupy bits 2 to 7, which leaves the two low bits that 0x03 masks.
    for (size_t i = 0; i < sizeof FontSystem3x6; ++i)
        EXPECT_EQ(FontSystem3x6[i] & 0x03, 0) << "byte " << i << ", code " << 32 + i / 3;
}

TEST(FontLayout, TwelveRowFontLeavesLowNibbleOfEveryWordClear) {
    const Entry &e = font(6);
    // Twelve rows fill one byte and the high half of the next, so the spare nibble is in the
    // second byte of each pair, at offset 2 * col + 1.
    for (int code = e.first; code <= e.last; ++code)
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(glyph(e, code)[2 * col + 1] & 0x0F, 0)
                << "code " << code << ", column " << col;
}

TEST(FontLayout, OrdinaryFontRepeatsTheBoldOneUpTo128) {
    // Covers 97 glyphs of 8 bytes, 776 bytes in all; the comparison stops after code 128.
    EXPECT_EQ(std::memcmp(Font8x8thk, Font8x8ord, (128 - 32 + 1) * 8), 0);
}

TEST(FontLayout, SpaceIsBlankInEveryFont) {
    for (const Entry &e : kFonts)
        EXPECT_TRUE(blank(e, ' ')) << e.name << ": " << hex(e, ' ');
}

// ---- Glyphs with fixed bytes ----

TEST(FontGlyphs, TellingGlyphsMatchByteForByte) {
    // The expected text must have the exact form hex() gives: upper-case digits, single spaces, no
    // space at either end.
    struct Case {
        int font;
        char code;
        const char *bytes;
    };
    const Case cases[] = {
        {0, 'A', "78 14 78"},
        {0, '0', "38 44 38"},
        {0, ',', "80 40 00"},
        {1, 'A', "7E 11 11 11 7E"},
        {1, '0', "3E 51 49 45 3E"},
        {1, 'g', "08 54 54 54 3C"},
        {2, 'A', "7C 7E 13 13 7E 7C 00"},
        {2, '0', "3E 7F 71 59 4D 7F 3E"},
        {2, 'g', "38 BC A4 A4 FC 78 00"},
        {3, 'H', "00 7F 7F 08 08 7F 7F 00"},
        {3, '0', "00 1C 3E 61 43 3E 1C 00"},
        {3, 'g', "00 48 7C 34 34 2C 68 44"},
        {4, 'A', "00 7C 12 11 11 12 7C 00"},
        {4, '0', "00 3E 61 51 49 45 3E 00"},
        {4, 'g', "00 98 A4 A4 A4 A4 78 04"},
        {5, 'H', "00 7F 7F 08 08 7F 7F 00"},
        {5, '0', "00 1C 3E 61 43 3E 1C 00"},
        {5, 'g', "00 48 7C 34 34 2C 68 44"},
        {6, '1', "C0 60 C0 60 C0 60 FF F0 FF F0 C0 00 C0 00 C0 00"},
        {6, '0', "1F 80 7F E0 E0 70 C0 30 C0 30 E0 70 7F E0 1F 80"},
        {6, '.', "00 00 00 00 E0 00 E0 00 E0 00 00 00 00 00 00 00"},
    };
    for (const Case &c : cases) {
        const Entry &e = font(c.font);
        EXPECT_EQ(hex(e, c.code), c.bytes) << e.name << " '" << c.code << "'";
    }
}

TEST(FontGlyphs, FiveByEightBlockIsSolid) { EXPECT_EQ(hex(font(1), 128), "FF FF FF FF FF"); }

// ---- Shape rules of each font ----

TEST(FontShapes, SixRowFontInksRowFiveOnlyForCommaSemicolonUnderscore) {
    const Entry &e = font(0);
    for (int code = e.first; code <= e.last; ++code) {
        // The comma's bytes 80 40 00 show the tail: bit 7 of the first column is row 5, bit 6 of
        // the second is row 4.
        bool tail = code == ',' || code == ';' || code == '_';
        EXPECT_EQ(inked(e, code, 5), tail) << "code " << code << " '" << char(code) << "'";
    }
}

// Descenders fold into rows 0-6; only the block fills the bottom row.
TEST(FontShapes, FiveByEightAndBoldFontsKeepRowSevenBlank) {
    for (int idx : {1, 3}) {
        const Entry &e = font(idx);
        for (int code = e.first; code <= 128; ++code) {
            // The block's columns are all FF, so it does ink row 7 and has to be left out.
            if (idx == 1 && code == 128) continue;
            EXPECT_FALSE(inked(e, code, 7)) << e.name << " code " << code;
        }
    }
}

TEST(FontShapes, TwelveRowFontInksOnlyPointAndDigits) {
    const Entry &e = font(6);
    // Must stop the test on failure, since the loop below reads up to code 60, past the admitted
    // 57. Counting from 32, 29 glyphs end exactly at 60.
    ASSERT_EQ(stored(e), 29u);
    for (int code = 32; code <= 60; ++code) {
        bool ink = code == '.' || (code >= '0' && code <= '9');
        EXPECT_EQ(!blank(e, code), ink) << "code " << code;
    }
}
