// Fast lines, rectangles, the general line and the triangle outline,
// through the recording display.
#include <cstdlib>
#include <functional>
#include <set>

#include "line_model.h"
#include "picture.h"
#include "screen/qvga/lcd_gfx.h"
#include "shapes.h"

using namespace shapes;

namespace {

constexpr u16 kInk = 0xFFFF;
using Point = std::pair<int64_t, int64_t>;

// A drawing action paired with the display calls it must produce, in order; the text names the
// case in a failure.
struct CallCase {
    const char *what;
    std::function<void()> draw;
    std::vector<Call> want;
};

// Resets the recording before each case, so one case's calls can't count towards the next.
void checkCalls(const std::vector<CallCase> &cases) {
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.what);
        rec::reset();
        c.draw();
        EXPECT_TRUE(LogIs(c.want));
        EXPECT_TRUE(StreamsAreWhole());
    }
}

// ---- Fast lines and filled rectangles ----

using FastLines = Screen;

TEST_F(FastLines, OpenOneWindowAndStreamExactlyItsPixels) {
    // The first four numbers of run() are the window's inclusive corners, followed by the colour
    // and the pixel count. Length 3 from 20 ends at 22. Length 0 ends at 19, one before its start,
    // and from x 0 that end wraps to 65535 in 16 bits.
    checkCalls({
        {"vline 3", [] { drawFastVLine(10, 20, 3, kInk); }, run(10, 20, 10, 22, kInk, 3)},
        {"hline 3", [] { drawFastHLine(10, 20, 3, kInk); }, run(10, 20, 12, 20, kInk, 3)},
        {"vline 0", [] { drawFastVLine(10, 20, 0, kInk); }, run(10, 20, 10, 19, kInk, 0)},
        {"hline 0", [] { drawFastHLine(10, 20, 0, kInk); }, run(10, 20, 9, 20, kInk, 0)},
        {"hline 0 at x 0", [] { drawFastHLine(0, 5, 0, kInk); }, run(0, 5, 65535, 5, kInk, 0)},
        {"fill 3x2", [] { LCD_FillRect(10, 20, 3, 2, kInk); }, run(10, 20, 12, 21, kInk, 6)},
        {"fill w 0", [] { LCD_FillRect(10, 20, 0, 2, kInk); }, run(10, 20, 9, 21, kInk, 0)},
        {"fill h 0", [] { LCD_FillRect(10, 20, 3, 0, kInk); }, run(10, 20, 12, 19, kInk, 0)},
        // Signed corners go to the display as their 16 bits.
        {"vline from y -1", [] { drawFastVLine(5, -1, 3, kInk); }, run(5, 65535, 5, 1, kInk, 3)},
    });
}

TEST_F(FastLines, ThreePixelLinesAndTheThreeByTwoFill) {
    drawFastVLine(10, 20, 3, kInk);
    EXPECT_TRUE(LooksLikeAlone(10, 20, {"#", "#", "#"}));

    rec::reset();
    drawFastHLine(10, 20, 3, kInk);
    EXPECT_TRUE(LooksLikeAlone(10, 20, {"###"}));

    rec::reset();
    LCD_FillRect(10, 20, 3, 2, kInk);
    // The digits are write counts, so this also catches a pixel streamed twice, which a picture of
    // marks would not show.
    EXPECT_TRUE(CountsAlone(10, 20, {"111", "111"}));
}

TEST_F(FastLines, ZeroLengthWritesNothing) {
    drawFastVLine(10, 20, 0, kInk);
    drawFastHLine(10, 20, 0, kInk);
    LCD_FillRect(10, 20, 0, 2, kInk);
    LCD_FillRect(10, 20, 3, 0, kInk);
    EXPECT_EQ(rec::streamed(), 0u);
    // The box given here is empty, so a write anywhere on the screen would count as outside it.
    EXPECT_EQ(rec::written_outside(0, 0, 0, 0), 0u);
    // One window for each of the four calls: a zero length still opens its window and just streams
    // no pixels into it.
    EXPECT_EQ(rec::windows().size(), 4u);
    EXPECT_TRUE(StreamsAreWhole());
}

