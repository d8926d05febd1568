// The ways the whole hardware test ends, as its own process: key x and the
// window manager's close request within one pass with status 0, a window
// destroyed from outside, no display, a bad zoom; and how it runs meanwhile
// (two threads, its heap told on request).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "hwtest_fixture.h"

namespace {

using namespace hwtest;

TEST_F(Hwtest, KeyXEndsTheProgramWithStatusZeroWithinOnePass) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    Recorder::Log r;
    ASSERT_NO_FATAL_FAILURE(record_until_gone(
        KeyPress, [&] { tap("x"); }, r));
    EXPECT_TRUE(RestOfOnePass(r));
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

TEST_F(Hwtest, CloseRequestTurnsThePowerOffWithStatusZero) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    auto close_request = [&] { send_close_request(dpy_, win_); };
    Recorder::Log r;
    ASSERT_NO_FATAL_FAILURE(record_until_gone(ClientMessage, close_request, r));
    EXPECT_TRUE(RestOfOnePass(r));
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

// Destroyed without being asked (xdotool windowclose), the window cannot
// come back: a message and status 1, as for a lost display.
TEST_F(Hwtest, WindowDestroyedFromOutsideEndsWithStatusOneAndSaysSo) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    Spawn s;
    s.args = {"xdotool", "windowclose", std::to_string(win_)};
    ASSERT_EQ(run(s, std::chrono::seconds(10)).code(), 0) << "xdotool windowclose";
    EXPECT_EQ(exit_status(), 1) << child_stderr();
    EXPECT_NE(child_stderr().find("window was destroyed"), std::string::npos) << child_stderr();
}

// The heap report is read where the loop waits, not by a thread of its
// own: two threads (the firmware's and the window's watcher), and an
// answer to each request even while the screen stands still (the idle
// wait wakes for it), the program running on.
TEST_F(Hwtest, RunsTwoThreadsAndTellsItsHeapWhileIdle) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    EXPECT_EQ(threads_of(pid_), 2);
    for (int ask = 0; ask < 3; ++ask) {
        SCOPED_TRACE("request " + std::to_string(ask + 1));
        EXPECT_GT(p_.heap_bytes(), 0) << child_stderr();
    }
    EXPECT_EQ(threads_of(pid_), 2);
    EXPECT_TRUE(running()) << child_stderr();
    focus();
    tap("x");
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

// Runs the program with no DISPLAY and HWTEST_SCALE as given (left out when
// null) to its end: false when it does not end by itself; its status and
// standard error.
::testing::AssertionResult run_without_display(const char *scale, int &status, std::string &err) {
    Spawn s;
    s.args = {HWTEST_PATH};
    s.env = scale ? environment({std::string("HWTEST_SCALE=") + scale}, {"DISPLAY"})
                  : environment({}, {"DISPLAY", "HWTEST_SCALE"});
    s.err = out_path("stderr.txt");
    std::string why;
    pid_t pid = spawn(s, &why);
    if (pid < 0)
        return ::testing::AssertionFailure() << "cannot start " << HWTEST_PATH << ": " << why;
    status = wait_for(pid, kWait);
    if (status == -1) {
        kill_and_reap(pid);
        return ::testing::AssertionFailure() << "hwtest without a display did not end";
    }
    err = file_text(s.err);
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << describe_status(status) << "\n" << err;
    return ::testing::AssertionSuccess();
}

// Without a display the toolkit cannot open the window: its message, and
// a failing status, not a hang or a crash.
TEST(HwtestWithoutDisplay, FailsWithTheToolkitsMessage) {
    int status = 0;
    std::string err;
    ASSERT_TRUE(run_without_display(nullptr, status, err));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(err.find("Can't open display"), std::string::npos) << err;
    EXPECT_NE(err.find("scripts/run.sh"), std::string::npos) << err;
}

// Checked before the window opens: the message even with no display to open.
TEST(HwtestWithoutDisplay, ScaleOtherThanOneToEightEndsWithStatusTwo) {
    for (const char *bad : {"0", "9", "2x", "-1", " 2", "10", "3 "}) {
        SCOPED_TRACE(std::string("HWTEST_SCALE='") + bad + "'");
        int status = 0;
        std::string err;
        ASSERT_TRUE(run_without_display(bad, status, err));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(err, std::string("hwtest: HWTEST_SCALE must be an integer from 1 to 8, got '") +
                           bad + "'\n");
    }
}
} // namespace
