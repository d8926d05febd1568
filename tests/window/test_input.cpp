// The emulated target's inputs and fixed readings. Events go straight into
// mywin::handle the way the toolkit delivers them (its public event fields
// set first); results are read only through the target interface, in the
// pass after the events (they reach the controls at the pass end). The window
// is never shown, so this runs with no display at all.
#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "stick_steps.h"
#include "target.h"
#include "target/emu_vextu/fltk.h"
#include "target/emu_vextu/strip.h"

// X11 last: its macros (None, Bool, Status, ...) clash with other headers.
#include <FL/x.H>

namespace {

// Everything the firmware can learn about the inputs.
struct Inputs {
    u32 buttons;
    u16 throttle, rudder, elevator, aileron;
    int power, touched;
    touch at;
};

// The firmware's next pass: it starts at the read of the power switch,
// where the inputs since the last pass reach the controls, and reads the rest.
Inputs read_inputs() {
    const int power = PWR_CheckPowerSwitch();
    return {ScanButtons(), ReadThrottle(), ReadRudder(),   ReadElevator(),
            ReadAileron(), power,          SPITouch_IRQ(), SPITouch_GetCoords()};
}

// One reading in the firmware's next pass.
template <class Reading> auto next_pass(Reading read) {
    PWR_CheckPowerSwitch();
    return read();
}

bool operator==(const Inputs &a, const Inputs &b) {
    return a.buttons == b.buttons && a.throttle == b.throttle && a.rudder == b.rudder &&
           a.elevator == b.elevator && a.aileron == b.aileron && a.power == b.power &&
           a.touched == b.touched && a.at.x == b.at.x && a.at.y == b.at.y && a.at.z1 == b.at.z1 &&
           a.at.z2 == b.at.z2;
}

void PrintTo(const Inputs &s, std::ostream *os) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "{buttons %08X sticks T%04X R%04X E%04X A%04X power %d touch %d (%u,%u,%u,%u)}",
                  unsigned(s.buttons), s.throttle, s.rudder, s.elevator, s.aileron, s.power,
                  s.touched, s.at.x, s.at.y, s.at.z1, s.at.z2);
    *os << text;
}

// Taken during static initialisation, before any test has sent an event.
const Inputs at_start = read_inputs();

constexpr Inputs kRest = {0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, {0, 0, 0, 0}};

char no_text[] = "";

class Input : public ::testing::Test {
  protected:
    mywin win{LCD_WIDTH, LCD_HEIGHT};

    Input() { win.end(); }

