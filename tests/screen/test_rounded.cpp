// Corner arcs, half-disc fills, filled circles and rounded rectangles.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "curves.h"
#include "picture.h"
#include "screen/qvga/lcd_gfx.h"

namespace {

constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kGreen = 0x07E0;

// ---- drawCircleHelper ----

TEST_F(Screen, QuarterArcsOfRadius3PerCorner) {
    // clang-format off
    const std::vector<std::pair<uint8_t, std::vector<Pt>>> cases = {
        {1, {{-3, -1}, {-1, -3}, {-2, -2}, {-2, -2}}},
        {2, {{+1, -3}, {+3, -1}, {+2, -2}, {+2, -2}}},
        {4, {{+1, +3}, {+3, +1}, {+2, +2}, {+2, +2}}},
        {8, {{-3, +1}, {-1, +3}, {-2, +2}, {-2, +2}}},
        {15, {{+1, +3}, {+3, +1}, {+1, -3}, {+3, -1}, {-3, +1}, {-1, +3}, {-3, -1}, {-1, -3},
              {+2, +2}, {+2, +2}, {+2, -2}, {+2, -2}, {-2, +2}, {-2, +2}, {-2, -2}, {-2, -2}}},
    };
    // clang-format on
    for (const auto &[corner, want] : cases) {
        rec::reset();
        drawCircleHelper(20, 30, 3, corner, kGreen);
        EXPECT_EQ(plotsAround(20, 30), want) << "cornername " << int{corner};
        for (const rec::Call &c : rec::log())
            EXPECT_EQ(c.c, kGreen);
    }
}

TEST_F(Screen, CornerRoutinesWithoutRadiusOrCornerDrawNothing) {
    for (int16_t r : {int16_t{0}, int16_t{-1}, int16_t{-3}, int16_t{-32768}}) {
        rec::reset();
        drawCircleHelper(20, 30, r, 0xFF, kWhite);
        fillCircleHelper(20, 30, r, 0xFF, 0, kWhite);
        fillCircleHelper(20, 30, r, 0xFF, 100, kWhite);
        EXPECT_TRUE(rec::log().empty()) << "r = " << r << "\n" << rec::log_text();
    }
    rec::reset();
    drawCircleHelper(20, 30, 3, 0xF0, kWhite);
    fillCircleHelper(20, 30, 3, 0xFC, 0, kWhite);
    EXPECT_TRUE(rec::log().empty()) << rec::log_text();
}

TEST_F(Screen, CornerRoutinesIgnoreOtherBits) {
    EXPECT_TRUE(SameCalls([] { drawCircleHelper(20, 30, 6, 0xF5, kWhite); },
                          [] { drawCircleHelper(20, 30, 6, 0x05, kWhite); }));
    EXPECT_TRUE(SameCalls([] { fillCircleHelper(20, 30, 6, 0xFD, 2, kWhite); },
                          [] { fillCircleHelper(20, 30, 6, 0x01, 2, kWhite); }));
}

TEST_F(Screen, ArcsMakeTwoPlotsPerCornerAndStep) {
    for (int corner = 0; corner < 16; corner++) {
        rec::reset();
        drawCircleHelper(100, 100, 40, static_cast<uint8_t>(corner), kWhite);
        const uint32_t k = static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(corner)));
        EXPECT_EQ(rec::plots(), 2 * k * 29) << "cornername " << corner;
    }
}

TEST_F(Screen, ArcsOffTheTopLeftReachTheDisplayUnreduced) {
    drawCircleHelper(0, 0, 5, 1, kWhite);
    std::vector<Pt> plots = plotsAround(0, 0);
    ASSERT_EQ(plots.size(), 8u);
    for (Pt p : plots) {
        EXPECT_TRUE(p.x >= -5 && p.x <= -1 && p.y >= -5 && p.y <= -1) << p;
    }
}

