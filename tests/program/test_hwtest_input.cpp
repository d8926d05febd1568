// The whole hardware test as its own process on a private X server: keys
// on any layout, the keypad, clicks and taps too quick for a pass, read
// back from the window and compared pixel by pixel with the screen the
// recording display draws for the same inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "headless_run.h"
#include "hwtest_fixture.h"

namespace {

using namespace hwtest;

TEST_F(Hwtest, StartScreenShowsSignOnCircleAndFirstPass) {
    draw_start_screen();
    // The comparison means something only if the text has ink.
    for (int row : {10, 20, 30, 40, 50, 60, 70, 80})
        EXPECT_GT(ink_in_rows(row, 8), 0) << row;
    EXPECT_TRUE(Shows("the start screen"));
}

TEST_F(Hwtest, ButtonLinesRedrawnOnlyWhenTheScanChanges) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));

    // Cover both button lines from outside; an unchanged scan leaves the
    // cover in place however many passes run.
    paint(10, 40, 287, 18, kMarker);
    fill(10, 40, 287, 18, kMarker);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the button lines still covered"));

    // The program sends only what differs from its own picture, so the
    // cover goes only when the window is exposed and repainted from it.
    XClearArea(dpy_, win_, 10, 40, 287, 18, True);
    XSync(dpy_, False);
    fill(10, 40, 287, 18, 0x0000);
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("the button lines after an exposure"));

    focus();
    key_down("1");
    draw_buttons(buttons_held({0}));
    EXPECT_TRUE(Shows("the button lines redrawn with key 1 held"));
    key_up("1");
    draw_buttons(kNoKey);
    EXPECT_TRUE(Shows("the button lines redrawn after key 1 was let go"));
}

TEST_F(Hwtest, HeldDigitKeysShowAsDigitOneInTheirPlace) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    struct Step {
        const char *key;
        bool down;
        std::string digits;
    } steps[] = {
        {"1", true, buttons_held({0})},
        {"0", true, buttons_held({0, 9})},
        {"1", false, buttons_held({9})},
        {"0", false, kNoKey},
    };
    for (const Step &s : steps) {
        s.down ? key_down(s.key) : key_up(s.key);
        draw_buttons(s.digits);
        ASSERT_TRUE(
            Shows(std::string("the buttons after key ") + s.key + (s.down ? " down" : " up")));
    }
}

TEST_F(Hwtest, TenThrottleUpsReachF005AndAnEleventhChangesNothing) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    for (int i = 0; i < 10; ++i)
        tap("q");
    LCD_PrintStringXY(10, 70, "Throttle: F005 Elevator: FFFF\n");
    ASSERT_TRUE(Shows("the throttle at step 10"));
    tap("q");
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the throttle still at step 10"));
}

TEST_F(Hwtest, TouchLinesAppearAtAClickAndStayAfterRelease) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    touch(160, 120, true);
    draw_touch("x :  128 y :  120\n", "z1:    0 z2:    0\n");
    ASSERT_TRUE(Shows("the touch lines while pressed"));

    touch(160, 120, false);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the touch lines after release"));
    // Released, the panel is not sampled: a cover over the lines stays.
    paint(10, 90, 152, 18, kMarker);
    fill(10, 90, 152, 18, kMarker);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(Shows("the touch lines covered and not redrawn"));
}

// The start-up lines tell a user the whole key map, on standard error.
TEST_F(Hwtest, StartUpPrintsTheKeyMapInAFewLines) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    const std::string out = p_.start_text();
    for (const char *what :
         {"1 ... 9, 0", "keypad", "q/a", "w/s", "e/d", "r/f", "x", "mouse", "closing the window"})
        EXPECT_NE(out.find(what), std::string::npos) << "no \"" << what << "\" in:\n" << out;
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 8) << out;
    // On standard error: standard output is the serial line's alone.
    EXPECT_EQ(p_.stdout_text(), "");
}