    // keycode: the X key code the event came from (0: no X event at all).
    int key(int event, int keysym, int state = 0, char *text = no_text, unsigned keycode = 0) {
        Fl::e_number = event;
        Fl::e_keysym = keysym;
        Fl::e_state = state;
        Fl::e_text = text;
        Fl::e_length = int(std::strlen(text));
        static XEvent x;
        x = XEvent{};
        x.type = event == FL_KEYUP ? KeyRelease : KeyPress;
        x.xkey.keycode = keycode;
        fl_xevent = keycode ? &x : nullptr;
        const int taken = win.handle(event);
        fl_xevent = nullptr;
        return taken;
    }
    int down(int k) { return key(FL_KEYDOWN, k); }
    int up(int k) { return key(FL_KEYUP, k); }
    int mouse(int event, int x, int y, int button = 1) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_keysym = FL_Button + button;
        return win.handle(event);
    }

    // The input state is global to the target: bring it back to rest
    // (except the power switch, which cannot be turned back on).
    void SetUp() override {
        for (int k : {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'})
            up(k);
        for (int i = 0; i < 11; ++i)
            for (int k : {'a', 's', 'd', 'f'})
                down(k);
        mouse(FL_PUSH, 0, 0);
        mouse(FL_RELEASE, 0, 0);
        read_inputs(); // short presses show in one read; let them
        Inputs rest = kRest;
        rest.power = PWR_CheckPowerSwitch();
        ASSERT_EQ(read_inputs(), rest);
    }
};

TEST(Readings, BeforeLcdInitTheInputsAreAtRest) { EXPECT_EQ(at_start, kRest); }

TEST(Readings, FixedDeviceReadings) {
    for (void (*init)(void) :
         {PWR_Init, Initialize_ButtonMatrix, Initialize_Channels, SPIFlash_Init, CYRF_Initialize,
          UART_Initialize, SPITouch_Init, SignOn})
        init();
    EXPECT_EQ(PWR_ReadVoltage(), 0x51F4);
    EXPECT_EQ(SPIFlash_ReadID(), 0x12345678u);
    EXPECT_EQ(ReadFlashID(), 0u);
    EXPECT_EQ(read_inputs(), at_start) << "a device start-up call changed the inputs";
}

TEST(Readings, BootloaderTextOnlyForItsId) {
    struct {
        int id;
        const char *text;
    } const cases[] = {{BL_ID, "Vextu Emu"}, {1, ""}, {-1, ""}, {2, ""}, {1000, ""}};
    for (const auto &c : cases) {
        const u8 *p = BOOTLOADER_Read(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_STREQ(reinterpret_cast<const char *>(p), c.text) << "id " << c.id;
    }
}

TEST(Readings, MfgDataFillsExactlySixBytes) {
    u8 data[10];
    std::memset(data, 0x5A, sizeof data);
    CYRF_GetMfgData(data);
    const u8 want[10] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(std::vector<u8>(data, data + 10), std::vector<u8>(want, want + 10));
}

TEST(PowerDeathTest, ShutdownEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(PWR_Shutdown(), ::testing::ExitedWithCode(0), "");
}

// The switch cannot be turned back on, so it is turned off in a child.
TEST_F(Input, PowerKeyTurnsThePowerOffForGood) {
    EXPECT_EXIT(
        {
            int before = PWR_CheckPowerSwitch();
            int taken = down('x');
            int pressed = PWR_CheckPowerSwitch();
            up('x');
            int released = PWR_CheckPowerSwitch();
            for (int k : {'1', 'a', 'q'}) {
                down(k);
                up(k);
            }
            std::fprintf(stderr, "before %d taken %d pressed %d released %d later %d\n", before,
                         taken, pressed, released, PWR_CheckPowerSwitch());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "before 0 taken 1 pressed 1 released 1 later 1");
}

TEST_F(Input, DigitKeysHoldButtonsZeroToNine) {
    struct Step {
        int event, key;
        u32 scan;
    } const steps[] = {
        {FL_KEYDOWN, '1', 0xFFFFFFFE}, {FL_KEYDOWN, '0', 0xFFFFFDFE},
        {FL_KEYDOWN, '1', 0xFFFFFDFE}, // key repeat
        {FL_KEYUP, '1', 0xFFFFFDFF},   {FL_KEYDOWN, '5', 0xFFFFFDEF},
        {FL_KEYUP, '0', 0xFFFFFFEF},   {FL_KEYUP, '5', 0xFFFFFFFF},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(key(s.event, s.key), 1);
        EXPECT_EQ(next_pass(ScanButtons), s.scan)
            << (s.event == FL_KEYDOWN ? "down " : "up ") << char(s.key);
    }

    const char digits[] = "1234567890";
    for (int b = 0; b < 10; ++b) {
        down(digits[b]);
        EXPECT_EQ(next_pass(ScanButtons), ~(u32(1) << b)) << "key " << digits[b];
        up(digits[b]);
    }
    for (int b = 0; b < 10; ++b)
        down(digits[b]);
    EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFC00u) << "all ten held";
}

TEST_F(Input, KeyUpOfAKeyNotHeldChangesNothing) {
    EXPECT_EQ(up('3'), 1);
    EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFFFFu);
    down('2');
    EXPECT_EQ(up('3'), 1);
    EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFFFDu);
}

