// The display calls on the real window: what they draw is read back from the
// X server, pixel by pixel, over a connection of our own. Keys come from
// XTest. All tests share the one window LCD_Init opens.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "target.h"
#include "target/transmitter/controls.h"
#include "window_harness.h"

namespace {

using namespace harness;

using Clock = std::chrono::steady_clock;

Display *dpy; // ours, not the toolkit's
::Window xid; // the emulator's window
Fl_Window *win;

// Runs `step` and tests `done` until it holds or `seconds` have passed.
bool eventually(const std::function<bool()> &done, const std::function<void()> &step,
                double seconds = 3.0) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        step();
        if (done()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void pump() { Fl::check(); }

class WindowEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_NE(private_display(), nullptr) << "no private X server";
        LCD_Init();
        win = Fl::first_window();
        ASSERT_NE(win, nullptr);
        xid = fl_xid(win);
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        ASSERT_TRUE(eventually(
            [] {
                XWindowAttributes a;
                return XGetWindowAttributes(dpy, xid, &a) && a.map_state == IsViewable;
            },
            pump))
            << "the window was never mapped";
        XSetInputFocus(dpy, xid, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
        ASSERT_TRUE(eventually([] { return Fl::focus() == win; }, pump))
            << "the window never got the keyboard focus";
    }
    void TearDown() override { XCloseDisplay(dpy); }
};

const auto *env = ::testing::AddGlobalTestEnvironment(new WindowEnv);

struct Rgb8 {
    int r, g, b;
    bool operator==(const Rgb8 &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Rgb8 &c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The window's pixels as the X server has them, row by row, once the
// toolkit's own requests have all been carried out.
std::vector<Rgb8> read_back(int x, int y, int w, int h) {
    XSync(fl_display, False);
    std::vector<Rgb8> px;
    for (const rec::Rgb &c : read_window(dpy, xid, x, y, w, h))
        px.push_back({c.r, c.g, c.b});
    return px;
}

// Colours for pictures, as drawn and as the window must show them.
struct Ink {
    char letter;
    unsigned color;
    Rgb8 shows;
};
const Ink kInks[] = {
    {'.', 0x0000, {0, 0, 0}},     {'#', 0xFFFF, {248, 252, 248}}, {'-', 0x8410, {128, 128, 128}},
    {'r', 0xF800, {248, 0, 0}},   {'g', 0x07E0, {0, 252, 0}},     {'b', 0x001F, {0, 0, 248}},
    {'c', 0x07FF, {0, 252, 248}}, {'m', 0xF81F, {248, 0, 248}},   {'y', 0xFFE0, {248, 252, 0}},
};

unsigned ink(char letter) {
    for (const Ink &i : kInks)
        if (i.letter == letter) return i.color;
    ADD_FAILURE() << "no ink " << letter;
    return 0;
}

std::vector<std::string> shown(int x, int y, int w, int h) {
    std::vector<Rgb8> px = read_back(x, y, w, h);
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '?'));
    if (px.size() != size_t(w * h)) return rows;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            for (const Ink &k : kInks)
                if (px[size_t(j * w + i)] == k.shows) rows[size_t(j)][size_t(i)] = k.letter;
    return rows;
}

std::string side_by_side(const std::vector<std::string> &want,
                         const std::vector<std::string> &got) {
    std::string s = "want | got\n";
    for (size_t j = 0; j < want.size(); ++j)
        s += want[j] + " | " + got[j] + "\n";
    return s;
}

// The window shows `want` with its top-left corner at (x, y). Allows the
// server a moment; `step` runs between reads (event processing, say).
::testing::AssertionResult Shows(
    int x, int y, const std::vector<std::string> &want, const std::function<void()> &step = [] {},
    double seconds = 0.5) {
    int w = int(want[0].size()), h = int(want.size());
    std::vector<std::string> got;
    if (eventually([&] { return (got = shown(x, y, w, h)) == want; }, step, seconds))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ")\n"
                                         << side_by_side(want, got);
}

// One draw window and its pixels, letter by letter.
void stream(unsigned x0, unsigned y0, unsigned x1, unsigned y1, const std::string &letters) {
    LCD_SetDrawArea(x0, y0, x1, y1);
    LCD_DrawStart();
    for (char l : letters)
        LCD_DrawPixel(ink(l));
    LCD_DrawStop();
}

void fill(int x, int y, int w, int h, char letter) {
    stream(unsigned(x), unsigned(y), unsigned(x + w - 1), unsigned(y + h - 1),
           std::string(size_t(w * h), letter));
}

std::vector<std::string> block(int w, int h, char letter) {
    return std::vector<std::string>(size_t(h), std::string(size_t(w), letter));
}

TEST(Lcd, ColoursShowAsTheirChannels) {
    struct Case {
        unsigned color;
        Rgb8 shows;
    } const cases[] = {
        {0xFFFF, {248, 252, 248}},   {0xF800, {248, 0, 0}},  {0x07E0, {0, 252, 0}},
        {0x001F, {0, 0, 248}},       {0x0001, {0, 0, 8}},    {0x0020, {0, 4, 0}},
        {0x0800, {8, 0, 0}},         {0x39E7, {56, 60, 56}}, {0xFFFFFFFF, {248, 252, 248}},
        {0x1234F81F, {248, 0, 248}}, {0x10000, {0, 0, 0}},   {0x0000, {0, 0, 0}},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    // Row 4 by LCD_DrawPixelXY, row 6 streamed, on grey.
    fill(18, 3, 2 * n + 4, 5, '-');
    for (int i = 0; i < n; ++i) {
        LCD_DrawPixelXY(unsigned(20 + 2 * i), 4, cases[i].color);
        unsigned x = unsigned(20 + 2 * i);
        LCD_SetDrawArea(x, 6, x, 6);
        LCD_DrawStart();
        LCD_DrawPixel(cases[i].color);
        LCD_DrawStop();
    }
    std::vector<Rgb8> xy = read_back(20, 4, 2 * n, 1), streamed = read_back(20, 6, 2 * n, 1);
    ASSERT_EQ(xy.size(), size_t(2 * n));
    ASSERT_EQ(streamed.size(), size_t(2 * n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(xy[size_t(2 * i)], cases[i].shows)
            << std::hex << "LCD_DrawPixelXY 0x" << cases[i].color;
        EXPECT_EQ(streamed[size_t(2 * i)], cases[i].shows)
            << std::hex << "LCD_DrawPixel 0x" << cases[i].color;
    }
}

TEST(Lcd, StreamFollowsTheDrawWindow) {
    struct Case {
        const char *what;
        unsigned x0, y0, x1, y1;
        const char *pixels;
        int left, top; // picture corner
        std::vector<std::string> picture;
    };
    // clang-format off
    const Case cases[] = {
        {"rows wrap to the left column and go on below the window",
         10, 20, 12, 21, "rgbcmy#", 8, 18,
         {"-------",
          "-------",
          "--rgb--",
          "--cmy--",
          "--#----",
          "-------"}},
        {"xend below xstart: one pixel per row, going down",
         30, 20, 25, 20, "rgbc", 28, 19,
         {"-----",
          "--r--",
          "--g--",
          "--b--",
          "--c--",
          "-----"}},
        {"arguments cut to 16 bits",
         65536 + 40, 65536 + 20, 65536 + 42, 0xFFFF0000u + 21, "rgbcmy#", 38, 18,
         {"-------",
          "-------",
          "--rgb--",
          "--cmy--",
          "--#----",
          "-------"}},
        {"xend 65535: past column 65535 the row goes on at column 0",
         65534, 30, 65535, 30, "rgbc", 0, 29,
         {"----",
          "bc--",
          "----"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int w = int(c.picture[0].size()), h = int(c.picture.size());
        fill(c.left, c.top, w, h, '-');
        ASSERT_TRUE(Shows(c.left, c.top, block(w, h, '-')));
        stream(c.x0, c.y0, c.x1, c.y1, c.pixels);
        EXPECT_TRUE(Shows(c.left, c.top, c.picture));
    }
}

TEST(Lcd, PixelXYOffTheScreenShowsNothingAndLeavesTheCursor) {
    // Full rows around y 10 and the corner: a point that wrapped into the
    // screen, or into the repaint copy, would show there.
    fill(0, 8, 320, 5, '-');
    fill(0, 0, 4, 4, '-');
    fill(49, 39, 5, 5, '-');
    LCD_SetDrawArea(50, 40, 52, 41);
    LCD_DrawStart();
    LCD_DrawPixel(ink('r'));
    LCD_DrawPixel(ink('g'));
    struct {
        unsigned x, y;
    } const off[] = {{400, 10},         {0xFFFFFFF6u, 10},         {320, 10},    {10, 240},
                     {65536 + 5, 10},   {5, 65536 + 10},           {0x10000, 0}, {0, 0x10000},
                     {0x7FFF0002u, 10}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto &p : off)
        LCD_DrawPixelXY(p.x, p.y, ink('m'));
    for (char l : std::string("bcy#"))
        LCD_DrawPixel(ink(l));
    LCD_DrawStop();
    for (const char *when : {"as drawn", "after a repaint"}) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(Shows(0, 8, block(320, 5, '-')));
        EXPECT_TRUE(Shows(0, 0, block(4, 4, '-')));
        EXPECT_TRUE(Shows(49, 39, {"-----", "-rgb-", "-cy#-", "-----", "-----"}));
        win->redraw();
        Fl::flush();
    }
}

// Whether the toolkit's connection has an event waiting, without taking it.
bool event_waiting(int ms) {
    if (XEventsQueued(fl_display, QueuedAlready) > 0) return true;
    pollfd p = {ConnectionNumber(fl_display), POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

void fake_key(KeySym k, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), down ? True : False, CurrentTime);
    XSync(dpy, False);
}

void draw_stop() { LCD_DrawStop(); }

TEST(Lcd, KeyDuringAStreamTakesEffectAtItsStop) {
    ASSERT_EQ(ScanButtons(), 0xFFFFFFFFu);
    LCD_SetDrawArea(0, 120, 319, 139);
    LCD_DrawStart();
    fake_key(XK_3, true);
    ASSERT_TRUE(event_waiting(2000)) << "the key event never reached the toolkit";
    for (int i = 0; i < 320 * 20; ++i)
        LCD_DrawPixel(ink(i % 2 ? 'b' : 'y'));
    EXPECT_EQ(ScanButtons(), 0xFFFFFFFFu) << "the stream processed the key before its stop";
    LCD_DrawStop();
    EXPECT_EQ(ScanButtons(), 0xFFFFFFFBu) << "the stop did not process the key";

    fake_key(XK_3, false);
    EXPECT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFFFu; }, draw_stop));
}

// A pass ends at a read of the power switch and at a device call made
// again; the end of a pass that drew nothing lets events in, so that a
// program waiting in its own loop gets them. An event taken in reaches the
// controls at the pass end: at once when the call is one, else at the next.
// The buttons are read once a pass here, so reading them ends no pass.
TEST(Lcd, OnlyStartStopPixelXYAndAnIdlePassEndProcessEvents) {
    struct Call {
        const char *name;
        bool drew_before; // the pass drew before the key came
        void (*call)();
        bool processes;
    } const calls[] = {
        {"LCD_SetDrawArea", false, [] { LCD_SetDrawArea(0, 150, 9, 150); }, false},
        {"LCD_DrawPixel", false, [] { LCD_DrawPixel(0xFFFF); }, false},
        {"LCD_DrawStart", false, LCD_DrawStart, true},
        {"LCD_DrawStop", false, LCD_DrawStop, true},
        {"LCD_DrawPixelXY", false, [] { LCD_DrawPixelXY(5, 151, 0xF800); }, true},
        // Events wait for the next display call.
        {"PWR_CheckPowerSwitch after a pass that drew", true, [] { PWR_CheckPowerSwitch(); },
         false},
        {"PWR_CheckPowerSwitch after a pass that drew nothing", false,
         [] { PWR_CheckPowerSwitch(); }, true},
        {"a stick read twice in a pass that drew", true,
         [] {
             ReadThrottle();
             ReadThrottle();
         },
         false},
        {"a stick read twice in a pass that drew nothing", false,
         [] {
             ReadThrottle();
             ReadThrottle();
         },
         true},
        {"the clock read twice in a pass that drew nothing", false,
         [] {
             CLOCK_ReadMs();
             CLOCK_ReadMs();
         },
         true},
        {"each device read once", false,
         [] {
             PWR_ReadVoltage();
             ReadThrottle();
             ReadRudder();
             ReadElevator();
             ReadAileron();
             SPITouch_IRQ();
             SPITouch_GetCoords();
             CLOCK_ReadMs();
         },
         false},
    };
    LCD_SetDrawArea(0, 150, 9, 150);
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ScanButtons(), 0xFFFFFFFFu);
        PWR_CheckPowerSwitch(); // a new pass, with no device read in it yet
        if (c.drew_before) LCD_DrawStop();
        fake_key(XK_3, true);
        ASSERT_TRUE(event_waiting(2000)) << "the key event never reached the toolkit";
        const u32 passes = controls_passes();
        c.call();
        EXPECT_EQ(event_waiting(0), !c.processes) << "the key event taken in, or left waiting";
        const bool pass_end = controls_passes() != passes;
        EXPECT_EQ(ScanButtons(), c.processes && pass_end ? 0xFFFFFFFBu : 0xFFFFFFFFu)
            << (pass_end ? "the call ended the pass" : "the key waits for the pass end");
        PWR_CheckPowerSwitch();
        EXPECT_EQ(ScanButtons(), 0xFFFFFFFBu) << "the pass end after the call";
        fake_key(XK_3, false);
        ASSERT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFFFu; }, draw_stop));
    }
}