// Step by step, the four arcs together plot the circle's eight points; each
// arc alone plots the circle's points in its own quarter. Both hold past the
// 16-bit walk's range too.
TEST_F(Screen, FourQuarterArcsAreTheCircleLessItsAxisPoints) {
    std::vector<int> radii;
    for (int r = 1; r <= 200; r++)
        radii.push_back(r);
    for (int r : {16384, 16385, 20000, 32767})
        radii.push_back(r);
    const std::map<uint8_t, bool (*)(Pt)> quarter = {
        {1, [](Pt p) { return p.x < 0 && p.y < 0; }},
        {2, [](Pt p) { return p.x > 0 && p.y < 0; }},
        {4, [](Pt p) { return p.x > 0 && p.y > 0; }},
        {8, [](Pt p) { return p.x < 0 && p.y > 0; }},
    };

    for (int r : radii) {
        SCOPED_TRACE(testing::Message() << "r = " << r);
        const int16_t r16 = static_cast<int16_t>(r);
        rec::reset();
        LCD_DrawCircle(160, 120, static_cast<u16>(r), kWhite);
        std::vector<Pt> circle = plotsAround(160, 120);
        circle.erase(circle.begin(), circle.begin() + 4);

        rec::reset();
        drawCircleHelper(160, 120, r16, 15, kWhite);
        std::vector<Pt> arcs = plotsAround(160, 120);
        ASSERT_EQ(arcs.size(), circle.size());
        for (size_t i = 0; i < arcs.size(); i += 8) {
            auto step = [i](const std::vector<Pt> &v) {
                return sorted(std::vector<Pt>(v.begin() + static_cast<long>(i),
                                              v.begin() + static_cast<long>(i + 8)));
            };
            ASSERT_EQ(step(arcs), step(circle)) << "step " << i / 8 + 1;
        }

        if (r < 2) continue; // r = 1 plots the axis points, which no quarter owns
        for (const auto &[corner, inside] : quarter) {
            rec::reset();
            drawCircleHelper(160, 120, r16, corner, kWhite);
            std::vector<Pt> want;
            for (Pt p : circle)
                if (inside(p)) want.push_back(p);
            ASSERT_EQ(sorted(plotsAround(160, 120)), sorted(want)) << "cornername " << int{corner};
        }
    }
}

// ---- fillCircleHelper ----

TEST_F(Screen, HalfDiscSpansOfRadius3) {
    struct Case {
        uint8_t corner;
        int16_t delta;
        std::vector<Span> spans;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {3, 0, {{+1, -3, 7}, {+3, -1, 3}, {-1, -3, 7}, {-3, -1, 3},
                {+2, -2, 5}, {+2, -2, 5}, {-2, -2, 5}, {-2, -2, 5}}},
        {1, 4, {{+1, -3, 11}, {+3, -1, 7}, {+2, -2, 9}, {+2, -2, 9}}},
        {2, 4, {{-1, -3, 11}, {-3, -1, 7}, {-2, -2, 9}, {-2, -2, 9}}},
    };
    // clang-format on
    for (const Case &c : cases) {
        rec::reset();
        fillCircleHelper(20, 30, 3, c.corner, c.delta, kGreen);
        EXPECT_EQ(spansAround(20, 30), c.spans)
            << "cornername " << int{c.corner} << ", delta " << c.delta;
        EXPECT_TRUE(StreamsAreWhole());
    }
}

// A span that a negative delta drives below zero length is skipped instead of
// reaching drawFastVLine as a negative length; a zero one still opens its window.
TEST_F(Screen, NegativeSpanLengthDrawsNothingInsteadOfWrapping) {
    fillCircleHelper(20, 30, 3, 1, -5, kGreen);
    EXPECT_EQ(spansAround(20, 30), (std::vector<Span>{{+1, -3, 2}, {+2, -2, 0}, {+2, -2, 0}}));
    EXPECT_EQ(rec::streamed(), 2u);
}

// ---- LCD_FillCircle ----

