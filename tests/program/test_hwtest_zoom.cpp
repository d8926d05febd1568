// The whole hardware test zoomed (HWTEST_SCALE) and its pictures (F12): each
// LCD pixel one block of the window, clicks read at the LCD pixel under
// them, exposures repainted, numbered pictures that never overwrite a file.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless_run.h"
#include "hwtest_fixture.h"
#include "test_folder.h"

namespace {

using namespace hwtest;

// A picture file as 320 x 240 pixels; false when it is not one.
bool read_picture(const std::string &path, Image &img) {
    img.px = read_png(path);
    return img.px.size() == size_t(LCD_WIDTH) * LCD_HEIGHT;
}

// -------------------------------------------------- zoom and screenshots

// The program with HWTEST_SCALE set to the parameter, in a folder of its own.
class Zoomed : public Hwtest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        text_ = std::to_string(GetParam());
        scale_text_ = text_.c_str();
        scale_ = GetParam();
        dir_ = test_folder();
        Hwtest::SetUp();
    }

    // Maps a window over part of ours and takes it away again.
    void cover(int x, int y, int w, int h) {
        int rx, ry;
        ::Window child, root = DefaultRootWindow(dpy_);
        XTranslateCoordinates(dpy_, win_, root, x, y, &rx, &ry, &child);
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        attrs.background_pixel = x_pixel(dpy_, rec::to_rgb(kMarker));
        ::Window c =
            XCreateWindow(dpy_, root, rx, ry, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(dpy_, c);
        XSync(dpy_, False);
        XUnmapWindow(dpy_, c);
        XDestroyWindow(dpy_, c);
        XSync(dpy_, False);
    }

    std::string text_;
};

INSTANTIATE_TEST_SUITE_P(Scales, Zoomed, ::testing::Values(1, 3));

TEST_P(Zoomed, EachLcdPixelIsOneBlockOfTheWindow) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    EXPECT_EQ(a.width, LCD_WIDTH * scale_);
    EXPECT_EQ(a.height, LCD_HEIGHT * scale_);
    draw_start_screen();
    EXPECT_TRUE(Shows("the start screen, each pixel a block"));
}

TEST_P(Zoomed, AClickReadsTheLcdPixelUnderIt) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    const int n = scale_;
    struct Click {
        int x, y;
        const char *reads;
    } const clicks[] = {
        {160 * n, 120 * n, "x :  128 y :  120\n"},
        {160 * n, 121 * n - 1, "x :  128 y :  120\n"}, // the pixel's last window row
        {160 * n, 121 * n, "x :  128 y :  121\n"},
        {n - 1, 0, "x :    0 y :    0\n"},
    };
    for (const Click &c : clicks) {
        touch(c.x, c.y, true);
        draw_touch(c.reads, "z1:    0 z2:    0\n");
        ASSERT_TRUE(Shows("the touch lines of a click at (" + std::to_string(c.x) + ", " +
                          std::to_string(c.y) + ")"));
        touch(c.x, c.y, false);
    }
}

TEST_P(Zoomed, AnExposureRepaintsThePicture) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    // Stopped, the program cannot repaint: the uncovered part is lost until
    // it goes on.
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    cover(140 * scale_, 0, 120 * scale_, LCD_HEIGHT * scale_);
    Image got;
    const Image want = canvas_image();
    const bool lost = grab(got) && !differences(got, want).empty();
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    if (!lost) GTEST_SKIP() << "this X server restores covered windows itself";
    EXPECT_TRUE(Shows("the start screen after an exposure"));
}

TEST_P(Zoomed, F12SavesWhatTheLcdShowsAndPressesNoButton) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    Image window;
    ASSERT_TRUE(grab(window));
    focus();
    tap("F12");
    ASSERT_EQ(wait_for_output(true, "hwtest-1.png\n"), "hwtest-1.png\n") << child_stderr();
    Image saved;
    ASSERT_TRUE(read_picture(dir_ + "/hwtest-1.png", saved));
    EXPECT_EQ(differences(saved, window, kWhole, out_path("saved_")), "")
        << "the picture unlike the window at scale 1";
    EXPECT_TRUE(Shows("the start screen after F12"));
}

// A folder that already holds some of the pictures.
class Screenshots : public Hwtest {
  protected:
    void SetUp() override {
        dir_ = test_folder();
        for (const char *n : {"1", "3"})
            std::ofstream(dir_ + "/hwtest-" + n + ".png") << "kept " << n;
        Hwtest::SetUp();
    }
};

TEST_F(Screenshots, NumberedPicturesNeverOverwriteAFile) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    tap("F12");
    ASSERT_EQ(wait_for_output(true, "hwtest-2.png\n"), "hwtest-2.png\n") << child_stderr();
    tap("F12");
    ASSERT_EQ(wait_for_output(true, "hwtest-4.png\n"), "hwtest-2.png\nhwtest-4.png\n");
    EXPECT_EQ(file_text(dir_ + "/hwtest-1.png"), "kept 1");
    EXPECT_EQ(file_text(dir_ + "/hwtest-3.png"), "kept 3");
    const Image want = canvas_image();
    for (const char *n : {"2", "4"}) {
        Image saved;
        ASSERT_TRUE(read_picture(dir_ + "/hwtest-" + n + ".png", saved)) << n;
        EXPECT_EQ(differences(saved, want), "") << n;
    }
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"hwtest-1.png", "hwtest-2.png", "hwtest-3.png",
                                               "hwtest-4.png"}))
        << "no file is left beside the pictures";
}

// As root no permission keeps a file out; a folder that is gone does.
TEST_F(Screenshots, F12WhereNoFileCanBeMadeSaysWhyAndTheProgramGoesOn) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    std::filesystem::remove_all(dir_);
    focus();
    const std::string why = "hwtest: cannot write hwtest-1.png: No such file or directory\n";
    tap("F12");
    EXPECT_EQ(wait_for_output(true, why), why);
    key_down("1");
    draw_buttons(buttons_held({0}));
    EXPECT_TRUE(Shows("the button lines with key 1 held, after the failed picture"));
    key_up("1");
    tap("F12");
    EXPECT_EQ(wait_for_output(true, why + why), why + why);
    EXPECT_EQ(child_stdout(), "");
}

} // namespace