// Counting the 16 bits of a negative length down would stream 65536 + h
// pixels down the column.
TEST_F(FastLines, NegativeLengthRunsNo65536PlusHPixelsDownTheColumn) {
    for (int16_t h : {int16_t(-1), int16_t(-3), int16_t(INT16_MIN)}) {
        SCOPED_TRACE(h);
        rec::reset();
        drawFastVLine(10, 20, h, kInk);
        // A negative length must look exactly like length 0, with the window ending at 20 - 1 =
        // 19, whatever h is. For h = -3 the wrapped count would be 65533.
        EXPECT_TRUE(LogIs(run(10, 20, 10, 19, kInk, 0)));
        EXPECT_TRUE(StreamsAreWhole());
    }
}

TEST_F(FastLines, FullScreenFillWritesEveryPixelOnce) {
    LCD_FillRect(0, 0, LCD_WIDTH, LCD_HEIGHT, 0xF800);
    // 320 * 240 = 76800 pixels, in a single window whose far corner is 319, 239.
    EXPECT_TRUE(LogIs(run(0, 0, 319, 239, 0xF800, 76800)));
    EXPECT_EQ(rec::outside(), 0u);
    // Bad pixels are summed and checked once, so a broken fill gives one failure instead of up to
    // 76800.
    uint32_t wrong = 0;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            wrong += rec::at(x, y).writes != 1 || rec::at(x, y).color != 0xF800;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(FastLines, OneRowOrColumnFillCoversTheFastLine) {
    LCD_FillRect(30, 40, 7, 1, kInk);
    // The result has to be saved before the reset, which clears the recording for the second
    // shape. Sets of pixels are compared here, not calls.
    auto fill = touched();
    rec::reset();
    drawFastHLine(30, 40, 7, kInk);
    EXPECT_EQ(touched(), fill);

    rec::reset();
    LCD_FillRect(30, 40, 1, 7, kInk);
    fill = touched();
    rec::reset();
    drawFastVLine(30, 40, 7, kInk);
    EXPECT_EQ(touched(), fill);
}

// ---- Rectangle outline ----

using Rect = Screen;

TEST_F(Rect, EdgesInOrderWithEveryCornerWrittenTwice) {
    LCD_DrawRect(10, 20, 5, 4, kInk);
    EXPECT_TRUE(CountsAlone(10, 20, {"21112", "1   1", "1   1", "21112"}));
    // The order is top, bottom, left, right. Far edges lie at 20 + 4 - 1 = 23 and 10 + 5 - 1 = 14.
    // The edges stream 5 + 5 + 4 + 4 = 18 pixels onto 14 places, the four extra writes being the
    // corners.
    EXPECT_TRUE(LogIs(run(10, 20, 14, 20, kInk, 5) + run(10, 23, 14, 23, kInk, 5) +
                      run(10, 20, 10, 23, kInk, 4) + run(14, 20, 14, 23, kInk, 4)));
}

TEST_F(Rect, ThinAndEmptySizes) {
    // On a box one pixel wide the left and right edges share a column, so its middle pixels get 2
    // writes and its end pixels a third from the top or bottom edge. At 1x1 all four edges meet on
    // one pixel, hence 4.
    struct Case {
        u16 w, h;
        int x, y; // top-left of the picture
        std::vector<std::string> want;
    } cases[] = {
        {1, 4, 10, 20, {"3", "2", "2", "3"}},
        {4, 1, 10, 20, {"3223"}},
        {1, 1, 10, 20, {"4"}},
        // An empty box: nothing at all, where its far edge once fell at
        // column x - 1 or row y - 1, outside the box.
        {0, 3, 10, 20, {" "}},
        {3, 0, 10, 20, {" "}},
        {0, 0, 10, 20, {" "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "w " << c.w << " h " << c.h);
        rec::reset();
        LCD_DrawRect(10, 20, c.w, c.h, kInk);
        EXPECT_TRUE(CountsAlone(c.x, c.y, c.want));
        // Checked besides the picture because a window with no pixels leaves no mark on the
        // screen.
        EXPECT_EQ(rec::windows().size(), c.w && c.h ? 4u : 0u);
        EXPECT_TRUE(StreamsAreWhole());
    }
}

TEST_F(Rect, OutlineIsItsFourFastLinesAndTheRimOfTheFill) {
    auto g = rng(34);
    for (int i = 0; i < 300; ++i) {
        // Sizes include 0 to reach the empty case. The largest far edges, 300 + 19 - 1 = 318 and
        // 220 + 19 - 1 = 238, still lie on the screen.
        u16 x = pick(g, 0, 300), y = pick(g, 0, 220), w = pick(g, 0, 19), h = pick(g, 0, 19);
        SCOPED_TRACE(testing::Message() << "rect " << x << ", " << y << ", " << w << ", " << h);
        rec::reset();
        // These four calls are the expected log, so their order matters as much as their
        // arguments.
        drawFastHLine(x, y, w, kInk);
        drawFastHLine(x, u16(y + h - 1), w, kInk);
        drawFastVLine(int16_t(x), int16_t(y), int16_t(h), kInk);
        drawFastVLine(int16_t(x + w - 1), int16_t(y), int16_t(h), kInk);
        const std::vector<Call> lines = rec::log();

        rec::reset();
        LCD_DrawRect(x, y, w, h, kInk);
        // Handled apart because the fast lines above do open windows for a zero length, while the
        // outline of an empty box must make no call at all.
        if (w == 0 || h == 0) {
            ASSERT_TRUE(LogIs({})) << "an empty box has no edges";
            continue;
        }
        ASSERT_TRUE(LogIs(lines));
        auto outline = touched();

        // The rim: the fill without the fill one pixel in.
        rec::reset();
        LCD_FillRect(x, y, w, h, kInk);
        auto rim = touched();
        // With a side of 2 or less there is no inside and the whole fill is rim. The guard also
        // keeps w - 2 from wrapping: for w = 1 it would become 65535 as a u16.
        if (w > 2 && h > 2) {
            rec::reset();
            LCD_FillRect(u16(x + 1), u16(y + 1), u16(w - 2), u16(h - 2), kInk);
            for (auto p : touched())
                rim.erase(p);
        }
        ASSERT_EQ(outline, rim);
    }
}

// ---- General line ----

std::vector<Point> trueLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    std::vector<Point> v;
    // The reference walk gets 64-bit coordinates, so ends near 65535 and wide extents can't
    // overflow in the expected result.
    line_pixels(x0, y0, x1, y1, [&](int64_t x, int64_t y) { v.push_back(Point{x, y}); });
    return v;
}

using Line = Screen;

TEST_F(Line, WorkedExample) {
    // Five pixels for an x extent of 4, both ends included. y climbs 2 over those steps, moving on
    // the way to x = 2 and again on the way to x = 4.
    LCD_DrawLine(0, 0, 4, 2, kInk);
    EXPECT_TRUE(LooksLikeAlone(0, 0, {"##   ", "  ## ", "    #"}));
    EXPECT_TRUE(
        LogIs({xy(0, 0, kInk), xy(1, 0, kInk), xy(2, 1, kInk), xy(3, 1, kInk), xy(4, 2, kInk)}));
}

TEST_F(Line, PlotsInWalkOrderWhicheverEndComesFirst) {
    // The expected list is in plotting order and serves both directions: the walk starts at the
    // end with the smaller coordinate on the longer axis. From (5, 1) to (1, 4) the extents are 4
    // and 3, so it runs along x and begins at x = 1.
    struct Case {
        u16 x0, y0, x1, y1;
        std::vector<Point> want;
    } cases[] = {
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}}, // steep
        {5, 1, 1, 4, {{1, 4}, {2, 3}, {3, 3}, {4, 2}, {5, 1}}},         // walked from (1, 4)
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},                 // 45 degrees
        // 45 degrees is walked along x: a walk along y would start at (3, 0).
        {3, 0, 0, 3, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {7, 7, 7, 7, {{7, 7}}},
        {3, 4, 6, 4, {{3, 4}, {4, 4}, {5, 4}, {6, 4}}},
        {6, 9, 6, 6, {{6, 6}, {6, 7}, {6, 8}, {6, 9}}},
        // A far end of 65535 is reached and the walk ends there.
        {65530,
         10,
         65535,
         12,
         {{65530, 10}, {65531, 10}, {65532, 11}, {65533, 11}, {65534, 12}, {65535, 12}}},
        {4, 65535, 4, 65533, {{4, 65533}, {4, 65534}, {4, 65535}}},
    };
    for (const Case &c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "(" << c.x0 << ", " << c.y0 << ")-(" << c.x1 << ", "
                                            << c.y1 << ")" << (reversed ? " reversed" : ""));
            rec::reset();
            if (reversed)
                LCD_DrawLine(c.x1, c.y1, c.x0, c.y0, kInk);
            else
                LCD_DrawLine(c.x0, c.y0, c.x1, c.y1, kInk);
            EXPECT_EQ(plotted(), c.want);
            EXPECT_EQ(rec::log().size(), c.want.size()); // nothing but DrawPixelXY
        }
    }
}

