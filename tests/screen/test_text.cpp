// Text output through the recording display: glyph cells as pictures,
// windows and call sequences as tables.
#include <cstring>
#include <string>
#include <vector>

#include "picture.h"
#include "screen/qvga/fonts.h"
#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"

namespace {

using rec::Call;
using rec::Op;

constexpr unsigned kWhite = 0xFFFF;
constexpr unsigned kBlack = 0x0000;

// The text cursor lives for the whole run: every test starts from the
// default font at the origin.
class Text : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        LCD_SetFont(4);
        LCD_SetXY(0, 0);
    }
};

struct Cell {
    unsigned x0, y0, x1, y1;
    bool operator==(const Cell &o) const {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
};

std::ostream &operator<<(std::ostream &os, const Cell &c) {
    return os << "(" << c.x0 << ", " << c.y0 << ")-(" << c.x1 << ", " << c.y1 << ")";
}

// The draw windows opened so far, in order.
std::vector<Cell> cells() {
    std::vector<Cell> out;
    for (const rec::Window &w : rec::windows())
        out.push_back({w.x0, w.y0, w.x1, w.y1});
    return out;
}

// Where the next character lands: prints one and reads its window back.
Cell next_cell() {
    size_t before = rec::windows().size();
    LCD_PrintChar('A');
    const rec::Window &w = rec::windows().at(before);
    return {w.x0, w.y0, w.x1, w.y1};
}

std::vector<std::string> solid(unsigned w, unsigned h) {
    return std::vector<std::string>(h, std::string(w, '#'));
}

std::string calls_text(const std::vector<Call> &calls) {
    std::string s;
    for (const Call &c : calls)
        s += rec::describe(c) + "\n";
    return s;
}

} // namespace

// ---- Glyph bits: each column layout, drawn through the cell stream ----

// Each column layout drawn through the cell stream, and the solid block for
// codes a font has no glyph for (lower case in the six-row font; 58-60 in
// the twelve-row one are stored but lie past the last admitted code, 57).
namespace {

struct Glyphs {
    const char *name;
    unsigned font;
    const char *text;
    std::vector<std::string> want; // drawn at (x, y), the rest untouched
    unsigned x, y;
    unsigned window_pixels; // of each glyph's window, when checked
};

void PrintTo(const Glyphs &g, std::ostream *os) { *os << g.name; }

const Glyphs kGlyphs[] = {
    {"DefaultFontDrawsBitZeroAsTopRow",
     4,
     "A0",
     {
         "...##... ..####..",
         "..#..#.. .#....#.",
         ".#....#. .#...##.",
         ".#....#. .#..#.#.",
         ".######. .#.#..#.",
         ".#....#. .##...#.",
         ".#....#. ..####..",
         "........ ........",
     },
     10,
     10,
     0},
    {"SixRowFontStartsAtBitTwo",
     0,
     "A0,",
     {
         ".#. .#. ...",
         "#.# #.# ...",
         "### #.# ...",
         "#.# #.# ...",
         "#.# .#. .#.",
         "... ... #..",
     },
     10,
     10,
     0},
    {"FiveByEightFontKeepsRowSevenBlank",
     1,
     "A0g",
     {
         ".###. .###. .....",
         "#...# #...# .....",
         "#...# #..## .####",
         "#...# #.#.# #...#",
         "##### ##..# .####",
         "#...# #...# ....#",
         "#...# .###. .###.",
         "..... ..... .....",
     },
     10,
     10,
     0},
    {"TwelveRowFontDrawsDigitsFromColumnWords",
     6,
     "10.",
     {
         "...##... ..####.. ........",
         "#####... .######. ........",
         "#####... .##..##. ........",
         "...##... ##....## ........",
         "...##... ##....## ........",
         "...##... ##....## ........",
         "...##... ##....## ........",
         "...##... ##....## ........",
         "...##... ##....## ........",
         "...##... .##..##. ..###...",
         "######## .######. ..###...",
         "######## ..####.. ..###...",
     },
     10,
     10,
     96},
    {"LowerCaseInSixRowFontIsBlock",
     0,
     "ab",
     {
         "### ###",
         "### ###",
         "### ###",
         "### ###",
         "### ###",
         "### ###",
     },
     0,
     0,
     0},
    {"TwelveRowFontBlocksCodesPastNine", 6,
     "A/:", std::vector<std::string>(12, "######## ........ ########"), 0, 0, 0},
};

} // namespace

class TextGlyphs : public Text, public ::testing::WithParamInterface<Glyphs> {};