TEST_F(Input, SticksStepBetweenZeroAndTen) {
    // In the order of kSticks.
    u16 Inputs::*const readings[4] = {&Inputs::throttle, &Inputs::rudder, &Inputs::elevator,
                                      &Inputs::aileron};
    for (int i = 0; i < 4; ++i) {
        struct {
            int raise, lower;
            u16 Inputs::*reading;
        } const st = {kSticks[i].up, kSticks[i].down, readings[i]};
        SCOPED_TRACE(kSticks[i].name);
        // Only this stick may move; the others stay at step 0.
        auto expect_step = [&](int step) {
            Inputs want = kRest;
            want.power = PWR_CheckPowerSwitch();
            want.*st.reading = kStickReading[step];
            EXPECT_EQ(read_inputs(), want) << "step " << step;
        };
        EXPECT_EQ(down(st.lower), 1);
        expect_step(0);
        for (int step = 1; step <= 10; ++step) {
            EXPECT_EQ(down(st.raise), 1);
            expect_step(step);
        }
        down(st.raise);
        expect_step(10);
        up(st.raise);
        expect_step(10);
        for (int step = 9; step >= 0; --step) {
            down(st.lower);
            up(st.lower);
            expect_step(step);
        }
        down(st.lower);
        expect_step(0);
    }
}

TEST_F(Input, ShiftedKeysActAsTheirKey) {
    // The toolkit reports the unshifted key; the text is what Shift makes of it.
    char upper_q[] = "Q", bang[] = "!", upper_w[] = "W";
    EXPECT_EQ(key(FL_KEYDOWN, 'q', FL_SHIFT, upper_q), 1);
    EXPECT_EQ(next_pass(ReadThrottle), kStickReading[1]);
    EXPECT_EQ(key(FL_KEYDOWN, '1', FL_SHIFT, bang), 1);
    EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFFFEu);
    EXPECT_EQ(key(FL_KEYUP, '1', FL_SHIFT, bang), 1);
    EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFFFFu);
    EXPECT_EQ(key(FL_KEYDOWN, 'w', FL_CAPS_LOCK, upper_w), 1);
    EXPECT_EQ(next_pass(ReadRudder), kStickReading[1]);
}

TEST_F(Input, UnmappedKeysAreTakenAndChangeNothing) {
    down('4');
    down('q');
    down('r');
    mouse(FL_PUSH, 50, 60);
    const Inputs before = read_inputs();
    ASSERT_EQ(before.power, 0);
    // Includes codes whose low byte is a mapped key.
    const int keys[] = {
        'b',         'z',         'g',        't',         'p',         ' ',         '-',
        FL_Escape,   FL_F + 1,    FL_Shift_L, FL_KP + '.', FL_KP + '/', FL_KP_Enter, 0x100 + '1',
        0x100 + 'q', 0x100 + 'x', 0};
    for (int k : keys) {
        EXPECT_EQ(down(k), 1) << "down " << std::hex << k;
        EXPECT_EQ(read_inputs(), before) << "down " << std::hex << k;
        EXPECT_EQ(up(k), 1) << "up " << std::hex << k;
        EXPECT_EQ(read_inputs(), before) << "up " << std::hex << k;
    }
    EXPECT_EQ(up('x'), 1) << "key-up of x with the power on";
    EXPECT_EQ(read_inputs(), before);
}

TEST_F(Input, FocusLossReleasesButtonsOnly) {
    for (int k : {'1', '5', '0', 'q', 'q', 'r'})
        down(k);
    mouse(FL_PUSH, 100, 50);
    Inputs want = read_inputs();
    ASSERT_EQ(want.buttons, 0xFFFFFDEEu);
    EXPECT_EQ(win.handle(FL_UNFOCUS), 1);
    want.buttons = 0xFFFFFFFF;
    EXPECT_EQ(read_inputs(), want);
    EXPECT_EQ(win.handle(FL_FOCUS), 1);
    EXPECT_EQ(read_inputs(), want);
    up('5'); // the key-up that finally arrives changes nothing
    EXPECT_EQ(read_inputs(), want);
}