TEST_F(Line, AxisLinesCoverTheFastLines) {
    // The general line takes its last pixel and the fast line a length: 30 to 36 inclusive is 7
    // pixels.
    LCD_DrawLine(30, 40, 36, 40, kInk);
    auto line = touched();
    rec::reset();
    drawFastHLine(30, 40, 7, kInk);
    EXPECT_EQ(touched(), line);

    rec::reset();
    // Given bottom end first, so the walk's swap of the ends is covered here too.
    LCD_DrawLine(30, 46, 30, 40, kInk);
    line = touched();
    rec::reset();
    drawFastVLine(30, 40, 7, kInk);
    EXPECT_EQ(touched(), line);
}

// 8-connected, one pixel per step along the longer axis, from one end to
// the other, the same both ways, and the closed-form walk.
void checkLine(u16 x0, u16 y0, u16 x1, u16 y1) {
    // A failing ASSERT leaves just this function, so a caller's loop carries on with its next
    // line; the caller's trace tells which line failed.
    rec::reset();
    LCD_DrawLine(x0, y0, x1, y1, kInk);
    const auto got = plotted();
    const int64_t ex = std::llabs(int64_t(x1) - x0), ey = std::llabs(int64_t(y1) - y0);
    // The longer extent plus one, as both ends are plotted: (0, 0) to (4, 2) gives max(4, 2) + 1 =
    // 5.
    ASSERT_EQ(int64_t(got.size()), std::max(ex, ey) + 1);
    ASSERT_EQ(rec::log().size(), got.size());
    // Either end may come first, so both are accepted at the front and at the back. When the two
    // ends are equal the set holds one point, which still passes.
    const std::set<Point> ends{{x0, y0}, {x1, y1}};
    ASSERT_TRUE(ends.count(got.front()) && ends.count(got.back()));
    for (size_t i = 1; i < got.size(); ++i) {
        int64_t sx = std::llabs(got[i].first - got[i - 1].first);
        int64_t sy = std::llabs(got[i].second - got[i - 1].second);
        // Exactly 1 rules out two faults: 0 would be a pixel plotted twice in a row, and 2 or more
        // a hole in the line.
        ASSERT_EQ(std::max(sx, sy), 1) << "gap after pixel " << i - 1;
    }
    ASSERT_EQ(got, trueLine(x0, y0, x1, y1));

    rec::reset();
    LCD_DrawLine(x1, y1, x0, y0, kInk);
    // Compares ordered lists, so the reversed line must also plot its pixels in the same sequence,
    // not merely cover the same ones.
    ASSERT_EQ(plotted(), got) << "b to a differs from a to b";
}