TEST_P(TextGlyphs, DrawnAsPictured) {
    const Glyphs &g = GetParam();
    LCD_SetFont(g.font);
    LCD_PrintStringXY(g.x, g.y, g.text);
    EXPECT_TRUE(LooksLikeAlone(int(g.x), int(g.y), g.want));
    if (g.window_pixels) {
        ASSERT_EQ(rec::windows().size(), std::strlen(g.text));
        for (const rec::Window &w : rec::windows())
            EXPECT_EQ(w.pixels, g.window_pixels);
    }
    EXPECT_TRUE(StreamsAreWhole());
}

INSTANTIATE_TEST_SUITE_P(Text, TextGlyphs, ::testing::ValuesIn(kGlyphs),
                         [](const auto &p) { return std::string(p.param.name); });

// One glyph is one window, its rows streamed top first, left to right.
TEST_F(Text, GlyphIsOneWindowStreamedRowByRow) {
    LCD_SetFont(0);
    LCD_PrintCharXY(10, 20, ',');
    // clang-format off
    const std::vector<Call> want = {
        {Op::SetDrawArea, 10, 20, 12, 25},
        {Op::DrawStart, 0, 0, 0, 0},
        {Op::DrawPixel, kBlack, 13, 0, 0},
        {Op::DrawPixel, kWhite, 1, 0, 0},
        {Op::DrawPixel, kBlack, 1, 0, 0},
        {Op::DrawPixel, kWhite, 1, 0, 0},
        {Op::DrawPixel, kBlack, 2, 0, 0},
        {Op::DrawStop, 0, 0, 0, 0},
    };
    // clang-format on
    EXPECT_EQ(calls_text(rec::log()), calls_text(want));
}

// ---- Cursor, advance and line step ----

TEST_F(Text, AdvanceLeavesOneColumnUntouched) {
    LCD_PrintStringXY(10, 10, "AB");
    EXPECT_EQ(cells(), (std::vector<Cell>{{10, 10, 17, 17}, {19, 10, 26, 17}}));
    for (int y = 10; y < 18; ++y) {
        EXPECT_EQ(rec::at(18, y).writes, 0u) << "column 18, row " << y;
        for (int x = 10; x < 27; ++x) {
            if (x == 18) continue;
            EXPECT_EQ(rec::at(x, y).writes, 1u) << x << ", " << y;
        }
    }
    EXPECT_EQ(next_cell(), (Cell{28, 10, 35, 17}));
}

// Cells are written whole, paper included; the column after each and the
// rows between lines are not, so a fill under the text shows through there.
TEST_F(Text, TextOverAFillKeepsTheFillBetweenCells) {
    LCD_FillRect(0, 0, 9, 16, 0xF800);
    LCD_SetFont(0);
    LCD_PrintStringXY(1, 1, "\t \n \t");
    // clang-format off
    const std::vector<std::string> want = {
        "rrrrrrrrr",
        "r###r...r",
        "r###r...r",
        "r###r...r",
        "r###r...r",
        "r###r...r",
        "r###r...r",
        "rrrrrrrrr",
        "rrrrrrrrr",
        "r...r###r",
        "r...r###r",
        "r...r###r",
        "r...r###r",
        "r...r###r",
        "r...r###r",
        "rrrrrrrrr",
    };
    // clang-format on
    EXPECT_TRUE(LooksLikeAlone(0, 0, want, {{'r', 0xF800}}));
}

TEST_F(Text, NewlineReturnsToMargin) {
    LCD_PrintStringXY(10, 40, "X\nY");
    EXPECT_EQ(cells(), (std::vector<Cell>{{10, 40, 17, 47}, {10, 50, 17, 57}}));
}

TEST_F(Text, TrailingNewlineKeepsMarginForNextString) {
    LCD_PrintStringXY(10, 10, "AB\n");
    rec::reset();
    LCD_PrintString("A");
    EXPECT_EQ(cells(), (std::vector<Cell>{{10, 20, 17, 27}}));
}

// Every font: a block at the origin, the next one an advance to the right,
// and one a line step down after a newline.
TEST_F(Text, AdvanceAndLineStepOfEveryFont) {
    struct Metrics {
        unsigned font, w, h, advance, step;
    };
    const Metrics table[] = {
        {0, 3, 6, 4, 8},  {1, 5, 8, 6, 10}, {2, 7, 8, 8, 10},  {3, 8, 8, 9, 10},
        {4, 8, 8, 9, 10}, {5, 8, 8, 9, 10}, {6, 8, 12, 9, 14},
    };
    for (const Metrics &m : table) {
        SCOPED_TRACE("font " + std::to_string(m.font));
        rec::reset();
        LCD_SetFont(m.font);
        LCD_PrintStringXY(20, 30, "\t\t\n\t");
        EXPECT_EQ(cells(), (std::vector<Cell>{
                               {20, 30, 20 + m.w - 1, 30 + m.h - 1},
                               {20 + m.advance, 30, 20 + m.advance + m.w - 1, 30 + m.h - 1},
                               {20, 30 + m.step, 20 + m.w - 1, 30 + m.step + m.h - 1},
                           }));
    }
}

