// Each display call before LCD_Init, on a display that must be started
// (headless) and on the recording display, which is there from the start
// (first_call.cpp).
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "test_folder.h"

namespace {

struct Ran {
    int code;
    std::string said; // standard output and error
};

Ran first_call(const std::string &program, const std::string &call, const std::string &folder) {
    harness::Spawn s;
    s.args = {program};
    s.env = harness::environment({"FIRST_CALL=" + call});
    s.out = folder + "/" + call + ".txt";
    s.err_with_out = true;
    const harness::Ended e = harness::run(s);
    return {e.code(), harness::file_text(s.out)};
}

// Each call, and the line the canvas logs for it.
const struct {
    const char *call, *logged;
} kCalls[] = {
    {"LCD_SetDrawArea", "SetDrawArea(1, 2, 3, 4)"},   {"LCD_DrawStart", "DrawStart()"},
    {"LCD_DrawPixel", "DrawPixel(0xF800) x 1"},       {"LCD_DrawStop", "DrawStop()"},
    {"LCD_DrawPixelXY", "DrawPixelXY(5, 6, 0x07E0)"},
};

} // namespace

TEST(BeforeInit, EachCallStopsADisplayThatMustBeStartedUnderItsName) {
    const std::string folder = test_folder();
    for (const auto &c : kCalls) {
        const Ran r = first_call(FIRST_CALL_STARTED, c.call, folder);
        EXPECT_EQ(r.code, 1) << c.call;
        EXPECT_EQ(r.said, std::string("first_call_started: ") + c.call +
                              " before LCD_Init: the display must be started with LCD_Init "
                              "first\n");
    }
}

TEST(BeforeInit, TheRecordingDisplayTakesEachCallAtOnce) {
    const std::string folder = test_folder();
    for (const auto &c : kCalls) {
        const Ran r = first_call(FIRST_CALL_RECORDING, c.call, folder);
        EXPECT_EQ(r.code, 0) << c.call << ": " << r.said;
        EXPECT_EQ(r.said, std::string(c.logged) + "\n");
    }
}