TEST_F(Screen, FilledCircleCalls) {
    EXPECT_TRUE(SameCalls(
        [] { LCD_FillCircle(10, 10, 3, kGreen); },
        [] {
            run({{Block::VLine, {10, 7, 7}}, {Block::HalfDisc, {10, 10, 3, 3, 0}}}, kGreen);
        }));
    EXPECT_TRUE(SameCalls(
        [] { LCD_FillCircle(100, 50, 7, kGreen); },
        [] {
            run({{Block::VLine, {100, 43, 15}}, {Block::HalfDisc, {100, 50, 7, 3, 0}}}, kGreen);
        }));
}

TEST_F(Screen, FilledCirclesOfRadius0To3) {
    struct Case {
        u16 r;
        std::vector<std::string> picture;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0, {"#"}},
        {1, {" # ",
             "###",
             " # "}},
        {3, {"  ###  ",
             " ##### ",
             "#######",
             "#######",
             "#######",
             " ##### ",
             "  ###  "}},
    };
    // clang-format on
    for (const Case &c : cases) {
        rec::reset();
        LCD_FillCircle(10, 10, c.r, kWhite);
        EXPECT_TRUE(LooksLikeAlone(10 - c.r, 10 - c.r, c.picture)) << "r = " << c.r;
        EXPECT_TRUE(StreamsAreWhole());
    }
    rec::reset();
    LCD_FillCircle(10, 10, 3, kWhite);
    EXPECT_EQ(writtenPixels().size(), 37u);
}

TEST_F(Screen, FilledCircleOpensOneWindowPerSpan) {
    LCD_FillCircle(160, 120, 40, kWhite);
    EXPECT_EQ(rec::windows().size(), 117u);

    for (int r = 0; r <= 150; r++) {
        rec::reset();
        LCD_DrawCircle(160, 120, static_cast<u16>(r), kWhite);
        const size_t n = (rec::plots() - 4) / 8;
        rec::reset();
        LCD_FillCircle(160, 120, static_cast<u16>(r), kWhite);
        EXPECT_EQ(rec::windows().size(), 1 + 4 * n) << "r = " << r;
        EXPECT_EQ(rec::plots(), 0u);
    }
}

// In every column the disc runs from the outline's topmost to its bottommost
// pixel, and it has no pixel in a column the outline does not reach.
TEST_F(Screen, FilledDiscFillsEachColumnOfItsOutline) {
    for (int r = 0; r <= 115; r++) {
        SCOPED_TRACE(testing::Message() << "r = " << r);
        const int x0 = 160 - r, y0 = 120 - r, side = 2 * r + 1;
        std::map<int, std::pair<int, int>> rows; // column -> topmost, bottommost
        rec::reset();
        LCD_DrawCircle(160, 120, static_cast<u16>(r), kWhite);
        for (Pt p : writtenPixels(x0, y0, side, side)) {
            auto it = rows.find(p.x);
            if (it == rows.end())
                rows[p.x] = {p.y, p.y};
            else
                it->second = {std::min(it->second.first, p.y), std::max(it->second.second, p.y)};
        }

        rec::reset();
        LCD_FillCircle(160, 120, static_cast<u16>(r), kWhite);
        ASSERT_TRUE(StreamsAreWhole());
        ASSERT_EQ(rec::written_outside(x0, y0, side, side), 0u);
        std::map<int, std::vector<int>> got;
        for (Pt p : writtenPixels(x0, y0, side, side))
            got[p.x].push_back(p.y);
        ASSERT_EQ(got.size(), rows.size()) << "columns differ";
        for (const auto &[x, span] : rows) {
            std::vector<int> want;
            for (int y = span.first; y <= span.second; y++)
                want.push_back(y);
            ASSERT_EQ(got[x], want) << "column " << x;
        }
    }
}

