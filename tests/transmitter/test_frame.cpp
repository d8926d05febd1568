// The screen in memory (frame.h) against the controller it stands for: a
// draw window's stream and single pixels land where controller.h's cursor
// puts them, for windows its fast cursor takes and for those it leaves to
// the controller's, and for streams that run from one onto the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "target.h"
#include "target/transmitter/controller.h"
#include "target/transmitter/frame.h"

namespace {

constexpr unsigned kWide = LCD_WIDTH, kHigh = LCD_HEIGHT, kAll = kWide * kHigh;

// The controller, pixel by pixel.
struct Controller {
    std::vector<uint16_t> px = std::vector<uint16_t>(size_t(kWide) * kHigh, 0);
    lcd::DrawWindow win{};
    void stream(unsigned color) {
        const lcd::At at = win.next();
        if (at.on_screen()) px[size_t(at.y) * kWide + at.x] = uint16_t(color);
    }
    void plot(unsigned x, unsigned y, unsigned color) {
        if (lcd::At{x, y}.on_screen()) px[size_t(y) * kWide + x] = uint16_t(color);
    }
};

// Every pixel of its own colour, so a pixel out of its order shows.
unsigned colour(unsigned i) { return (i * 7919u + 1u) & 0xFFFFu; }

// The first pixels where the frame differs from the controller, with both.
std::string differences(const Controller &want) {
    const uint16_t *got = frame::pixels();
    std::ostringstream out;
    int shown = 0;
    for (unsigned y = 0; y < kHigh; ++y)
        for (unsigned x = 0; x < kWide; ++x) {
            const uint16_t w = want.px[size_t(y) * kWide + x], g = got[size_t(y) * kWide + x];
            if (w == g || ++shown > 8) continue;
            out << "(" << x << ", " << y << "): wanted 0x" << std::hex << w << ", got 0x" << g
                << std::dec << "\n";
        }
    return out.str();
}

struct Stream {
    const char *what;
    unsigned x0, y0, x1, y1; // as the program gives them
    unsigned pixels;
};

const Stream kStreams[] = {
    {"a glyph cell", 10, 20, 17, 27, 64},
    {"the whole screen", 0, 0, kWide - 1, kHigh - 1, kAll},
    {"a window on the right column", kWide - 8, 0, kWide - 1, 7, 64},
    {"a window one column past the right", kWide - 7, 0, kWide, 7, 64},
    {"a window right of the screen", 400, 10, 410, 12, 33},
    {"a stream past the window's and the screen's bottom", 300, 230, 319, 235, 20 * 30},
    {"corners past 16 bits", 65536 + 5, 3, 65536 + 9, 65536 + 4, 10},
    {"a left column past the right one", 50, 5, 40, 9, 20},
    {"a window below the screen, its rows wrapping onto it", 7, 65530, 9, 65535, 3 * 20},
    {"a stream off the bottom round onto the top", 100, 200, 101, 200, 2 * (65536 - 200 + 30)},
    {"a window ending at the bottom right pixel", kWide - 1, kHigh - 1, kWide - 1, kHigh - 1, 3},
};

TEST(Frame, StreamsLandWhereTheControllersCursorPutsThem) {
    for (const Stream &s : kStreams) {
        SCOPED_TRACE(s.what);
        frame::reset();
        Controller want;
        // A stream before it into the power-up window, down the left column.
        for (unsigned i = 0; i < 5; ++i) {
            frame::stream(colour(i + 1000));
            want.stream(colour(i + 1000));
        }
        frame::draw_area(s.x0, s.y0, s.x1, s.y1);
        want.win.set(s.x0, s.y0, s.x1, s.y1);
        for (unsigned i = 0; i < s.pixels; ++i) {
            frame::stream(colour(i));
            want.stream(colour(i));
        }
        EXPECT_EQ(differences(want), "");
    }
}

TEST(Frame, AWindowSetAgainStartsAtItsCorner) {
    frame::reset();
    Controller want;
    // Half a row into one window, then another over it, then the first again.
    const unsigned corners[][4] = {{20, 20, 29, 29}, {25, 18, 26, 40}, {20, 20, 29, 29}};
    unsigned n = 0;
    for (const auto &c : corners) {
        frame::draw_area(c[0], c[1], c[2], c[3]);
        want.win.set(c[0], c[1], c[2], c[3]);
        for (unsigned i = 0; i < 15; ++i, ++n) {
            frame::stream(colour(n));
            want.stream(colour(n));
        }
    }
    EXPECT_EQ(differences(want), "");
}

TEST(Frame, SinglePixelsOnTheScreenOnlyAndResetBlackens) {
    frame::reset();
    Controller want;
    const unsigned at[][2] = {{0, 0},         {kWide - 1, kHigh - 1}, {kWide, 0}, {0, kHigh},
                              {65536 + 3, 4}, {5, 65536 + 6},         {160, 120}};
    unsigned n = 0;
    for (const auto &p : at) {
        frame::plot(p[0], p[1], colour(n) | 0x10000u);
        want.plot(p[0], p[1], colour(n++));
    }
    EXPECT_EQ(differences(want), "");
    frame::reset();
    EXPECT_EQ(differences(Controller{}), "");
}

} // namespace