TEST_F(Input, MouseIsTheTouchPanel) {
    struct Step {
        int event, x, y, button;
        int touched;
        u8 tx, ty;
    } const steps[] = {
        {FL_PUSH, 160, 120, 1, 1, 128, 120},
        {FL_DRAG, 319, 239, 1, 1, 255, 239},
        {FL_DRAG, -1, 5, 1, 1, 204, 5}, // x stored as 65535
        {FL_DRAG, 320, 7, 1, 1, 0, 7},
        {FL_DRAG, 400, 9, 1, 1, 64, 9},
        {FL_DRAG, 10, -1, 1, 1, 8, 255},
        // Let go away from the last touch: a touch there first (the toolkit
        // may hold a drag's last motion back until after the release).
        {FL_RELEASE, 200, 100, 1, 1, 160, 100},
        {FL_MOVE, 30, 40, 0, 0, 160, 100},
        {FL_PUSH, 0, 0, 3, 1, 0, 0}, // any button
        {FL_RELEASE, 0, 0, 3, 0, 0, 0},
        {FL_PUSH, 1, 2, 2, 1, 0, 2},
        {FL_DRAG, 5, 3, 2, 1, 4, 3},
        {FL_RELEASE, 5, 3, 2, 0, 4, 3}, // where it last touched: only let go
        // A release with no touch held (another button's) touches nothing.
        {FL_RELEASE, 90, 80, 1, 0, 4, 3},
    };
    for (const auto &s : steps) {
        int taken = mouse(s.event, s.x, s.y, s.button);
        if (s.event != FL_MOVE) {
            EXPECT_EQ(taken, 1) << "event " << s.event;
        }
        Inputs want = kRest;
        want.power = PWR_CheckPowerSwitch();
        want.touched = s.touched;
        want.at = {s.tx, s.ty, 0, 0};
        EXPECT_EQ(read_inputs(), want) << "event " << s.event << " at " << s.x << ", " << s.y;
    }
}

// Buttons 0 ... 9 as the test screen shows them, button 0 first.
u32 scan_of(const char *digits) {
    u32 held = 0;
    for (int b = 0; digits[b]; ++b)
        if (digits[b] == '1') held |= u32(1) << b;
    return ~held;
}

// A press let go before the firmware reads (a click, a scripted key tap)
// shows in the next read, once; a press still held shows in every read; a
// release after a read shows at once.
TEST_F(Input, PressesShorterThanALoopPassShowInOneRead) {
    // Before each read: +k key k down, -k up, * mouse down at (160, 120),
    // . mouse up, ~ the focus lost.
    struct Step {
        const char *events;
        const char *buttons;
        int touched;
    } const steps[] = {
        {"+3 -3", "0010000000", 0},
        {"", "0000000000", 0}, // tapped: once
        {"+4", "0001000000", 0},
        {"", "0001000000", 0},   // held: every read
        {"-4", "0000000000", 0}, // let go: at once
        {"+5 -5 +5 -5", "0000100000", 0},
        {"", "0000000000", 0}, // two taps, one read
        {"+1 -1 +1", "1000000000", 0},
        {"-1", "0000000000", 0},
        {"+2 ~", "0100000000", 0},
        {"", "0000000000", 0}, // focus lost after
        {"* .", "0000000000", 1},
        {"", "0000000000", 0}, // clicked: once
        {"*", "0000000000", 1},
        {"", "0000000000", 1}, // held down
        {".", "0000000000", 0},
        {"* . * .", "0000000000", 1},
        {"", "0000000000", 0},
    };
    for (const auto &s : steps) {
        for (const char *e = s.events; *e; ++e) {
            switch (*e) {
            case '+': down(*++e); break;
            case '-': up(*++e); break;
            case '*': mouse(FL_PUSH, 160, 120); break;
            case '.': mouse(FL_RELEASE, 160, 120); break;
            case '~': win.handle(FL_UNFOCUS); break;
            default: break;
            }
        }
        const Inputs got = read_inputs();
        EXPECT_EQ(got.buttons, scan_of(s.buttons)) << "after \"" << s.events << "\"";
        EXPECT_EQ(got.touched, s.touched) << "after \"" << s.events << "\"";
        if (s.touched) {
            EXPECT_EQ(got.at.x, 128) << "after \"" << s.events << "\"";
            EXPECT_EQ(got.at.y, 120) << "after \"" << s.events << "\"";
        }
    }
}