// The disc of any size covers, in each screen column, the rows between the
// outline's topmost and bottommost point in that column (on the screen or
// not), and no other pixel.
TEST_F(Screen, HugeDiscsFillEachColumnOfTheirOutline) {
    struct Case {
        u16 x, y, r;
        int covered; // screen pixels, or -1: whatever the outline gives
    };
    const Case cases[] = {
        {160, 120, 201, 76800},   {160, 120, 16384, 76800},
        {160, 120, 20000, 76800}, {160, 120, 32767, 76800},
        {160, 120, 32768, 76800}, {160, 120, 65535, 76800},
        {0, 0, 65535, 76800},     {40000, 40000, 65535, 76800},
        {160, 20119, 20000, -1}, // top arc across the screen
        {20100, 120, 20000, -1}, // left arc
        {160, 65535, 65535, -1}, // top arc on rows 0 and 1
        {65535, 120, 50, 0},     // far right of the screen, not left of it
        {160, 65535, 100, 0},    // far below, not above
        {30000, 120, 29800, -1},  {30000, 120, 29600, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "LCD_FillCircle(" << c.x << ", " << c.y << ", " << c.r << ")");
        rec::keep_log(true);
        rec::reset();
        LCD_DrawCircle(c.x, c.y, c.r, kWhite);
        std::map<int64_t, std::pair<int64_t, int64_t>> ends; // column -> topmost, bottommost
        for (const rec::Call &p : rec::log()) {
            // Points arrive as the unsigned form of signed coordinates.
            const int64_t x = static_cast<int32_t>(p.a), y = static_cast<int32_t>(p.b);
            auto it = ends.find(x);
            if (it == ends.end())
                ends[x] = {y, y};
            else
                it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
        }

        rec::keep_log(false);
        rec::reset();
        LCD_FillCircle(c.x, c.y, c.r, kWhite);
        ASSERT_EQ(rec::outside(), 0u) << "pixels streamed off the screen";
        int covered = 0;
        for (int x = 0; x < LCD_WIDTH; ++x) {
            int64_t top = LCD_HEIGHT, bottom = -1;
            if (auto it = ends.find(x); it != ends.end()) {
                top = std::max<int64_t>(it->second.first, 0);
                bottom = std::min<int64_t>(it->second.second, LCD_HEIGHT - 1);
            }
            for (int y = 0; y < LCD_HEIGHT; ++y) {
                const bool want = y >= top && y <= bottom, got = rec::at(x, y).writes != 0;
                covered += got;
                ASSERT_EQ(got, want) << "column " << x << " row " << y
                                     << ": the outline spans rows " << top << " to " << bottom;
            }
        }
        if (c.covered >= 0) {
            EXPECT_EQ(covered, c.covered);
        }
    }
    rec::keep_log(true);
}

// A shape whose centre or stretch lies past 32767, or whose runs end past
// 65535, stays where it is instead of wrapping onto the screen.
TEST_F(Screen, FarFillsDoNotWrapOntoTheScreen) {
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"disc right of 65535", [] { LCD_FillCircle(65535, 120, 50, kWhite); }},
        {"disc below 65535", [] { LCD_FillCircle(160, 65535, 50, kWhite); }},
        {"rounded rectangle below", [] { LCD_FillRoundRect(0, 65530, 320, 100, 20, kWhite); }},
        {"rounded rectangle right", [] { LCD_FillRoundRect(65500, 0, 100, 100, 20, kWhite); }},
        {"outline below", [] { LCD_DrawRoundRect(0, 65530, 320, 100, 20, kWhite); }},
        {"outline right", [] { LCD_DrawRoundRect(65500, 0, 100, 100, 20, kWhite); }},
        {"half discs past 32767", [] { fillCircleHelper(30000, 120, 3000, 3, 0, kWhite); }},
    };
    for (const auto &[what, draw] : cases) {
        rec::reset();
        draw();
        EXPECT_TRUE(writtenPixels().empty()) << what;
        EXPECT_TRUE(StreamsAreWhole()) << what;
    }
}

