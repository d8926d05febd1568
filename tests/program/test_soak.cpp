// The whole program for a long while on a virtual display of its own: a
// seeded stream of random keys, key-repeat bursts, clicks and drags that
// leave the window goes in through XTest while the test watches.
//
//  - It keeps redrawing: a patch painted over the screen from outside is
//    painted back, again and again.
//  - At checkpoints and at the end the window shows exactly the screen the
//    inputs imply: no button held, the stick readings of a model of the
//    keys, the last touch. The expected screen is drawn by the screen
//    library on the recording display.
//  - The heap it holds does not grow between an early and a late sample,
//    with the locale set or not.
//  - Key x still ends it, with status 0.
// And when its X server goes away under it, it ends on its own with a
// message and a failing status.
//
// SOAK_SECONDS sets the length (default 75, 30 in sanitizer builds);
// SOAK_SEED repeats a run's inputs. Each run starts its own Xvfb.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hwtest_screen.h"
#include "stick_steps.h"
#include "target.h"
#include "target/recording/recording.h"
#include "window_harness.h"

namespace {

using namespace harness;
using std::chrono::milliseconds;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait
// The window is moved to the middle of a 1024 x 768 screen, so the pointer
// can leave it on every side.
constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kLeft = (kScreenW - LCD_WIDTH) / 2, kTop = (kScreenH - LCD_HEIGHT) / 2;
// Autorepeat of the virtual keyboard: a held key repeats every 20 ms
// after 200 ms.
constexpr int kRepeatDelay = 200, kRepeatInterval = 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
constexpr int kDefaultSeconds = 30;
#else
constexpr bool kSanitized = false;
constexpr int kDefaultSeconds = 75;
#endif
// Heap growth allowed between the early and the late sample.
constexpr long kHeapSlack = 64 * 1024;

int env_number(const char *name, long fallback) {
    const char *v = std::getenv(name);
    return v && *v ? int(std::strtol(v, nullptr, 10)) : int(fallback);
}

std::string out_path(const std::string &what) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(OUT_DIR) + "/soak_" + (info ? info->name() : "run") + "_" + what;
}

// The soak's own server: the screen above, the keyboard's autorepeat as set.
PrivateDisplay::Options soak_display() {
    PrivateDisplay::Options o;
    o.width = kScreenW;
    o.height = kScreenH;
    o.extra = {"-ardelay", std::to_string(kRepeatDelay), "-arinterval",
               std::to_string(kRepeatInterval)};
    o.log = out_path("xvfb.txt");
    return o;
}

// ------------------------------------------------------------ the screens

// What the inputs so far imply for the screen.
struct Model {
    int step[4] = {}; // throttle, rudder, elevator, aileron
    bool touched = false;
    int touch_x = 0, touch_y = 0; // pointer at the last press or drag, window coordinates

    void key_down(int key) {
        for (int s = 0; s < 4; ++s)
            step[s] = stick_step_after(s, step[s], key);
    }
    static unsigned reading(int s) { return kStickReading[s]; }
};

// The screen the program shows once the inputs have been taken and no key
// or mouse button is held: what its loop last printed on each line.
void draw_expected(const Model &m) {
    draw_sign_on();
    LCD_PrintStringXY(10, 40, "Buttons:\n");
    LCD_PrintString(kNoKey.c_str());
    LCD_PrintStringXY(10, 60, "Voltage:  5.500\n");
    char line[80];
    std::snprintf(line, sizeof line, "Throttle: %04X Elevator: %04X\n", Model::reading(m.step[0]),
                  Model::reading(m.step[2]));
    LCD_PrintString(line);
    std::snprintf(line, sizeof line, "Rudder  : %04X Aileron : %04X\n", Model::reading(m.step[1]),
                  Model::reading(m.step[3]));
    LCD_PrintString(line);
    if (m.touched) {
        // The panel's sample of the pointer, each coordinate cut to 16 bits.
        const unsigned x = uint16_t(m.touch_x) * 256u / 320u & 0xFF, y = uint16_t(m.touch_y) & 0xFF;
        std::snprintf(line, sizeof line, "x : %4u y : %4u\n", x, y);
        LCD_PrintString(line);
        LCD_PrintString("z1:    0 z2:    0\n");
    }
}

constexpr Area kStickLines = {10, 70, 29 * 9, 18};
constexpr Area kTouchLines = {10, 90, 17 * 9, 18};