TEST_F(Line, RandomLinesAreConnectedAndSymmetric) {
    auto g = rng(3);
    for (int i = 0; i < 2000; ++i) {
        u16 x0 = pick(g, 0, 319), y0 = pick(g, 0, 239), x1 = pick(g, 0, 319), y1 = pick(g, 0, 239);
        SCOPED_TRACE(testing::Message() << x0 << ", " << y0 << " - " << x1 << ", " << y1);
        checkLine(x0, y0, x1, y1);
    }
}

// Extents above 32767 leave a signed 16-bit dx, dy and err; a walk along
// 16-bit values toward 65535 never ends.
TEST_F(Line, WideLinesEndOnTheTrueLine) {
    // An extent of 40000 reads as -25536 in a signed 16-bit value. The last two cases are about
    // crossing between 32767 and 32768, one while y changes along a wide line, the other while x
    // changes along a steep one.
    struct Case {
        u16 x0, y0, x1, y1;
    } cases[] = {
        {0, 0, 65535, 65535}, {0, 0, 40000, 3},         {0, 100, 65535, 0},   {65535, 0, 0, 65535},
        {7, 0, 2, 65535},     {0, 32767, 65535, 32768}, {32768, 5, 32767, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << ", " << c.y0 << " - " << c.x1 << ", " << c.y1);
        checkLine(c.x0, c.y0, c.x1, c.y1);
    }
    auto g = rng(65535);
    // Few rounds, because a line here can have up to 65536 pixels and checkLine draws it twice.
    for (int i = 0; i < 8; ++i) {
        u16 x0 = pick(g, 0, 65535), y0 = pick(g, 0, 65535), x1 = pick(g, 0, 65535),
            y1 = pick(g, 0, 65535);
        SCOPED_TRACE(testing::Message() << x0 << ", " << y0 << " - " << x1 << ", " << y1);
        checkLine(x0, y0, x1, y1);
    }
}

