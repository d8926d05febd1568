// Text on the real window matches text on the recording display.
//
// The screen library's display calls are wrapped at link time
// (-Wl,--wrap on each display call): each one goes to the emulated window and to the
// recording canvas alike, so one print draws the same line twice. The
// window is then read back through X and compared pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/qvga/lcd_string.h"
#include "target/recording/recording.h"
#include "tee_display.h"

// X last: its macros (None, Bool, Status) would break the test headers.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "window_harness.h"

using namespace harness;

TEST(TextWindow, PrintedLineReadsBackAsOnTheRecordingDisplay) {
    ASSERT_NE(private_display(), nullptr) << "no private X server";
    LCD_Init();
    rec::reset();
    LCD_Clear(0x0000);
    LCD_PrintStringXY(10, 100, "Vextu 0123 Hello, world!");
    LCD_SetFont(1);
    LCD_PrintStringXY(10, 112, "5x8: gjpqy @#$%");
    LCD_SetFont(4);
    ASSERT_EQ(rec::protocol_errors(), "");

    // Let the window be mapped, exposed and its last plots reach the server.
    for (int i = 0; i < 20; ++i)
        Fl::check();
    Fl::flush();
    XSync(fl_display, False);

    Fl_Window *win = Fl::first_window();
    ASSERT_NE(win, nullptr);
    Window xid = fl_xid(win);
    XWindowAttributes attr;
    ASSERT_TRUE(XGetWindowAttributes(fl_display, xid, &attr));
    ASSERT_EQ(attr.map_state, IsViewable);

    Image shot;
    ASSERT_TRUE(grab_window(fl_display, xid, shot));
    EXPECT_EQ(
        differences(shot, canvas_image(), {0, 96, 320, 28}, std::string(OUT_DIR) + "/text_window_"),
        "");
    // The line really is there: some ink in the first cell of the first line.
    int ink = 0;
    for (int y = 100; y < 108; ++y)
        for (int x = 10; x < 18; ++x)
            ink += rec::at(x, y).color == 0xFFFF;
    EXPECT_GT(ink, 0);
}
