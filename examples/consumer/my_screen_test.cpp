#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/qvga/lcd_gfx.h"
#include "target/recording/recording.h"

TEST(MyScreen, RedBoxInAWhiteFrame) {
    rec::reset();
    LCD_DrawRect(0, 0, 5, 4, 0xFFFF);
    LCD_FillRect(1, 1, 3, 2, 0xF800);
    const std::vector<std::string> want = {
        "#####",
        "#rrr#",
        "#rrr#",
        "#####",
    };
    // Empty when the canvas matches; else the wanted and the got picture side by side.
    std::string diff = rec::compare(0, 0, want, {{'r', 0xF800}});
    EXPECT_TRUE(diff.empty()) << diff;
    EXPECT_EQ(rec::protocol_errors(), "");
}
