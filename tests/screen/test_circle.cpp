// The circle outline: plot order, step counts, the test screen's circle,
// off-screen points and radii past the 16-bit walk.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "curves.h"
#include "picture.h"
#include "screen/qvga/lcd_gfx.h"

namespace {

constexpr uint16_t kRed = 0xF800;

// Plots are compared as offsets from the centre, in call order and with repeats kept: four axis
// points first, then eight mirrored points per step. Radius 0 takes no step, so the centre is
// plotted four times. Radius 1 takes the single step (1, 0), whose zero makes mirrored points
// coincide, so its eight plots cover only four pixels.
TEST_F(Screen, CirclePlotsSmallRadiiInTheirOrder) {
    struct Case {
        u16 r;
        std::vector<Pt> plots;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {1,
         {{0, +1}, {0, -1}, {+1, 0}, {-1, 0},
          {+1, 0}, {-1, 0}, {+1, 0}, {-1, 0}, {0, +1}, {0, +1}, {0, -1}, {0, -1}}},
        {2,
         {{0, +2}, {0, -2}, {+2, 0}, {-2, 0},
          {+1, +2}, {-1, +2}, {+1, -2}, {-1, -2}, {+2, +1}, {-2, +1}, {+2, -1}, {-2, -1},
          {+2, +1}, {-2, +1}, {+2, -1}, {-2, -1}, {+1, +2}, {-1, +2}, {+1, -2}, {-1, -2}}},
        {3,
         {{0, +3}, {0, -3}, {+3, 0}, {-3, 0},
          {+1, +3}, {-1, +3}, {+1, -3}, {-1, -3}, {+3, +1}, {-3, +1}, {+3, -1}, {-3, -1},
          {+2, +2}, {-2, +2}, {+2, -2}, {-2, -2}, {+2, +2}, {-2, +2}, {+2, -2}, {-2, -2}}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "r = " << c.r);
        // Each case needs an empty log, or the plots of the previous radius would be counted with
        // this one's.
        rec::reset();
        LCD_DrawCircle(50, 60, c.r, kRed);
        EXPECT_EQ(plotsAround(50, 60), c.plots);
        for (const rec::Call &call : rec::log())
            EXPECT_EQ(call.c, kRed);
        EXPECT_EQ(rec::streamed(), 0u) << "an outline opens no draw window";
    }
}

// Centre (3, 3) puts the circle's top row and left column at 0. The last step is (2, 2), where
// swapping x and y changes nothing, so its eight plots fall in pairs on the four pixels at 3 - 2 =
// 1 and 3 + 2 = 5.
TEST_F(Screen, CircleOfRadius3PlotsItsDiagonalsTwice) {
    LCD_DrawCircle(3, 3, 3, 0xFFFF);
    // clang-format off
    EXPECT_TRUE(LooksLikeAlone(0, 0,
                               {"  ###  ",
                                " #   # ",
                                "#     #",
                                "#     #",
                                "#     #",
                                " #   # ",
                                "  ###  "}));
    // clang-format on
    for (Pt d : {Pt{1, 1}, Pt{5, 1}, Pt{1, 5}, Pt{5, 5}})
        EXPECT_EQ(rec::at(d.x, d.y).writes, 2u) << d;
    // The top point comes from the four opening plots, and no step returns to it.
    EXPECT_EQ(rec::at(3, 0).writes, 1u);
}

TEST_F(Screen, CircleStepCountsPerRadius) {
    const std::vector<std::pair<u16, uint32_t>> steps = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3},
                                                         {5, 4}, {6, 4}, {7, 5}, {8, 6}, {40, 29}};
    for (auto [r, n] : steps) {
        rec::reset();
        LCD_DrawCircle(100, 100, r, kRed);
        // Four axis points plus eight per step: radius 40 takes 29 steps, so 4 + 8 * 29 = 236
        // plots.
        EXPECT_EQ(rec::plots(), 4 + 8 * n) << "r = " << r;
    }
}

TEST_F(Screen, TestScreenCircleOfRadius40) {
    LCD_DrawCircle(200, 200, 40, kRed);
    std::vector<Pt> plots = plotsAround(200, 200);
    ASSERT_EQ(plots.size(), 236u);

    // clang-format off
    const std::vector<Pt> steps = {
        {1, 40},  {2, 40},  {3, 40},  {4, 40},  {5, 40},  {6, 40},  {7, 39},  {8, 39},
        {9, 39},  {10, 39}, {11, 38}, {12, 38}, {13, 38}, {14, 37}, {15, 37}, {16, 37},
        {17, 36}, {18, 36}, {19, 35}, {20, 35}, {21, 34}, {22, 33}, {23, 33}, {24, 32},
        {25, 31}, {26, 30}, {27, 30}, {28, 29}, {29, 28}};
    // clang-format on
    EXPECT_EQ(circleSteps(plots), steps);
    // The last two steps, (28, 29) and (29, 28), mirror into the same eight pixels, so 236 plots
    // cover 236 - 8 = 228.
    EXPECT_EQ(std::set<Pt>(plots.begin(), plots.end()).size(), 228u);

    // Row 240 lies one below the screen; its points are handed over all the same.
    std::vector<int> row240;
    // Offset 40 below centre row 200 is row 240. The axis point and steps 1 to 6, mirrored left
    // and right, put 13 points there, x 194 to 206.
    for (Pt p : plots)
        if (p.y == 40) row240.push_back(200 + p.x);
    std::sort(row240.begin(), row240.end());
    std::vector<int> want;
    for (int x = 194; x <= 206; x++)
        want.push_back(x);
    EXPECT_EQ(row240, want);
    EXPECT_EQ(rec::outside(), 13u);
}