// A rounded rectangle whose far corners lie past the screen shows what a
// screen-sized one with the same radius shows, its straight middle
// stretched: rows past the middle look like the middle row, columns past it
// like the middle column.
TEST_F(Screen, HugeRoundedRectanglesAreStretchedScreenSizedOnes) {
    struct Case {
        u16 w, h, r;
    };
    const Case cases[] = {
        {320, 260, 20},      {320, 1000, 20},    {320, 32767, 20},    {320, 32768, 20},
        {320, 40000, 20},    {320, 65535, 20},   {40000, 240, 20},    {65535, 240, 100},
        {40000, 40000, 100}, {65535, 65535, 20}, {65535, 65535, 100},
    };
    for (bool filled : {true, false}) {
        auto draw = [filled](u16 w, u16 h, u16 r) {
            rec::reset();
            if (filled)
                LCD_FillRoundRect(0, 0, w, h, r, kWhite);
            else
                LCD_DrawRoundRect(0, 0, w, h, r, kWhite);
            EXPECT_TRUE(StreamsAreWhole());
            // Arcs are plotted point by point wherever they fall; runs stay on the screen.
            if (filled) {
                EXPECT_EQ(rec::outside(), 0u) << "pixels streamed off the screen";
            }
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (filled ? "filled " : "outline ") << c.w << " x "
                                            << c.h << " r " << c.r);
            draw(LCD_WIDTH, LCD_HEIGHT, c.r);
            std::vector<std::string> twin = rec::picture(0, 0, LCD_WIDTH, LCD_HEIGHT);
            std::vector<std::string> want(twin);
            for (int y = 0; y < LCD_HEIGHT; ++y)
                for (int x = 0; x < LCD_WIDTH; ++x)
                    want[size_t(y)][size_t(x)] = twin[size_t(c.h > LCD_HEIGHT && y > 120 ? 120 : y)]
                                                     [size_t(c.w > LCD_WIDTH && x > 160 ? 160 : x)];
            draw(c.w, c.h, c.r);
            ASSERT_TRUE(LooksLike(0, 0, want));
        }
    }
}

// ---- Rounded rectangles ----

TEST_F(Screen, RoundedRectangleCalls) {
    EXPECT_TRUE(SameCalls([] { LCD_DrawRoundRect(10, 20, 30, 40, 5, kGreen); },
                          [] {
                              run({{Block::HLine, {15, 20, 20}},
                                   {Block::HLine, {15, 59, 20}},
                                   {Block::VLine, {10, 25, 30}},
                                   {Block::VLine, {39, 25, 30}},
                                   {Block::Arc, {15, 25, 5, 1}},
                                   {Block::Arc, {34, 25, 5, 2}},
                                   {Block::Arc, {34, 54, 5, 4}},
                                   {Block::Arc, {15, 54, 5, 8}}},
                                  kGreen);
                          }));
    EXPECT_TRUE(SameCalls([] { LCD_FillRoundRect(10, 20, 30, 40, 5, kGreen); },
                          [] {
                              run({{Block::FillRect, {15, 20, 20, 40}},
                                   {Block::HalfDisc, {34, 25, 5, 1, 29}},
                                   {Block::HalfDisc, {15, 25, 5, 2, 29}}},
                                  kGreen);
                          }));
}

TEST_F(Screen, RoundedRectanglePictures) {
    struct Case {
        bool filled;
        u16 w, h, r;
        std::vector<std::string> picture;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {false, 12, 10, 3,
         {"  ########  ",
          " #        # ",
          "#          #",
          "#          #",
          "#          #",
          "#          #",
          "#          #",
          "#          #",
          " #        # ",
          "  ########  "}},
        {true, 12, 10, 3,
         {"  ########  ",
          " ########## ",
          "############",
          "############",
          "############",
          "############",
          "############",
          "############",
          " ########## ",
          "  ########  "}},
        // No straight part: w = h = 2r.
        {false, 6, 6, 3,
         {"  ##  ",
          " #  # ",
          "#    #",
          "#    #",
          " #  # ",
          "  ##  "}},
        {true, 6, 6, 3,
         {"  ##  ",
          " #### ",
          "######",
          "######",
          " #### ",
          "  ##  "}},
        // r = 1 leaves the four corner pixels empty.
        {false, 5, 4, 1,
         {" ### ",
          "#   #",
          "#   #",
          " ### "}},
        {true, 5, 4, 1,
         {" ### ",
          "#####",
          "#####",
          " ### "}},
    };
    // clang-format on
    for (const Case &c : cases) {
        rec::reset();
        if (c.filled)
            LCD_FillRoundRect(0, 0, c.w, c.h, c.r, kWhite);
        else
            LCD_DrawRoundRect(0, 0, c.w, c.h, c.r, kWhite);
        // clang-format off
        EXPECT_TRUE(LooksLikeAlone(0, 0, c.picture))
            << (c.filled ? "filled " : "outline ") << c.w << " x " << c.h << " r " << c.r;
        // clang-format on
        EXPECT_TRUE(StreamsAreWhole());
    }
}

