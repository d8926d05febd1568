// The window gets only the pixels that change. After every kind of redraw
// it must still show exactly what the recording display draws for the same
// calls (read back over X), and redrawing an unchanged screen must send the
// X server nothing at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "hwtest_screen.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"
#include "target/recording/recording.h"
#include "tee_display.h"

// X last: its macros (None, Bool, Status) would break the test headers.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "window_harness.h"

namespace {

using namespace harness;

using Clock = std::chrono::steady_clock;

Display *outside; // a connection of our own, as another program would have
::Window xid;

bool mapped() {
    XWindowAttributes a;
    return XGetWindowAttributes(fl_display, xid, &a) && a.map_state == IsViewable;
}

// Lets the toolkit take in what the server sent (mapping, exposures) until
// nothing more comes, and the server carry out what the toolkit sent.
void settle() {
    const auto end = Clock::now() + std::chrono::seconds(5);
    do {
        XSync(outside, False);
        XSync(fl_display, False);
        Fl::check();
    } while (Clock::now() < end && (!mapped() || Fl::ready() || Fl::damage()));
    Fl::flush();
    XSync(fl_display, False);
}

// The whole window against the recording canvas: "" when they agree, else
// how they differ, the pictures saved beside the test.
std::string window_vs_canvas() {
    settle();
    Image got;
    if (!grab_window(outside, xid, got)) return "the window could not be read";
    return differences(got, canvas_image(), kWhole, std::string(OUT_DIR) + "/window_changes_");
}

void stream_pixel(unsigned x, unsigned y, unsigned color) {
    LCD_SetDrawArea(x, y, x, y);
    LCD_DrawStart();
    LCD_DrawPixel(color);
    LCD_DrawStop();
}

// The colours the display calls are specified with, high bits beyond 16
// included.
const unsigned kExampleColours[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000,     0x0001,
                                    0x0020, 0x0800, 0x39E7, 0x8410, 0xFFFFFFFF, 0x10000};

class WindowChanges : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(private_display(), nullptr) << "no private X server";
        LCD_Init();
        xid = fl_xid(Fl::first_window());
        outside = XOpenDisplay(nullptr);
        XSetErrorHandler(count_x_errors);
    }
};

// One run of steps in order, as the program draws: the first step comes
// straight after the window opens, before it has surely been repainted.
TEST_F(WindowChanges, WindowShowsWhatTheRecordingDisplayDrawsAfterEachRedraw) {
    ASSERT_NE(outside, nullptr);
    struct Step {
        const char *what;
        std::function<void()> draw;
    } const steps[] = {
        {"the sign-on", draw_sign_on},
        {"the first loop pass", [] { draw_pass_lines(kNoKey); }},
        {"a clear to blue", [] { LCD_Clear(0x001F); }},
        {"a clear back to black", [] { LCD_Clear(0x0000); }},
        {"the sign-on again", [] { draw_pass(kNoKey); }},
        {"an exposure over paint from outside",
         [] {
             paint_window(outside, xid, 0, 0, LCD_WIDTH, LCD_HEIGHT, 0x07E0);
             paint_window(outside, xid, 150, 150, 100, 60, 0xFFFF);
             XClearArea(outside, xid, 0, 0, 0, 0, True);
             XSync(outside, False);
         }},
        {"every example colour, streamed and by LCD_DrawPixelXY, on grey",
         [] {
             fill(0, 120, 320, 8, 0x8410);
             unsigned x = 2;
             for (unsigned c : kExampleColours) {
                 stream_pixel(x, 122, c);
                 LCD_DrawPixelXY(x, 125, c);
                 x += 3;
             }
         }},
        {"black over white, white over black",
         [] {
             fill(20, 140, 6, 3, 0xFFFF);
             fill(30, 140, 6, 3, 0x0000);
             stream_pixel(21, 141, 0x0000);
             LCD_DrawPixelXY(23, 141, 0x0000);
             stream_pixel(31, 141, 0xFFFF);
             LCD_DrawPixelXY(33, 141, 0xFFFF);
         }},
        {"the same pixels back",
         [] {
             stream_pixel(21, 141, 0xFFFF);
             LCD_DrawPixelXY(23, 141, 0xFFFF);
             stream_pixel(31, 141, 0x0000);
             LCD_DrawPixelXY(33, 141, 0x0000);
         }},
        {"off-screen points over the whole picture",
         [] {
             for (unsigned p : {320u, 400u, 65536u + 5, 0xFFFFFFF6u})
                 for (unsigned c : {0xFFFFu, 0x0000u, 0xF800u}) {
                     LCD_DrawPixelXY(p, 10, c);
                     LCD_DrawPixelXY(10, p, c);
                     LCD_DrawPixelXY(p, p, c);
                 }
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.draw();
        ASSERT_EQ(rec::protocol_errors(), "");
        EXPECT_EQ(window_vs_canvas(), "");
    }
}

TEST_F(WindowChanges, RedrawingAnUnchangedScreenSendsNoRequest) {
    rec::reset();
    LCD_Clear(0x0000);
    settle();
    unsigned long before = NextRequest(fl_display);
    LCD_Clear(0x0000);
    EXPECT_EQ(NextRequest(fl_display) - before, 0u) << "requests for a clear to the same colour";

    draw_pass(kNoKey);
    settle();
    before = NextRequest(fl_display);
    // The program's start-up drawing after the clear, and three passes.
    LCD_DrawCircle(200, 200, 40, 0xF800);
    LCD_PrintStringXY(10, 10, "BootLoader   : Vextu Emu\n");
    LCD_PrintString("SPI Flash    : 12345678\n");
    LCD_PrintString("CYRF Mfg Data: AABBCCDDEEFF\n");
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(PWR_CheckPowerSwitch(), 0);
        draw_pass_lines(kNoKey);
    }
    EXPECT_EQ(NextRequest(fl_display) - before, 0u) << "requests for an unchanged screen";

    // The count does see drawing: one changed pixel goes out.
    LCD_DrawPixelXY(0, 0, 0xFFFF);
    EXPECT_GT(NextRequest(fl_display) - before, 0u) << "a changed pixel was not sent";
    LCD_DrawPixelXY(0, 0, 0x0000);
    EXPECT_EQ(window_vs_canvas(), "");
}

} // namespace
