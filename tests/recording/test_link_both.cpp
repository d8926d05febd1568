// Linking the recording canvas and the window in either order gives a
// program whose display is the window (link_both.cpp).
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "test_folder.h"

TEST(LinkBoth, EitherOrderGivesTheWindowAsTheDisplay) {
    const std::string folder = test_folder();
    for (const std::string path : {LINK_CANVAS_FIRST, LINK_WINDOW_FIRST}) {
        const std::string name = path.substr(path.rfind('/') + 1);
        harness::Spawn s;
        s.args = {path};
        s.out = folder + "/" + name + ".txt";
        s.err_with_out = true;
        const harness::Ended e = harness::run(s);
        EXPECT_EQ(e.code(), 1) << name << ": " << e.describe();
        EXPECT_EQ(harness::file_text(s.out),
                  name + ": LCD_DrawPixelXY before LCD_Init: the display must be started with "
                         "LCD_Init first\n");
    }
}