TEST_F(Screen, RadiusZeroIsThePlainRectangle) {
    struct Size {
        u16 x, y, w, h;
    };
    for (Size s : {Size{10, 20, 5, 4}, Size{3, 4, 1, 6}, Size{3, 4, 6, 1}, Size{3, 4, 0, 5},
                   Size{3, 4, 6, 0}, Size{0, 0, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << s.x << ", " << s.y << ", " << s.w << " x " << s.h);
        EXPECT_TRUE(SameCalls([s] { LCD_DrawRoundRect(s.x, s.y, s.w, s.h, 0, kWhite); },
                              [s] { LCD_DrawRect(s.x, s.y, s.w, s.h, kWhite); }));
        EXPECT_TRUE(SameCalls([s] { LCD_FillRoundRect(s.x, s.y, s.w, s.h, 0, kWhite); },
                              [s] { LCD_FillRect(s.x, s.y, s.w, s.h, kWhite); }));
    }
}

// A box of no width or height has no outline: its far edge, one before
// its near one, once drew a whole column or row outside it. Thin boxes
// draw only inside themselves, outlined or filled.
TEST_F(Screen, OutlineOfNoWidthOrHeightDrawsNothingOutsideItsBox) {
    struct Box {
        u16 w, h, r;
    };
    for (Box b : {Box{0, 50, 5}, Box{50, 0, 5}, Box{0, 0, 5}, Box{0, 50, 0}, Box{50, 0, 0},
                  Box{1, 50, 5}, Box{2, 50, 5}, Box{50, 1, 5}, Box{50, 2, 5}, Box{3, 4, 5}}) {
        SCOPED_TRACE(testing::Message() << b.w << " x " << b.h << " r " << b.r);
        for (bool filled : {false, true}) {
            SCOPED_TRACE(filled ? "filled" : "outline");
            rec::reset();
            (filled ? LCD_FillRoundRect : LCD_DrawRoundRect)(10, 10, b.w, b.h, b.r, kWhite);
            // Of an empty box, anything written is outside.
            EXPECT_EQ(rec::written_outside(10, 10, b.w, b.h), 0u);
            EXPECT_TRUE(StreamsAreWhole());
        }
    }
}

// A radius over half the width or height used to reach the edges as wrapped
// 16-bit lengths; it is now cut to the largest radius that fits.
TEST_F(Screen, OversizedRadiusNoLongerWrapsTheEdges) {
    struct Case {
        u16 w, h, r, fits;
    };
    for (Case c : {Case{12, 10, 20, 5}, Case{10, 12, 6, 5}, Case{7, 7, 4, 3}, Case{1, 9, 3, 0},
                   Case{6, 6, 65535, 3}, Case{0, 0, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " r " << c.r);
        EXPECT_TRUE(SameCalls([c] { LCD_DrawRoundRect(5, 5, c.w, c.h, c.r, kWhite); },
                              [c] { LCD_DrawRoundRect(5, 5, c.w, c.h, c.fits, kWhite); }));
        EXPECT_TRUE(SameCalls([c] { LCD_FillRoundRect(5, 5, c.w, c.h, c.r, kWhite); },
                              [c] { LCD_FillRoundRect(5, 5, c.w, c.h, c.fits, kWhite); }));
    }

    rec::reset();
    LCD_DrawRoundRect(0, 0, 8, 6, 100, kWhite);
    // clang-format off
    EXPECT_TRUE(LooksLikeAlone(0, 0,
                               {"  ####  ",
                                " #    # ",
                                "#      #",
                                "#      #",
                                " #    # ",
                                "  ####  "}));
    // clang-format on
    rec::reset();
    LCD_FillRoundRect(0, 0, 8, 6, 100, kWhite);
    // clang-format off
    EXPECT_TRUE(LooksLikeAlone(0, 0,
                               {"  ####  ",
                                " ###### ",
                                "########",
                                "########",
                                " ###### ",
                                "  ####  "}));
    // clang-format on
    EXPECT_TRUE(StreamsAreWhole());
}

// A square of side 2r + 1 has all four arc centres on its middle: its outline
// is the circle's pixels, its fill the disc's.
TEST_F(Screen, RoundedSquareIsTheCircle) {
    for (int r = 0; r <= 110; r++) {
        SCOPED_TRACE(testing::Message() << "r = " << r);
        const u16 x = static_cast<u16>(160 - r), y = static_cast<u16>(120 - r);
        const u16 side = static_cast<u16>(2 * r + 1), ur = static_cast<u16>(r);

        // Both shapes of each pair stay inside the square, so only it is compared.
        auto drawn = [&] {
            EXPECT_EQ(rec::written_outside(x, y, side, side), 0u);
            return writtenPixels(x, y, side, side);
        };
        rec::reset();
        LCD_DrawCircle(160, 120, ur, kWhite);
        std::vector<Pt> circle = drawn();
        rec::reset();
        LCD_DrawRoundRect(x, y, side, side, ur, kWhite);
        ASSERT_EQ(drawn(), circle) << "outline";

        rec::reset();
        LCD_FillCircle(160, 120, ur, kWhite);
        std::vector<Pt> disc = drawn();
        rec::reset();
        LCD_FillRoundRect(x, y, side, side, ur, kWhite);
        ASSERT_EQ(drawn(), disc) << "filled";
    }
}

// Within 2r + 1 <= w, h every outline pixel lies in the filled shape, and each
// filled row runs exactly from the outline's leftmost to its rightmost pixel.
TEST_F(Screen, FilledRoundedRectangleCoversItsOutline) {
    for (u16 w = 1; w <= 20; w++)
        for (u16 h = 1; h <= 20; h++)
            for (u16 r = 0; 2 * r + 1 <= w && 2 * r + 1 <= h; r++) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << " r " << r);
                std::map<int, std::pair<int, int>> rows; // row -> leftmost, rightmost
                rec::reset();
                LCD_DrawRoundRect(3, 4, w, h, r, kWhite);
                ASSERT_EQ(rec::written_outside(3, 4, w, h), 0u);
                for (Pt p : writtenPixels(3, 4, w, h)) {
                    auto it = rows.find(p.y);
                    if (it == rows.end())
                        rows[p.y] = {p.x, p.x};
                    else
                        it->second = {std::min(it->second.first, p.x),
                                      std::max(it->second.second, p.x)};
                }

                rec::reset();
                LCD_FillRoundRect(3, 4, w, h, r, kWhite);
                ASSERT_TRUE(StreamsAreWhole());
                ASSERT_EQ(rec::written_outside(3, 4, w, h), 0u);
                std::map<int, std::vector<int>> got;
                for (Pt p : writtenPixels(3, 4, w, h))
                    got[p.y].push_back(p.x);
                ASSERT_EQ(got.size(), rows.size()) << "rows differ";
                for (const auto &[row, ends] : rows) {
                    std::vector<int> want;
                    for (int x = ends.first; x <= ends.second; x++)
                        want.push_back(x);
                    ASSERT_EQ(got[row], want) << "row " << row;
                }
            }
}

} // namespace