// With no widget holding the focus (no window manager gave it) the toolkit
// hands keys over as shortcuts: each is a key press all the same.
TEST_F(Input, KeysArrivingAsShortcutsArePresses) {
    EXPECT_EQ(key(FL_SHORTCUT, '7'), 1);
    EXPECT_EQ(next_pass(ScanButtons), scan_of("0000001000"));
    EXPECT_EQ(next_pass(ScanButtons), scan_of("0000001000")) << "held";
    EXPECT_EQ(up('7'), 1);
    EXPECT_EQ(next_pass(ScanButtons), scan_of("0000000000"));
    EXPECT_EQ(key(FL_SHORTCUT, 'q'), 1);
    EXPECT_EQ(key(FL_SHORTCUT, 'e'), 1);
    Inputs want = kRest;
    want.throttle = want.elevator = kStickReading[1];
    EXPECT_EQ(read_inputs(), want);
}

// Escape reaching the window as a shortcut makes the toolkit run the
// window's callback, the one the close request runs: only the latter turns
// the power off. Turned off, it stays off, so in a child.
TEST_F(Input, EscapeNeverTurnsThePowerOff) {
    EXPECT_EXIT(
        {
            const int taken = key(FL_SHORTCUT, FL_Escape);
            const int after_key = PWR_CheckPowerSwitch();
            Fl::e_number = FL_SHORTCUT; // the toolkit's fallback for an untaken Escape
            win.do_callback();
            const int after_escape = PWR_CheckPowerSwitch();
            Fl::e_number = FL_CLOSE;
            win.do_callback();
            std::fprintf(stderr, "taken %d key %d escape %d close %d\n", taken, after_key,
                         after_escape, PWR_CheckPowerSwitch());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "taken 1 key 0 escape 0 close 1");
}

// A key whose symbol means nothing here counts by its X key code: the top
// row, codes 10 ... 19 (1 ... 9, 0 on a US keyboard), gives buttons 0 ... 9
// on every layout. Mapped symbols keep their meaning wherever they sit.
TEST_F(Input, TopRowPressesButtonsOnAnyLayout) {
    const int french[10] = {'&', 0xe9, '"', '\'', '(', '-', 0xe8, '_', 0xe7, 0xe0};
    const char digits[] = "1234567890";
    for (unsigned b = 0; b < 10; ++b) {
        EXPECT_EQ(key(FL_KEYDOWN, french[b], 0, no_text, 10 + b), 1);
        EXPECT_EQ(next_pass(ScanButtons), ~(u32(1) << b)) << "key code " << 10 + b;
        EXPECT_EQ(next_pass(ScanButtons), ~(u32(1) << b)) << "held, key code " << 10 + b;
        EXPECT_EQ(key(FL_KEYUP, french[b], 0, no_text, 10 + b), 1);
        EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFFFFu) << "let go, key code " << 10 + b;
        // Shift gives the digit on this layout; the key is the same.
        char text[] = {digits[b], 0};
        key(FL_SHORTCUT, french[b], FL_SHIFT, text, 10 + b);
        key(FL_KEYUP, french[b], FL_SHIFT, text, 10 + b);
        EXPECT_EQ(next_pass(ScanButtons), ~(u32(1) << b)) << "shifted, key code " << 10 + b;
    }
    // AZERTY: q where US has a, a where US has q, a digit elsewhere.
    key(FL_KEYDOWN, 'q', 0, no_text, 38);
    EXPECT_EQ(next_pass(ReadThrottle), kStickReading[1]);
    key(FL_KEYDOWN, 'a', 0, no_text, 24);
    EXPECT_EQ(next_pass(ReadThrottle), kStickReading[0]);
    key(FL_KEYDOWN, '3', 0, no_text, 50);
    key(FL_KEYUP, '3', 0, no_text, 50);
    EXPECT_EQ(next_pass(ScanButtons), scan_of("0010000000"));
    // Unmapped symbols off the top row stay unmapped: Escape, US '-', a
    // letter, the key beside the left Shift.
    const Inputs before = read_inputs();
    const struct {
        int keysym;
        unsigned code;
    } others[] = {{FL_Escape, 9}, {'-', 20}, {'b', 56}, {'<', 94}, {'z', 9 + 256}};
    for (const auto &o : others) {
        EXPECT_EQ(key(FL_KEYDOWN, o.keysym, 0, no_text, o.code), 1);
        EXPECT_EQ(read_inputs(), before) << "key code " << o.code;
    }
}