// A click's press and release arrive in one event check; each must show.
TEST_F(Hwtest, TwentyQuickClicksEachShowWhereTheyWere) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    for (int i = 0; i < 20; ++i) {
        const int x = 15 + i * 15, y = 120 + i * 5;
        quick_click(x, y);
        char line[40];
        std::snprintf(line, sizeof line, "x : %4d y : %4d\n", x * 256 / LCD_WIDTH, y);
        draw_touch(line, "z1:    0 z2:    0\n");
        ASSERT_TRUE(Shows("the touch lines of click " + std::to_string(i + 1)));
    }
}

// A digit tapped within one pass: the button lines, covered from outside,
// are drawn again only if the scan saw the press.
TEST_F(Hwtest, KeyTappedWithNoDelayShows) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    const struct {
        const char *key;
        int button;
    } taps[] = {{"1", 0}, {"5", 4}, {"0", 9}};
    for (const auto &t : taps) {
        // Only pixels that change go to the window: under a cover from
        // outside, the tap shows where its digit 1 and the 0 after it
        // differ, in the colours of the 0.
        const std::string held = buttons_held({t.button});
        const int cx = 10 + 9 * t.button, cy = 50;
        u16 one[8][8], zero[8][8];
        draw_buttons(held);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                one[r][c] = rec::at(cx + c, cy + r).color;
        draw_buttons(kNoKey);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                zero[r][c] = rec::at(cx + c, cy + r).color;
        paint(10, 40, 287, 18, kMarker);
        fill(10, 40, 287, 18, kMarker);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (one[r][c] != zero[r][c])
                    LCD_DrawPixelXY(unsigned(cx + c), unsigned(cy + r), zero[r][c]);
        quick_tap(code(t.key));
        EXPECT_TRUE(
            Shows(std::string("the tapped digit drawn and cleared after a tap of ") + t.key));
    }
}

// No window manager, the X focus following the pointer: the toolkit gives
// no widget the focus and hands keys over as shortcuts.
TEST_F(Hwtest, KeysWorkWithoutToolkitFocusAndEscapeKeepsItRunning) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    // The pointer comes in from outside, as a user's would.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), 1000, 760, CurrentTime);
    XSetInputFocus(dpy_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
    int rx, ry;
    ::Window child;
    XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 160, 20, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
    XSync(dpy_, False);

    key_down("2");
    draw_buttons(buttons_held({1}));
    ASSERT_TRUE(Shows("button 1 held"));
    key_up("2");
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("button 1 let go"));
    // Held while the pointer leaves: its key-up will go elsewhere.
    key_down("3");
    draw_buttons(buttons_held({2}));
    ASSERT_TRUE(Shows("button 2 held"));
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), 1000, 760, CurrentTime);
    XSync(dpy_, False);
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("button 2 let go as the pointer left"));
    key_up("3");
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
    XSync(dpy_, False);
    tap("Escape");
    tap("w");
    LCD_PrintStringXY(10, 70, kRestThrottle);
    LCD_PrintString("Rudder  : FE66 Aileron : FFFF\n");
    ASSERT_TRUE(Shows("the rudder one step up after Escape"));
    EXPECT_TRUE(running()) << child_stderr();
    tap("x");
    EXPECT_EQ(exit_status(), 0) << child_stderr();
}

TEST_F(Hwtest, KeypadDigitsPressTheirButtons) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    // Num Lock is off: the keys give KP_End ... KP_Insert, digits all the same.
    key_down("KP_1");
    key_down("KP_0");
    draw_buttons(buttons_held({0, 9}));
    ASSERT_TRUE(Shows("buttons 0 and 9 held on the keypad"));
    key_up("KP_1");
    key_up("KP_0");
    draw_buttons(kNoKey);
    EXPECT_TRUE(Shows("the keypad digits let go"));
}

