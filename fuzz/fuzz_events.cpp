// The emulator's event handler under libFuzzer: an input is a draw window
// and then a run of toolkit events (event number, key, pointer position,
// modifier state, X key code, whether the firmware reads afterwards)
// delivered to mywin::handle the way the toolkit does, with its public event
// fields and the X event set first. No display is opened.
//
// After every event and the pass end that brings it in: each stick reads
// one of its eleven steps, the power switch never turns back on, the
// sticks and power switch are what the events so far imply (none once the
// power is off), and the draw window and pixel cursor are exactly as
// LCD_SetDrawArea left them. After the events followed by a read: only
// the ten button bits can be held, the touch panel is 0 or 1, and both
// show what is held plus what was pressed since the last read, even if it
// is over. The window's library is linked as every program gets it; the
// draw window is read through the transmitter (display.h), everything else
// through the target interface.
#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stick_steps.h"
#include "target.h"
#include "target/emu_vextu/fltk.h"
#include "target/transmitter/controller.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"
#include "target/transmitter/input.h"

// X11 last: its macros (None, Bool, Status, ...) clash with other headers.
#include <FL/x.H>

namespace {

class Bytes {
  public:
    Bytes(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    uint8_t u8() { return p_ == end_ ? 0 : *p_++; }
    // Little-endian: the low byte comes first. Each read is its own statement,
    // as the operands of one | may be evaluated in either order.
    uint16_t u16() {
        const unsigned lo = u8();
        const unsigned hi = u8();
        return static_cast<uint16_t>(lo | hi << 8);
    }
    int32_t i32() {
        const uint32_t lo = u16();
        const uint32_t hi = u16();
        return static_cast<int32_t>(lo | hi << 16);
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// Keys worth hitting often: every mapped key, their shifted and keypad
// look-alikes, codes whose low byte is a mapped key, modifiers, mouse buttons.
const int kKeys[] = {
    '1',           '2',           '3',         '4',          '5',         '6',
    '7',           '8',           '9',         '0',          'q',         'a',
    'w',           's',           'e',         'd',          'r',         'f',
    'x',           'b',           'z',         ' ',          'Q',         'A',
    'X',           '!',           FL_Shift_L,  FL_Control_L, FL_Escape,   FL_F + 1,
    FL_KP + '1',   FL_KP + '0',   0x100 + '1', 0x100 + 'q',  0x100 + 'x', 0x10000 + '0',
    FL_Button + 1, FL_Button + 3, 0,           -1,           INT_MIN,     INT_MAX};

// Every event the toolkit numbers, and some it does not.
const int kEvents[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13, 14,      15,     16,
                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 100, -1, INT_MIN, INT_MAX};

// What the events so far should have done to the inputs. A press since
// the last read counts in that read, held or not.
struct Model {
    u32 buttons, pressed_since_read;
    int stick[4]; // throttle, rudder, elevator, aileron
    int power, mouse, touched_since_read;
    u16 mousex, mousey;
    int touchx, touchy; // where the pointer last touched, uncut
};

char current[160];

[[noreturn]] void fail(const char *fmt, ...) {
    std::fprintf(stderr, "\nfuzz_events: after %s\n  ", current);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\n");
    std::abort();
}

const char kDigits[] = "1234567890";

int button_of(int key) {
    for (int b = 0; b < 10; ++b)
        if (key == kDigits[b]) return b;
    return -1;
}

// The key a key event means: keypad digits are digits; a key that stands
// for no control by its symbol counts by its X key code, 10 ... 19 being the
// top row's 1 ... 9, 0.
int meaning(int key, int keycode) {
    if (key >= FL_KP + '0' && key <= FL_KP + '9') return key - FL_KP;
    bool mapped = button_of(key) >= 0 || key == 'x';
    for (const StickKeys &s : kSticks)
        mapped = mapped || key == s.up || key == s.down;
    if (!mapped && keycode >= 10 && keycode <= 19) return kDigits[keycode - 10];
    return key;
}

// Returns whether the handler must take the event itself (answer 1).
bool apply(Model &m, int event, int key, int keycode, int x, int y) {
    switch (event) {
    case FL_PUSH:
    case FL_DRAG:
        m.mouse = 1;
        m.touched_since_read = 1;
        m.mousex = static_cast<u16>(x);
        m.mousey = static_cast<u16>(y);
        m.touchx = x;
        m.touchy = y;
        return true;
    case FL_RELEASE:
        // A release away from the last touch first touches there: the
        // toolkit may deliver a drag's last motion after it.
        if (m.mouse && (x != m.touchx || y != m.touchy)) {
            m.touched_since_read = 1;
            m.mousex = static_cast<u16>(x);
            m.mousey = static_cast<u16>(y);
        }
        m.mouse = 0;
        return true;
    case FL_FOCUS: return true;
    case FL_UNFOCUS: m.buttons = 0; return true; // key-ups go elsewhere now
    case FL_KEYDOWN:
    case FL_SHORTCUT: { // a key with no widget focused is a key all the same
        key = meaning(key, keycode);
        const int b = button_of(key);
        if (b >= 0) {
            // A key already down (a repeat, or the same button by another
            // key) is one holder still: no new press.
            if (!(m.buttons & u32(1) << b)) m.pressed_since_read |= u32(1) << b;
            m.buttons |= u32(1) << b;
            return true;
        }
        for (int s = 0; s < 4; ++s)
            m.stick[s] = stick_step_after(s, m.stick[s], key);
        switch (key) {
        case 'x': m.power = 1; break;
        default: break;
        }
        return true;
    }
    case FL_KEYUP: {
        const int b = button_of(meaning(key, keycode));
        if (b >= 0) m.buttons &= ~(u32(1) << b);
        return true;
    }
    default: return false;
    }
}

int stick_step(const char *stick, u16 reading) {
    for (int s = 0; s <= 10; ++s)
        if (reading == kStickReading[s]) return s;
    fail("%s reads %04X, which is no stick step", stick, reading);
}

// The button scan and the touch flag are reads that take in the presses
// since the last one, so only some events are followed by them.
void check_reads(Model &m) {
    const u32 scan = ScanButtons();
    if ((scan | 0x3FFu) != 0xFFFFFFFFu) fail("ScanButtons %08" PRIX32 " holds a bit above 9", scan);
    const int irq = SPITouch_IRQ();
    if (irq != 0 && irq != 1) fail("SPITouch_IRQ is %d", irq);
    const u32 buttons = m.buttons | m.pressed_since_read;
    if (~scan != buttons) fail("buttons %03" PRIX32 ", wanted %03" PRIX32, ~scan, buttons);
    const int touched = m.mouse | m.touched_since_read;
    if (irq != touched) fail("touch %d, wanted %d", irq, touched);
    m.pressed_since_read = 0;
    m.touched_since_read = 0;
}

void check(const Model &m, const lcd::DrawWindow &area, int power_before) {
    // The invariants, read through the target interface.
    const int t = stick_step("throttle", ReadThrottle()), r = stick_step("rudder", ReadRudder());
    const int e = stick_step("elevator", ReadElevator()), a = stick_step("aileron", ReadAileron());
    const int power = PWR_CheckPowerSwitch();
    if (power_before && !power) fail("the power switch came back on");

    // The readings the events imply.
    if (t != m.stick[0] || r != m.stick[1] || e != m.stick[2] || a != m.stick[3])
        fail("sticks T%d R%d E%d A%d, wanted T%d R%d E%d A%d", t, r, e, a, m.stick[0], m.stick[1],
             m.stick[2], m.stick[3]);
    if (power != m.power) fail("power switch %d, wanted %d", power, m.power);
    const touch got = SPITouch_GetCoords();
    const u8 tx = static_cast<u8>(m.mousex * 256 / LCD_WIDTH), ty = static_cast<u8>(m.mousey);
    if (got.x != tx || got.y != ty || got.z1 || got.z2)
        fail("touch sample (%u, %u, %u, %u), wanted (%u, %u, 0, 0)", got.x, got.y, got.z1, got.z2,
             tx, ty);

    // The draw window and pixel cursor belong to the display calls alone.
    const lcd::DrawWindow gui = display_draw_window();
    if (gui.xstart != area.xstart || gui.xend != area.xend || gui.ystart != area.ystart ||
        gui.yend != area.yend || gui.x != area.x || gui.y != area.y)
        fail("draw window (%u, %u)-(%u, %u) cursor (%u, %u), wanted (%u, %u)-(%u, %u) cursor "
             "(%u, %u)",
             gui.xstart, gui.ystart, gui.xend, gui.yend, gui.x, gui.y, area.xstart, area.ystart,
             area.xend, area.yend, area.x, area.y);
}

mywin *win;

} // namespace

// The window here is never shown, nor opened with LCD_Init: display calls
// before it are no fault.
extern "C" const bool target_open_from_start = true;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!win) {
        win = new mywin(LCD_WIDTH, LCD_HEIGHT);
        win->end();
    }
    // Each input starts from the state LCD_Init leaves, and the toolkit
    // with no widget focused, pushed or under the mouse.
    Fl::focus(nullptr);
    Fl::pushed(nullptr);
    Fl::belowmouse(nullptr);
    // The pointer let go and brought in, then the controls at rest (which
    // forgets any touch the release made).
    Fl::e_x = Fl::e_y = 0;
    win->handle(FL_RELEASE);
    input_pass();
    controls_reset();

