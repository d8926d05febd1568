// A pointer dragged out of the real window, and the headless program's
// `touch` at the same positions: the same picture. build/hwtest runs on the
// window harness's private X server, driven by xdotool and read back over
// X; build/hwtest-headless runs the script the drag stands for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "headless_run.h"
#include "target/recording/recording.h"
#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait
// The window in the middle of a 1024 x 768 part of the screen, so the
// pointer can leave it on every side.
constexpr int kLeft = (1024 - LCD_WIDTH) / 2, kTop = (768 - LCD_HEIGHT) / 2;

// One hwtest on the private server for all the drags.
class DragOut : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::string(OUT_DIR) + "/drag_out";
        fs::create_directories(dir_);
        Display *d = private_display();
        ASSERT_NE(d, nullptr) << "no private X server";
        Program::Options o;
        o.path = HWTEST_PATH;
        o.dir = dir_;
        o.out_base = dir_ + "/hwtest_";
        o.wait = kWait;
        program_ = new Program;
        ASSERT_EQ(program_->start(d, o), "");
        // No window manager: the test places the window itself.
        XMoveWindow(d, program_->window(), kLeft, kTop);
        XSync(d, False);
        for (const auto until = Clock::now() + kWait; !placed(); sleep_ms(10))
            ASSERT_LT(Clock::now(), until) << "the window was not moved";
    }

    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
    }

    static bool placed() {
        Window child;
        int x = 0, y = 0;
        Display *d = program_->display();
        XTranslateCoordinates(d, program_->window(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return x == kLeft && y == kTop;
    }

    // xdotool on the private server, in screen coordinates.
    static ::testing::AssertionResult xdotool(const std::vector<std::string> &args) {
        Spawn s;
        s.args = {"xdotool"};
        s.args.insert(s.args.end(), args.begin(), args.end());
        s.err = dir_ + "/xdotool_stderr.txt";
        pid_t pid = spawn(s);
        const int status = pid > 0 ? wait_for(pid, kWait) : -1;
        if (status == -1) kill_and_reap(pid);
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "xdotool failed (is it installed?)";
        return ::testing::AssertionSuccess();
    }

    static std::string dir_;
    static Program *program_;
};

std::string DragOut::dir_;
Program *DragOut::program_ = nullptr;

struct Drag {
    const char *name;
    int x0, y0; // pressed here, in window pixels
    int x1, y1; // let go here, outside the window
};

const Drag kDrags[] = {
    {"LeftAndBelow", 100, 100, -50, 300},
    {"RightAndAbove", 200, 50, 400, -20},
    {"FarUpLeft", 160, 120, -350, -260},
    {"FarDownRight", 10, 230, 660, 500},
};

void PrintTo(const Drag &d, std::ostream *os) { *os << d.name; }

class DragOutOf : public DragOut, public ::testing::WithParamInterface<Drag> {};

// Waits until the window shows the picture in `png`. On a timeout the
// window's picture and the difference go beside it.
::testing::AssertionResult WindowShows(const Program &p, const std::string &png) {
    Image want;
    want.px = read_png(png);
    if (want.px.empty()) return ::testing::AssertionFailure() << "no picture in " << png;
    const std::string why = p.shows(want, kWhole, png + ".");
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window does not show " << png << ": " << why;
}

std::string touch(int x, int y) {
    return "touch " + std::to_string(x) + " " + std::to_string(y) + "\npasses 2\n";
}

// Pressed in the window, dragged out, let go out there: at each step the
// window shows what the script's touches give.
TEST_P(DragOutOf, TheWindowShowsWhatTheScriptGives) {
    const Drag &d = GetParam();
    const std::string dir = test_folder();
    const std::string pressed = touch(d.x0, d.y0), dragged = pressed + touch(d.x1, d.y1);
    const struct Step {
        const char *name;
        std::string script;
        std::vector<std::string> xdotool;
    } steps[] = {
        {"pressed",
         pressed,
         {"mousemove", std::to_string(kLeft + d.x0), std::to_string(kTop + d.y0), "mousedown",
          "1"}},
        {"dragged",
         dragged,
         {"mousemove", std::to_string(kLeft + d.x1), std::to_string(kTop + d.y1)}},
        {"let-go", dragged + "lift\npasses 2\n", {"mouseup", "1"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const std::string shot = dir + "/" + s.name + ".png";
        const Ran r = run_headless(s.script + "shot " + shot + "\n", dir + "/" + s.name);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(xdotool(s.xdotool));
        ASSERT_TRUE(WindowShows(*program_, shot)) << s.script;
    }
}

INSTANTIATE_TEST_SUITE_P(Drags, DragOutOf, ::testing::ValuesIn(kDrags),
                         [](const auto &p) { return std::string(p.param.name); });

// Pressed, moved and let go in one xdotool chain: the last motion and the
// release reach the window back to back (the toolkit may deliver that
// motion after the release), and the screen shows where it was let go.
const Drag kQuickDrags[] = {
    {"Inside", 40, 40, 250, 180},
    {"Back", 300, 220, 5, 10},
    {"OutRight", 100, 100, 400, 50},
};

class QuickDrag : public DragOut, public ::testing::WithParamInterface<Drag> {};

TEST_P(QuickDrag, TheScreenShowsWhereItWasLetGo) {
    const Drag &d = GetParam();
    const std::string dir = test_folder(), shot = dir + "/let-go.png";
    const std::string script = "touch " + std::to_string(d.x1) + " " + std::to_string(d.y1) +
                               "\nlift\npasses 2\nshot " + shot + "\n";
    const Ran r = run_headless(script, dir + "/let-go");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(kLeft + d.x0), std::to_string(kTop + d.y0)}));
    ASSERT_TRUE(xdotool({"mousedown", "1", "mousemove", std::to_string(kLeft + d.x1),
                         std::to_string(kTop + d.y1), "mouseup", "1"}));
    EXPECT_TRUE(WindowShows(*program_, shot)) << script;
}

INSTANTIATE_TEST_SUITE_P(Drags, QuickDrag, ::testing::ValuesIn(kQuickDrags),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