// On a French keyboard the top row gives & é " ' ( - è _ ç à unshifted.
class HwtestFrench : public Hwtest {
  protected:
    void SetUp() override {
        Display *d = private_display();
        ASSERT_NE(d, nullptr) << "no X display";
        saved_ = out_path("keymap.xkm");
        ASSERT_EQ(run({"xkbcomp", "-w", "0", "-xkm", DisplayString(private_display()), saved_}), 0)
            << "cannot save the layout";
        ASSERT_EQ(run({"setxkbmap", "fr"}), 0);
        ASSERT_EQ(keysym_now(10), XStringToKeysym("ampersand")) << "setxkbmap fr did not apply";
        Hwtest::SetUp();
    }
    void TearDown() override {
        Hwtest::TearDown();
        run({"xkbcomp", "-w", "0", saved_, DisplayString(private_display())});
    }
    static int run(const std::vector<std::string> &args) {
        Spawn s;
        s.args = args;
        return harness::run(s, std::chrono::seconds(30)).code();
    }
    // Looked up on a new connection: the shared one keeps the old layout.
    static KeySym keysym_now(KeyCode k) {
        Display *d = XOpenDisplay(nullptr);
        int n = 0;
        KeySym *syms = XGetKeyboardMapping(d, k, 1, &n);
        const KeySym s = n > 0 ? syms[0] : NoSymbol;
        XFree(syms);
        XCloseDisplay(d);
        return s;
    }
    static KeyCode keycode_now(const char *name) {
        Display *d = XOpenDisplay(nullptr);
        const KeyCode k = XKeysymToKeycode(d, XStringToKeysym(name));
        XCloseDisplay(d);
        return k;
    }
    std::string saved_;
};

TEST_F(HwtestFrench, TopRowDigitsPressButtonsAndSticksFollowTheirLetters) {
    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    key_down(KeyCode(10)); // & 1
    key_down(KeyCode(19)); // à 0
    draw_buttons(buttons_held({0, 9}));
    ASSERT_TRUE(Shows("buttons 0 and 9 held by the keys & and à"));
    key_up(KeyCode(10));
    key_up(KeyCode(19));
    draw_buttons(kNoKey);
    ASSERT_TRUE(Shows("the top row let go"));

    // q and w sit elsewhere on this keyboard; they are still q and w.
    const KeyCode q = keycode_now("q"), w = keycode_now("w");
    ASSERT_NE(q, KeyCode(24)) << "q is where a US keyboard has it";
    for (KeyCode k : {q, q, w}) {
        key_down(k);
        key_up(k);
    }
    LCD_PrintStringXY(10, 70, "Throttle: FCCD Elevator: FFFF\n");
    LCD_PrintString("Rudder  : FE66 Aileron : FFFF\n");
    EXPECT_TRUE(Shows("throttle two steps, rudder one step up"));
}

// The two targets side by side: the headless program's shot after a
// script, and the window after the same inputs, show the same picture.
TEST_F(Hwtest, HeadlessShotEqualsTheWindowAfterTheSameInputs) {
    auto draw_after_inputs = [] {
        draw_start_screen();
        draw_buttons(buttons_held({0, 4}));
        LCD_PrintStringXY(10, 70, "Throttle: F005 Elevator: FFFF\n");
        draw_touch("x :   80 y :   60\n", "z1:    0 z2:    0\n");
    };
    std::string script = "# sign-on and a first pass\npasses 1\ndown 1\ndown 5\n";
    for (int i = 0; i < 10; ++i)
        script += "key q\n";
    const std::string shot = out_path("headless.png");
    std::remove(shot.c_str());
    script += "touch 100 60\nlift\npasses 1\nshot " + shot + "\noff\n";
    const Ran ran = run_headless(script, out_path("headless"));
    ASSERT_EQ(ran.status, 0) << ran.err;
    Image headless;
    headless.px = read_png(shot);
    ASSERT_EQ(headless.px.size(), size_t(LCD_WIDTH) * LCD_HEIGHT) << "no picture in " << shot;
    // What the script stands for, so that both cannot agree on nothing.
    draw_after_inputs();
    ASSERT_EQ(differences(headless, canvas_image(), kWhole, out_path("headless_")), "")
        << shot << " does not show the inputs";

    draw_start_screen();
    ASSERT_TRUE(Shows("the start screen"));
    focus();
    key_down("1");
    key_down("5");
    for (int i = 0; i < 10; ++i)
        tap("q");
    touch(100, 60, true);
    touch(100, 60, false);
    draw_after_inputs();
    EXPECT_TRUE(Shows("the headless program's shot " + shot));
}

} // namespace
