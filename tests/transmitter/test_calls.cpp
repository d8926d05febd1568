// The firmware's calls as a watching thread sees them: a stream's pixels
// reach the display inside a call while a thread watches, so that the
// thread never takes the transmitter in the middle of one. The test is its
// own display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "target.h"
#include "target/transmitter/calls.h"
#include "target/transmitter/display.h"

namespace {

// What the display saw at each pixel: the calls the firmware was inside.
std::vector<unsigned> depth_at_pixel;

void pixel(unsigned, unsigned, unsigned) {
    depth_at_pixel.push_back(calls::depth.load(std::memory_order_relaxed));
}

} // namespace

const char *target_name(void) { return "test_calls"; }
void target_start(void) {}
const TargetSink target_sink = {pixel};
void target_pass(void) {}
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

TEST(WatchedCalls, StreamedPixelIsInsideACallWhileAThreadWatches) {
    LCD_Init();
    calls::watched = true;
    depth_at_pixel.clear();
    LCD_SetDrawArea(0, 0, 1, 0);
    LCD_DrawStart();
    LCD_DrawPixel(0xFFFF);
    LCD_DrawPixel(0x0000);
    LCD_DrawStop();
    calls::watched = false;
    EXPECT_EQ(depth_at_pixel, (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(std::string(calls::last.load()), "LCD_DrawStop");
    EXPECT_EQ(calls::depth.load(), 0u) << "a call was left counted in";
}