TEST(Lcd, FocusLossReleasesHeldKeys) {
    fake_key(XK_5, true);
    ASSERT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFEFu; }, draw_stop));
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSync(dpy, False);
    EXPECT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFFFu; }, draw_stop))
        << "buttons still held after the focus left";
    fake_key(XK_5, false); // goes nowhere

    XSetInputFocus(dpy, xid, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(eventually([] { return Fl::focus() == win; }, pump));
    fake_key(XK_6, true);
    EXPECT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFDFu; }, draw_stop));
    fake_key(XK_6, false);
    EXPECT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFFFu; }, draw_stop));
}

// A window of another program over a 20 x 20 part of ours, then gone.
void cover_and_uncover(int x, int y) {
    int rx, ry;
    ::Window child;
    ::Window root = DefaultRootWindow(dpy);
    XTranslateCoordinates(dpy, xid, root, 0, 0, &rx, &ry, &child);
    XSetWindowAttributes attrs;
    attrs.override_redirect = True;
    attrs.background_pixel = 0x00FF00FF; // not one of the inks
    ::Window cover =
        XCreateWindow(dpy, root, rx + x, ry + y, 20, 20, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    XUnmapWindow(dpy, cover);
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
}

TEST(Lcd, PictureSurvivesBeingCoveredAndUncovered) {
    const std::vector<std::string> picture = {
        "rrrrggggbbbb####", "rrrrggggbbbb####", "..........------", "..........------",
        "cmyrgb#.-cmyrgb#", "cmyrgb#.-cmyrgb#", "################", "m..............m",
    };
    const int px = 100, py = 100, pw = int(picture[0].size()), ph = int(picture.size());
    for (int j = 0; j < ph; ++j)
        stream(px, unsigned(py + j), px + pw - 1, unsigned(py + j), picture[size_t(j)]);
    ASSERT_TRUE(Shows(px, py, picture));

    // Cover the left part of the picture and some of the window around it.
    cover_and_uncover(90, 95);

    // Until the toolkit handles the exposure, the uncovered part is not the
    // picture, unless the server keeps covered pixels by itself.
    if (shown(px, py, pw, ph) == picture)
        GTEST_SKIP() << "this X server restores covered windows itself";
    EXPECT_TRUE(Shows(px, py, picture, pump, 3.0)) << "the picture was lost";

    // The toolkit repainted only the uncovered part; points anywhere must
    // still land in the window in their colour.
    fill(200, 200, 5, 3, '-');
    fill(8, 198, 5, 5, '-');
    stream(201, 201, 203, 201, "rgb");
    LCD_DrawPixelXY(10, 200, ink('c'));
    LCD_DrawPixelXY(11, 200, ink('m'));
    EXPECT_TRUE(Shows(200, 200, {"-----", "-rgb-", "-----"}));
    EXPECT_TRUE(Shows(8, 198, {"-----", "-----", "--cm-", "-----", "-----"}));
}

// A program that only reads its inputs, drawing nothing, repaints at its
// power checks.
TEST(Lcd, IdleProgramRepaintsAtItsPowerCheck) {
    const std::vector<std::string> picture = {"rgbrgb", "cmycmy", "#.#.#."};
    const int px = 40, py = 180;
    for (int j = 0; j < 3; ++j)
        stream(px, unsigned(py + j), px + 5, unsigned(py + j), picture[size_t(j)]);
    ASSERT_TRUE(Shows(px, py, picture));
    PWR_CheckPowerSwitch(); // the pass that drew
    cover_and_uncover(px - 5, py - 5);
    if (shown(px, py, 6, 3) == picture)
        GTEST_SKIP() << "this X server restores covered windows itself";
    EXPECT_TRUE(Shows(
        px, py, picture, [] { PWR_CheckPowerSwitch(); }, 3.0))
        << "the picture was lost";
}

TEST(Lcd, WindowIs320By240WithATitle) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &a));
    EXPECT_EQ(a.width, LCD_WIDTH);
    EXPECT_EQ(a.height, LCD_HEIGHT);
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(dpy, xid, &name));
    EXPECT_STRNE(name, "");
    XFree(name);
}

// Last: the power switch cannot be turned back on.
TEST(Lcd, CloseRequestTurnsThePowerOff) {
    // The toolkit closes a window on Escape when the window leaves the key
    // unused; here only a close request may turn the power off.
    fake_key(XK_Escape, true);
    fake_key(XK_Escape, false);
    fake_key(XK_7, true); // events come in order: once 7 is seen, Escape was
    ASSERT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFBFu; }, draw_stop));
    fake_key(XK_7, false);
    ASSERT_TRUE(eventually([] { return ScanButtons() == 0xFFFFFFFFu; }, draw_stop));
    ASSERT_EQ(PWR_CheckPowerSwitch(), 0) << "Escape turned the power off";

    send_close_request(dpy, xid);
    EXPECT_TRUE(
        eventually([] { return PWR_CheckPowerSwitch() == 1; }, [] { LCD_DrawPixelXY(0, 0, 0); }));
}

} // namespace