// ------------------------------------------------------------ the program

// build/hwtest on a display of its own, in the middle of the screen with
// the keyboard for good, driven and read back through the window harness.
class Program : public harness::Program {
  public:
    ~Program() {
        stop();
        harness::Program::disconnect();
        if (dpy_) XCloseDisplay(dpy_);
    }

    // With `c_locale`, no locale setting reaches the program, as on a fresh
    // login of a stock Debian image.
    ::testing::AssertionResult start(const std::string &display, bool c_locale = false) {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) return ::testing::AssertionFailure() << "cannot open " << display;
        XSetErrorHandler(count_x_errors);
        Options o;
        o.path = HWTEST_PATH;
        o.out_base = out_path("hwtest_");
        o.wait = kWait;
        if (c_locale)
            for (char **e = environ; *e; ++e)
                if (std::strncmp(*e, "LANG", 4) == 0 || std::strncmp(*e, "LC_", 3) == 0)
                    o.unset.push_back(std::string(*e).substr(0, std::string(*e).find('=')));
        if (kSanitized) {
            // The sanitizer's quarantine holds every freed block back, which
            // would swell the resident peak with Xlib's passing allocations.
            // The program itself frees nothing after start-up, so nothing is
            // lost.
            const char *asan = std::getenv("ASAN_OPTIONS");
            o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                            ":quarantine_size_mb=0");
        }
        const std::string why = harness::Program::start(dpy_, o);
        if (!why.empty()) return ::testing::AssertionFailure() << why;
        // No window manager: move it to the middle ourselves, and give it
        // the keyboard for good.
        XMoveWindow(dpy_, window(), kLeft, kTop);
        XSync(dpy_, False);
        const auto until = Clock::now() + kWait;
        while (origin() != std::make_pair(kLeft, kTop)) {
            if (Clock::now() > until) return ::testing::AssertionFailure() << "window not moved";
            sleep_ms(10);
        }
        XSetInputFocus(dpy_, window(), RevertToPointerRoot, CurrentTime);
        XSync(dpy_, False);
        return ::testing::AssertionSuccess();
    }

    // Closes our connection without a word to the server: it is going away.
    void disconnect() {
        harness::Program::disconnect();
        dpy_ = nullptr;
    }

    // Polls until the area of the window shows the recording canvas. On a
    // timeout the last picture and the wanted one are saved.
    ::testing::AssertionResult Shows(const std::string &what, const Area &r = kWhole) {
        const std::string why = shows(canvas_image(), r, out_path(""));
        if (why.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window does not show " << what << ": " << why;
    }

    // The loop still runs: a patch over the voltage line's first glyph is
    // painted back once the window is exposed there. An unchanged screen
    // sends nothing, so the repaint comes from the exposure, which only
    // the loop's display calls handle.
    ::testing::AssertionResult Redraws() {
        const Area v = {10, 60, 8, 8};
        paint(v, 0x07E0);
        XClearArea(dpy_, window(), v.x, v.y, unsigned(v.w), unsigned(v.h), True);
        XSync(dpy_, False);
        return Shows("the voltage line painted back", v);
    }

  private:
    std::pair<int, int> origin() {
        int x = 0, y = 0;
        ::Window child;
        XTranslateCoordinates(dpy_, window(), DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return {x, y};
    }

    Display *dpy_ = nullptr;
};

// ------------------------------------------------------------ the inputs

const char *const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
// The stick keys' names, up then down for each stick.
const std::vector<std::string> kStickKeyNames = [] {
    std::vector<std::string> v;
    for (const StickKeys &s : kSticks)
        v.insert(v.end(), {std::string(1, s.up), std::string(1, s.down)});
    return v;
}();
// Keys that must change nothing, Escape and the modifiers among them.
const char *const kOthers[] = {"b",    "z",      "space",   "Tab",       "minus",  "F1",
                               "KP_1", "Escape", "Shift_L", "Control_L", "Return", "y"};

class Soak {
  public:
    Soak(Program &p, uint32_t seed) : p_(p), rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    const Model &model() const { return m_; }
    long actions() const { return actions_; }

    // One random action; a failure stops the soak.
    ::testing::AssertionResult act() {
        ++actions_;
        const int what = pick(100);
        if (what < 35) return tap_keys();
        if (what < 50) return hold_digits();
        if (what < 60) return repeat_burst();
        if (what < 68) return shifted_stick();
        if (what < 80) return click();
        if (what < 95) return drag();
        return click_outside();
    }

  private:
    // A few taps of random keys, quick or slow.
    ::testing::AssertionResult tap_keys() {
        for (int n = between(1, 12); n > 0; --n) {
            const int kind = pick(3);
            const char *k = kind == 0   ? kDigits[pick(10)]
                            : kind == 1 ? kStickKeyNames[size_t(pick(8))].c_str()
                                        : kOthers[pick(12)];
            p_.tap(k);
            if (kind == 1) m_.key_down(k[0]);
            if (pick(2)) sleep_ms(pick(20));
        }
        return ::testing::AssertionSuccess();
    }

    // Digit keys held together long enough to repeat, let go in any order.
    ::testing::AssertionResult hold_digits() {
        std::vector<const char *> held;
        for (int n = between(1, 4); n > 0; --n) {
            held.push_back(kDigits[pick(10)]);
            p_.key(held.back(), true);
            sleep_ms(pick(30));
        }
        sleep_ms(between(10, 2 * kRepeatDelay));
        std::shuffle(held.begin(), held.end(), rng_);
        for (const char *k : held)
            p_.key(k, false);
        return ::testing::AssertionSuccess();
    }

    // A stick key held down: the repeats walk the stick to its end, and the
    // screen shows it there before the key is let go.
    ::testing::AssertionResult repeat_burst() {
        const int s = pick(4), dir = pick(2);
        p_.key(kStickKeyNames[size_t(2 * s + dir)].c_str(), true);
        m_.step[s] = dir == 0 ? 10 : 0;
        draw_expected(m_);
        auto shown = p_.Shows("a stick at its end while its key repeats", kStickLines);
        sleep_ms(pick(3 * kRepeatInterval));
        p_.key(kStickKeyNames[size_t(2 * s + dir)].c_str(), false);
        return shown;
    }

    // Shift held over stick keys: they act as themselves.
    ::testing::AssertionResult shifted_stick() {
        p_.key("Shift_L", true);
        for (int n = between(1, 5); n > 0; --n) {
            const char *k = kStickKeyNames[size_t(pick(8))].c_str();
            p_.tap(k);
            m_.key_down(k[0]);
        }
        p_.key("Shift_L", false);
        return ::testing::AssertionSuccess();
    }

    // Press with the pointer at (x, y), wait until the touch lines show it,
    // let go there.
    ::testing::AssertionResult touched_at(int x, int y, const char *what) {
        m_.touched = true;
        m_.touch_x = x;
        m_.touch_y = y;
        draw_expected(m_);
        return p_.Shows(what, kTouchLines);
    }

    ::testing::AssertionResult click() {
        const int x = pick(LCD_WIDTH), y = pick(LCD_HEIGHT);
        const unsigned b = unsigned(between(1, 3));
        p_.move(x, y);
        p_.button(b, true);
        auto shown = touched_at(x, y, "the touch lines of a click");
        p_.button(b, false);
        return shown;
    }

    // Pressed inside, dragged through a few points, mostly ending outside
    // the window (left of or above it the position wraps to 16 bits).
    ::testing::AssertionResult drag() {
        const unsigned b = unsigned(between(1, 3));
        p_.move(pick(LCD_WIDTH), pick(LCD_HEIGHT));
        p_.button(b, true);
        int x = 0, y = 0;
        for (int n = between(2, 8); n > 0; --n) {
            x = between(-kLeft + 1, LCD_WIDTH + kLeft - 2);
            y = between(-kTop + 1, LCD_HEIGHT + kTop - 2);
            p_.move(x, y);
            sleep_ms(pick(10));
        }
        auto shown = touched_at(x, y, "the touch lines where a drag ended");
        p_.button(b, false);
        return shown;
    }

    // A click beside the window reaches nothing.
    ::testing::AssertionResult click_outside() {
        p_.move(LCD_WIDTH + between(5, 300), between(-kTop + 1, LCD_HEIGHT + kTop - 2));
        const unsigned b = unsigned(between(1, 3));
        p_.button(b, true);
        p_.button(b, false);
        return ::testing::AssertionSuccess();
    }

    Program &p_;
    std::mt19937 rng_;
    Model m_;
    long actions_ = 0;
};

// Random input for `seconds`: the screen checked at checkpoints and at
// the end, the heap in use compared between an early and a late sample.
void soak_for(int seconds, bool c_locale) {
    const uint32_t seed = uint32_t(env_number("SOAK_SEED", long(std::random_device{}() >> 1)));
    std::printf("soak: %d s, seed %u (SOAK_SEED=%u repeats these inputs)\n", seconds, seed, seed);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));

    PrivateDisplay x;
    ASSERT_EQ(x.start(soak_display()), "");
    Program p;
    ASSERT_TRUE(p.start(x.name(), c_locale));
    Soak soak(p, seed);
    draw_expected(soak.model());
    ASSERT_TRUE(p.Shows("the start screen"));

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    // Memory is sampled once every kind of input has had time to come by.
    const auto early = start + std::chrono::seconds(std::max(5, seconds / 6));
    auto next_check = start + std::chrono::seconds(10);
    long heap_early = -1, rss_peak = 0;
    while (Clock::now() < end) {
        ASSERT_TRUE(soak.act()) << "after " << soak.actions() << " actions, seed " << seed;
        rss_peak = std::max(rss_peak, p.rss_kb());
        if (Clock::now() < next_check) continue;
        // Checkpoint: everything let go, the whole screen as the model says.
        next_check = Clock::now() + std::chrono::seconds(10);
        ASSERT_TRUE(p.Redraws()) << "seed " << seed;
        draw_expected(soak.model());
        ASSERT_TRUE(p.Shows("the screen the inputs imply")) << "seed " << seed;
        if (heap_early < 0 && Clock::now() > early) heap_early = p.heap_bytes();
    }

    ASSERT_TRUE(p.Redraws());
    draw_expected(soak.model());
    ASSERT_TRUE(p.Shows("the screen the inputs imply, at the end")) << "seed " << seed;
    const long heap_late = p.heap_bytes();
    std::printf("soak: %ld actions; heap in use %ld bytes early, %ld late; resident at most %ld "
                "kB\n",
                soak.actions(), heap_early, heap_late, rss_peak);
    ::testing::Test::RecordProperty("actions", int(soak.actions()));
    ::testing::Test::RecordProperty("heap_early_bytes", int(heap_early));
    ::testing::Test::RecordProperty("heap_late_bytes", int(heap_late));
    ASSERT_GT(heap_early, 0) << "no early heap sample: the soak was too short, or it gave none";
    ASSERT_GT(heap_late, 0) << "the program did not tell its heap in use at the end";
    // Resident size is no measure here: the allocator's page use moves
    // with the locale's start-up work. The slack is Xlib's event queue,
    // which keeps the longest burst it ever held.
    EXPECT_LE(heap_late, heap_early + kHeapSlack) << "heap in use grew";

    p.tap("x");
    const int status = p.ended();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "key x: " << describe_status(status) << "\n"
        << p.stderr_text();
}