TEST_F(Screen, CircleOffTheTopLeftReachesTheDisplayUnreduced) {
    LCD_DrawCircle(0, 0, 5, kRed);
    const std::vector<rec::Call> &log = rec::log();
    ASSERT_EQ(log.size(), 36u);
    // Entry 1 is the top axis point, 0 - 5, which arrives as the 32-bit wrapped value 0xFFFFFFFB;
    // entry 3 is the left one, wrapped the same way in x.
    EXPECT_EQ(rec::describe(log[1]),
              rec::describe({rec::Op::DrawPixelXY, 0, 0xFFFFFFFBu, kRed, 0}));
    EXPECT_EQ(rec::describe(log[3]),
              rec::describe({rec::Op::DrawPixelXY, 0xFFFFFFFBu, 0, kRed, 0}));
    for (Pt p : plotsAround(0, 0)) {
        EXPECT_GE(p.x, -5) << p;
        EXPECT_GE(p.y, -5) << p;
        EXPECT_LE(p.x, 5) << p;
        EXPECT_LE(p.y, 5) << p;
    }
}

// The walk's shape for any radius: one more column per step, rows never
// rising, points within a pixel of the true circle, the loop ending as soon as
// x reaches y, and every step mirrored into the eight octants in order.
// Radii past 16384 overflow a 16-bit walk: there it must still end and hold.
TEST_F(Screen, CircleWalkHoldsForEveryRadius) {
    std::vector<int> radii;
    for (int r = 0; r <= 300; r++)
        radii.push_back(r);
    // These sit on both sides of 16384 and of the signed 16-bit limit, then at 46341, the first
    // radius whose square exceeds a signed 32-bit int, and at the largest u16.
    for (int r : {16383, 16384, 16385, 20000, 32767, 32768, 46341, 65535})
        radii.push_back(r);

    for (int r : radii) {
        SCOPED_TRACE(testing::Message() << "r = " << r);
        rec::reset();
        LCD_DrawCircle(160, 120, static_cast<u16>(r), kRed);
        std::vector<Pt> plots = plotsAround(160, 120);
        // The subtraction is unsigned, so fewer than four plots also leave a nonzero remainder and
        // stop here, before the first four are read below.
        ASSERT_EQ((plots.size() - 4) % 8, 0u);
        std::vector<Pt> steps = circleSteps(plots);
        const int n = static_cast<int>(steps.size());

        ASSERT_EQ(std::vector<Pt>(plots.begin(), plots.begin() + 4),
                  (std::vector<Pt>{{0, r}, {0, -r}, {r, 0}, {-r, 0}}));
        // The walk ends near x = y, about 0.707 * r steps in. For radius 40 the integer bounds are
        // 28 and 29, and it takes 29.
        ASSERT_GE(n, r * 7 / 10) << "the walk stopped early";
        ASSERT_LE(n, r * 71 / 100 + 1) << "the walk ran on";
        int prev_y = r;
        for (int i = 0; i < n; i++) {
            const Pt s = steps[static_cast<size_t>(i)];
            ASSERT_EQ(s.x, i + 1);
            ASSERT_TRUE(s.y == prev_y || s.y == prev_y - 1) << "step " << i + 1 << " at " << s;
            if (i + 1 < n) {
                ASSERT_LT(s.x, s.y) << "the loop went past x = y";
            }
            // Squares are taken in 64 bits because 65535 * 65535 does not fit an int.
            const int64_t err = int64_t{s.x} * s.x + int64_t{s.y} * s.y - int64_t{r} * r;
            // Moving y by half a pixel changes y * y by about y, so this bound means y is the
            // nearest row for its column. Radius 40 at (7, 39) gives 49 + 1521 - 1600 = -30,
            // within 39.
            ASSERT_LE(std::llabs(err), s.y)
                << "step " << i + 1 << " at " << s << " is off the circle";
            const std::vector<Pt> eight = {{+s.x, +s.y}, {-s.x, +s.y}, {+s.x, -s.y}, {-s.x, -s.y},
                                           {+s.y, +s.x}, {-s.y, +s.x}, {+s.y, -s.x}, {-s.y, -s.x}};
            const auto from = plots.begin() + 4 + 8 * i;
            ASSERT_EQ(std::vector<Pt>(from, from + 8), eight) << "step " << i + 1;
            prev_y = s.y;
        }
        if (n > 0) {
            // A step adds one to x and lowers y by at most one, so from x < y it can overshoot by
            // one at most: radius 3 ends at (2, 2), radius 40 at (29, 28). Radius 0 has no last
            // step.
            const Pt last = steps.back();
            EXPECT_TRUE(last.x == last.y || last.x == last.y + 1) << "ended at " << last;
        }
    }
}

} // namespace