    Bytes in(data, size);
    const unsigned x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16();
    LCD_SetDrawArea(x0, y0, x1, y1);
    const lcd::DrawWindow area = display_draw_window();
    Model m{};

    static char text[2];
    static XEvent xevent;
    // The power off, the program is ended after 100 passes (controls.h): the
    // input ends well before.
    bool off = false;
    u32 off_at = 0;
    for (int n = 0; n < 256 && !in.empty() && !(off && controls_passes() - off_at > 80); ++n) {
        const uint8_t ev = in.u8(), k = in.u8();
        const int event = ev < 0xF0 ? kEvents[ev % (sizeof kEvents / sizeof *kEvents)] : in.i32();
        // Keys from the table, any 8-bit code, or any code at all.
        const int key = k < 0x80   ? kKeys[k % (sizeof kKeys / sizeof *kKeys)]
                        : k < 0xE0 ? in.u8()
                                   : in.i32();
        const int x = in.i32(), y = in.i32();
        const int state = in.u8() << 16; // the modifier bits
        const uint8_t keycode = in.u8();
        const bool read = !(in.u8() & 1);
        // F12 saves a picture in the current folder: not here, where every
        // input would add a file (the real program's tests cover it).
        if ((event == FL_KEYDOWN || event == FL_SHORTCUT) && key == FL_F + 12) continue;
        std::snprintf(current, sizeof current,
                      "event %d: number %d, key %d, pointer (%d, %d), state %08X, key code %u%s", n,
                      event, key, x, y, unsigned(state), keycode, read ? "" : ", no read");

        Fl::e_keysym = key;
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = x;
        Fl::e_y_root = y;
        Fl::e_state = state;
        text[0] = static_cast<char>(key);
        Fl::e_text = text;
        Fl::e_length = key > 0 && key < 0x80 ? 1 : 0;
        xevent.type = event == FL_KEYUP ? KeyRelease : KeyPress;
        xevent.xkey.keycode = keycode;
        fl_xevent = &xevent;

        const int power_before = PWR_CheckPowerSwitch();
        if (power_before && !off) {
            off = true;
            off_at = controls_passes();
        }
        const Model was = m;
        const bool own = apply(m, event, key, keycode, x, y);
        // Once the power is off nothing more reaches the controls.
        if (was.power) m = was;
        const int taken = win->handle(event);
        if (own && taken != 1) fail("the handler did not take the event (answered %d)", taken);
        PWR_CheckPowerSwitch(); // the event reaches the controls at the pass end
        check(m, area, power_before);
        if (read) check_reads(m);
    }
    return 0;
}