TEST_F(Text, PrintCharXYLeavesCursorAlone) {
    LCD_SetXY(5, 6);
    LCD_PrintCharXY(100, 100, 'A');
    EXPECT_EQ(next_cell(), (Cell{5, 6, 12, 13}));
}

TEST_F(Text, EmptyStringOnlyMovesCursor) {
    LCD_PrintString("");
    EXPECT_TRUE(rec::log().empty());
    LCD_PrintStringXY(30, 40, "");
    EXPECT_TRUE(rec::log().empty());
    EXPECT_EQ(next_cell(), (Cell{30, 40, 37, 47}));
}

TEST_F(Text, LongLineRunsOffTheRightEdgeUnwrapped) {
    LCD_PrintStringXY(10, 10, std::string(36, 'A').c_str());
    ASSERT_EQ(rec::windows().size(), 36u);
    EXPECT_EQ(cells().back(), (Cell{325, 10, 332, 17}));
    for (const rec::Window &w : rec::windows())
        EXPECT_EQ(w.y0, 10u);
    EXPECT_EQ(rec::windows().back().pixels, 64u);
    EXPECT_TRUE(StreamsAreWhole());
}

// ---- Characters without a glyph ----

// Control codes, NUL and every byte from 0x80 up. 0x80 matters most: fonts
// 1-5 store a glyph for 128, and only signed reading keeps it a block.
TEST_F(Text, CodeWithoutGlyphIsSolidBlockInEveryFont) {
    struct Font {
        unsigned idx, w, h;
    };
    const Font fonts[] = {{0, 3, 6}, {1, 5, 8}, {2, 7, 8}, {3, 8, 8},
                          {4, 8, 8}, {5, 8, 8}, {6, 8, 12}};
    const char codes[] = {'\t', '\r', '\0', '\x80', '\x81', '\xA0', '\xFF'};
    for (const Font &f : fonts) {
        for (char c : codes) {
            SCOPED_TRACE("font " + std::to_string(f.idx) + ", code 0x" +
                         std::to_string(static_cast<unsigned char>(c)));
            rec::reset();
            LCD_SetFont(f.idx);
            LCD_PrintCharXY(40, 50, c);
            EXPECT_TRUE(LooksLikeAlone(40, 50, solid(f.w, f.h)));
            EXPECT_TRUE(StreamsAreWhole());
        }
    }
}

// ---- Font selection ----

TEST_F(Text, SetFontPastTableKeepsFont) {
    LCD_SetFont(1);
    for (unsigned bad : {7u, 8u, 1000u, 0xFFFFFFFFu}) {
        LCD_SetFont(bad);
        LCD_SetXY(0, 0);
        EXPECT_EQ(next_cell(), (Cell{0, 0, 4, 7})) << "after LCD_SetFont(" << bad << ")";
    }
    LCD_SetFont(0);
    LCD_SetXY(0, 0);
    EXPECT_EQ(next_cell(), (Cell{0, 0, 2, 5}));
}

TEST_F(Text, SetFontKeepsCursor) {
    LCD_PrintStringXY(10, 10, "A");
    LCD_SetFont(0);
    EXPECT_EQ(next_cell(), (Cell{19, 10, 21, 15}));
}

// ---- Clear ----

TEST_F(Text, ClearStreamsWholeScreenAndKeepsCursor) {
    LCD_SetFont(1);
    LCD_SetXY(50, 60);
    LCD_Clear(0xF800);
    // clang-format off
    const std::vector<Call> want = {
        {Op::SetDrawArea, 0, 0, 319, 239},
        {Op::DrawStart, 0, 0, 0, 0},
        {Op::DrawPixel, 0xF800, 76800, 0, 0},
        {Op::DrawStop, 0, 0, 0, 0},
    };
    // clang-format on
    EXPECT_EQ(calls_text(rec::log()), calls_text(want));
    EXPECT_EQ(rec::at(0, 0).color, 0xF800);
    EXPECT_EQ(rec::at(319, 239).writes, 1u);
    EXPECT_EQ(rec::outside(), 0u);
    EXPECT_EQ(next_cell(), (Cell{50, 60, 54, 67}));
}
