// A display of a few lines: the screen in memory, written to standard
// output as a PPM picture when the power goes off. It has no user: the
// power goes off at the end of the program's second pass, once it has come
// round its loop one whole time.
#include <cstdio>
#include <cstdlib>

#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"
#include "target/transmitter/rgb565.h"

namespace {

u16 screen[LCD_HEIGHT][LCD_WIDTH];

void show(unsigned x, unsigned y, unsigned color) {
    if (x < LCD_WIDTH && y < LCD_HEIGHT) screen[y][x] = u16(color);
}

} // namespace

const TargetSink target_sink = {show};

const char *target_name(void) { return "hwtest-ppm"; }

void target_start(void) {}

void target_pass(void) {
    if (controls_passes() == 2) controls_turn_off();
}

u32 target_clock_ms(void) { return controls_passes() * kScriptClockStepMs; }

void target_hang(void) { PWR_Shutdown(); }

void target_off(void) {
    std::printf("P6\n%d %d\n255\n", LCD_WIDTH, LCD_HEIGHT);
    for (const auto &row : screen)
        for (const u16 color : row) {
            const vextu::Rgb888 c = rgb565_to_rgb888(color);
            std::putchar(c.r);
            std::putchar(c.g);
            std::putchar(c.b);
        }
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}