TEST(Soak, RandomInputForMinutes) { soak_for(env_number("SOAK_SECONDS", kDefaultSeconds), false); }

// A fresh machine has no LANG: the program's start-up then touches fewer
// allocator pages, and its resident size crept up through the soak.
TEST(Soak, HeapCheckPassesWithoutLocale) { soak_for(20, true); }

// The X server killed at three points of a run: right after the start
// screen, amid key and pointer input, and after a second more of it.
TEST(Soak, EndsWhenTheDisplayGoesAway) {
    for (int ms : {0, 300, 1000}) {
        SCOPED_TRACE("display killed " + std::to_string(ms) + " ms into the input");
        PrivateDisplay x;
        ASSERT_EQ(x.start(soak_display()), "");
        Program p;
        ASSERT_TRUE(p.start(x.name()));
        draw_expected(Model{});
        ASSERT_TRUE(p.Shows("the start screen"));
        for (const auto until = Clock::now() + milliseconds(ms); Clock::now() < until;) {
            p.tap("q");
            p.move(10, 10);
            p.button(1, true);
            p.move(-50, 500);
            p.button(1, false);
        }
        p.disconnect();
        x.kill_now();
        const int status = p.ended();
        ASSERT_NE(status, -1) << "hwtest still runs " << kWait.count()
                              << " s after its display went away";
        const std::string err = p.stderr_text();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
            << describe_status(status) << "\n"
            << err;
        EXPECT_NE(err.find("lost the connection to the X display"), std::string::npos)
            << "not the message for a lost display: \"" << err << "\"";
    }
}

} // namespace