TEST_F(Input, KeypadDigitsAreTheTopRowDigits) {
    const char digits[] = "1234567890";
    for (int state : {0, FL_NUM_LOCK}) {
        for (int b = 0; b < 10; ++b) {
            EXPECT_EQ(key(FL_KEYDOWN, FL_KP + digits[b], state), 1);
            EXPECT_EQ(next_pass(ScanButtons), ~(u32(1) << b)) << "keypad " << digits[b];
            EXPECT_EQ(next_pass(ScanButtons), ~(u32(1) << b)) << "keypad " << digits[b] << " held";
            EXPECT_EQ(key(FL_KEYUP, FL_KP + digits[b], state), 1);
            EXPECT_EQ(next_pass(ScanButtons), 0xFFFFFFFFu) << "keypad " << digits[b] << " let go";
        }
    }
}

// A child that notes the last event it saw and takes it or not, so the
// window base's answer shows.
class Probe : public Fl_Widget {
  public:
    Probe() : Fl_Widget(0, 0, LCD_WIDTH, LCD_HEIGHT) {}
    int got = -1;
    int answer = 1;
    int handle(int event) override {
        got = event;
        return answer;
    }
    void draw() override {}
};

TEST_F(Input, OtherEventsGoToTheWindowBase) {
    // FL_SHOW and FL_HIDE are left out: on the base they map the window;
    // FL_SHORTCUT too: it is a key press here.
    const int events[] = {FL_NO_EVENT,
                          FL_ENTER,
                          FL_LEAVE,
                          FL_CLOSE,
                          FL_MOVE,
                          FL_DEACTIVATE,
                          FL_ACTIVATE,
                          FL_PASTE,
                          FL_SELECTIONCLEAR,
                          FL_MOUSEWHEEL,
                          FL_DND_ENTER,
                          FL_DND_DRAG,
                          FL_DND_LEAVE,
                          FL_DND_RELEASE,
                          FL_SCREEN_CONFIGURATION_CHANGED,
                          26,
                          1000};
    Fl_Window plain(LCD_WIDTH, LCD_HEIGHT);
    Probe plain_child;
    plain.end();
    mywin ours(LCD_WIDTH, LCD_HEIGHT);
    Probe our_child;
    ours.end();
    const Inputs before = read_inputs();
    // Each window gets the event from the same toolkit state.
    struct Outcome {
        int taken, child_got;
    };
    auto deliver = [](Fl_Window &w, Probe &child, int e) {
        Fl::belowmouse(nullptr);
        Fl::focus(nullptr);
        Fl::pushed(nullptr);
        Fl::e_x = 10;
        Fl::e_y = 10;
        Fl::e_keysym = 'q';
        child.got = -1;
        int taken = w.handle(e);
        return Outcome{taken, child.got};
    };
    for (int answer : {1, 0}) {
        plain_child.answer = our_child.answer = answer;
        for (int e : events) {
            Outcome want = deliver(plain, plain_child, e);
            Outcome got = deliver(ours, our_child, e);
            EXPECT_EQ(got.taken, want.taken) << "event " << e << ", child answers " << answer;
            EXPECT_EQ(got.child_got, want.child_got)
                << "event " << e << ", child answers " << answer;
            EXPECT_EQ(read_inputs(), before) << "event " << e;
        }
    }
    Fl::belowmouse(nullptr);
    Fl::focus(nullptr);
}