TEST_F(Line, ShiftedLineIsTheSameLineShifted) {
    LCD_DrawLine(0, 10, 37, 22, kInk);
    auto near = plotted();
    rec::reset();
    // The shift is 65535 - 37 = 65498, the largest that keeps the far end within 16 bits. The
    // slope is unchanged, so pixel i must differ by the shift alone.
    LCD_DrawLine(65498, 10, 65535, 22, kInk);
    auto far = plotted();
    // Has to hold before the loop, which indexes far by the length of near.
    ASSERT_EQ(far.size(), near.size());
    for (size_t i = 0; i < near.size(); ++i)
        EXPECT_EQ(far[i], Point(near[i].first + 65498, near[i].second)) << "pixel " << i;
}

// ---- Triangle outline ----

using Outline = Screen;

TEST_F(Outline, ThreeEqualVerticesPlotOnePixelThreeTimes) {
    LCD_DrawTriangle(7, 8, 7, 8, 7, 8, kInk);
    EXPECT_TRUE(CountsAlone(7, 8, {"3"}));
    // Each edge has equal ends and so plots its single pixel, giving three calls for the three
    // edges.
    EXPECT_TRUE(LogIs({xy(7, 8, kInk), xy(7, 8, kInk), xy(7, 8, kInk)}));
}

TEST_F(Outline, IsItsThreeLinesInOrder) {
    auto g = rng(1);
    for (int i = 0; i < 300; ++i) {
        u16 v[6];
        // v holds x, y pairs: even places are x up to 319, odd ones y up to 239.
        for (int k = 0; k < 6; ++k)
            v[k] = pick(g, 0, k % 2 ? 239 : 319);
        SCOPED_TRACE(testing::Message() << v[0] << "," << v[1] << " " << v[2] << "," << v[3] << " "
                                        << v[4] << "," << v[5]);
        rec::reset();
        LCD_DrawLine(v[0], v[1], v[2], v[3], kInk);
        LCD_DrawLine(v[2], v[3], v[4], v[5], kInk);
        // The closing edge runs from the third vertex back to the first. Neighbouring edges both
        // plot their shared vertex, so the full call logs are compared; a picture would hide a
        // missing repeat or a changed order.
        LCD_DrawLine(v[4], v[5], v[0], v[1], kInk);
        const std::vector<Call> lines = rec::log();
        rec::reset();
        LCD_DrawTriangle(v[0], v[1], v[2], v[3], v[4], v[5], kInk);
        ASSERT_TRUE(LogIs(lines));
    }
}

} // namespace