// The strip beside the LCD (--controls) on the same window, at zoom 1:
// its button lines under the mouse, each mouse button its own holder.
class Strip : public Input {
  protected:
    void SetUp() override {
        emu_show_controls(true);
        strip::place(&win, 320, 0, 2, 1);
        Input::SetUp();
    }
    void TearDown() override { emu_show_controls(false); }

    // A mouse button pushed or let go on a button line's box, Shift held or not.
    int on_line(int event, int line, int button, bool shift = false) {
        Fl::e_state = shift ? FL_SHIFT : 0;
        const int taken = mouse(event, 320 + 21 + line % 8 * 28, 132 + line / 8 * 20, button);
        Fl::e_state = 0;
        return taken;
    }
    void click(int line, int button, bool shift = false) {
        on_line(FL_PUSH, line, button, shift);
        on_line(FL_RELEASE, line, button, shift);
    }
    // The lines ScanButtons reads held, a bit each.
    static u32 held() {
        PWR_CheckPowerSwitch();
        return ~ScanButtons();
    }
};

// Audit fault: a second mouse button pushed on another line took the
// strip's only grab, and the first line stayed held for good.
TEST_F(Strip, TwoMouseButtonsOnTwoLinesAreLetGoEachByItsOwn) {
    for (const bool first_up_first : {true, false}) {
        SCOPED_TRACE(first_up_first ? "first let go first" : "second let go first");
        EXPECT_EQ(on_line(FL_PUSH, 5, 1), 1);
        EXPECT_EQ(on_line(FL_PUSH, 17, 2), 1);
        EXPECT_EQ(held(), 1u << 5 | 1u << 17);
        EXPECT_EQ(on_line(FL_RELEASE, 5, first_up_first ? 1 : 2), 1);
        EXPECT_EQ(held(), first_up_first ? 1u << 17 : 1u << 5);
        EXPECT_EQ(on_line(FL_RELEASE, 5, first_up_first ? 2 : 1), 1);
        EXPECT_EQ(held(), 0u);
    }
}

// A right click or a Shift+click latches a line, and another lets it go;
// a plain click on a latched line leaves it latched.
TEST_F(Strip, RightOrShiftClickLatchesLinesTogether) {
    click(10, 3);
    click(31, 1, true);
    click(0, 3);
    EXPECT_EQ(held(), 1u << 0 | 1u << 10 | 1u << 31);
    EXPECT_EQ(held(), 1u << 0 | 1u << 10 | 1u << 31) << "latched, not a short press";
    click(10, 1);
    EXPECT_EQ(held(), 1u << 0 | 1u << 10 | 1u << 31) << "a plain click on a latched line";
    click(10, 1, true);
    click(31, 3);
    EXPECT_EQ(held(), 1u << 0);
    click(0, 1, true);
    EXPECT_EQ(held(), 0u);
}

// Audit fault: a line held by two holders was let go when either let go.
// The digit key 1 and the strip both hold line 0; each lets go once.
TEST_F(Strip, AKeyAndTheStripOnOneLineEachHoldIt) {
    const struct Step {
        const char *what;
        std::function<void()> act;
        u32 held;
    } steps[] = {
        {"key 1 down", [this] { down('1'); }, 1},
        {"the strip's push", [this] { on_line(FL_PUSH, 0, 1); }, 1},
        {"key 1 repeats", [this] { down('1'); }, 1},
        {"key 1 up", [this] { up('1'); }, 1},
        {"key 1 up again", [this] { up('1'); }, 1},
        {"the strip's release", [this] { on_line(FL_RELEASE, 0, 1); }, 0},
        {"latched", [this] { click(0, 3); }, 1},
        {"key 1 down and up", [this] { down('1'), up('1'); }, 1},
        {"the focus lost", [this] { win.handle(FL_UNFOCUS); }, 1},
        {"the latch let go", [this] { click(0, 3); }, 0},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(held(), s.held) << "after " << s.what;
    }
}

} // namespace
