// The on-screen controls, drawn with the toolkit beside the LCD.
#include "target/emu_vextu/strip.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>

#include "target/transmitter/controls.h"
#include "target/transmitter/input.h"

using namespace vextu;

namespace strip {
namespace {

Fl_Window *win = nullptr;
int ox = 0, oy = 0; // the strip's top-left in the window
int stick_mode = 2;
int zoom = 1; // window pixels per strip pixel, each way: the LCD's zoom

struct Box {
    int x, y, w, h; // in strip pixels
    bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// A strip position in window pixels.
int wx(int x) { return ox + x * zoom; }
int wy(int y) { return oy + y * zoom; }

// A stick's square: its pointer travel is kTravel pixels each way, so that
// ten pixels are one key step (kStickStep), inside a margin that holds
// the whole knob at the ends.
constexpr int kTravel = 100, kKnob = 5, kSide = kTravel + 1 + 2 * kKnob;
constexpr Box kStick[2] = {{8, 6, kSide, kSide}, {125, 6, kSide, kSide}};

// The 32 button lines, 8 to a row.
constexpr int kLines = 32, kPerRow = 8;
constexpr Box button_box(int line) {
    return {8 + line % kPerRow * 28, 123 + line / kPerRow * 20, 26, 18};
}

constexpr Box kPower = {8, 209, 70, 22};
constexpr Box kBatteryDown = {136, 209, 22, 22};
constexpr Box kBatteryText = {158, 209, 56, 22};
constexpr Box kBatteryUp = {214, 209, 22, 22};

// The battery in thousandths of a volt, as far as PWR_ReadVoltage's format
// goes; a step of the -/+ boxes.
constexpr int kMostMillivolts = 15999, kBatteryStep = 100;
int millivolts = 5500; // the controls' at rest

// What each mouse button holds, from its push to its release: nothing, a
// stick, a button line, or a box that acted once on its push. Each mouse
// button its own, so that two pushed together are let go each by its own.
enum class Grab { Free, Stick, Button, Once };
struct MouseGrab {
    Grab grab;
    int what; // the stick (0 left, 1 right) or button line
};
constexpr int kMouseButtons = 8;
MouseGrab grabs[kMouseButtons];

// The strip is one holder of each button line: it holds a line while a
// mouse button holds it or it is latched, and tells the controls only when
// that changes.
unsigned char pushed_on[kLines]; // mouse buttons holding each line
u32 latched;                     // lines latched by a right or Shift+click
u32 holding;                     // lines the strip holds, as sent

int drawn[2][2];         // each stick's positions as last drawn (x, y)
int sent[2][2];          // and as last sent by a drag
bool turned_off = false; // the power switch, once pushed

void damage(const Box &b) {
    if (win) win->damage(FL_DAMAGE_USER1, wx(b.x), wy(b.y), b.w * zoom, b.h * zoom);
}

ThumbStick thumb(int side) { return controls_thumb_stick(stick_mode, side == 1); }

// Repaints a stick whose position on the controls is no longer the one drawn.
void refresh_sticks() {
    for (int side = 0; side < 2; ++side) {
        const ThumbStick t = thumb(side);
        const int x = controls_stick_position(t.x), y = controls_stick_position(t.y);
        if (x == drawn[side][0] && y == drawn[side][1]) continue;
        drawn[side][0] = x;
        drawn[side][1] = y;
        damage(kStick[side]);
    }
}

// A pointer position (window pixels from the strip's top-left) over a
// stick's square as its positions, clamped: left to right and bottom to
// top 0 ... kStickMost, at every zoom over the travel's whole width.
void drag_stick(int side, int px, int py, bool first) {
    const Box &b = kStick[side];
    const int travel = kTravel * zoom;
    const int along[2] = {std::clamp(px - (b.x + kKnob) * zoom, 0, travel),
                          std::clamp(travel - (py - (b.y + kKnob) * zoom), 0, travel)};
    const ThumbStick t = thumb(side);
    const Control axis[2] = {t.x, t.y};
    for (int i = 0; i < 2; ++i) {
        const int pos = along[i] * kStickMost / travel;
        if (!first && pos == sent[side][i]) continue;
        sent[side][i] = pos;
        input_take(Input::stick_at(axis[i], pos));
    }
    refresh_sticks();
}

u16 battery_reading() { return u16((millivolts / 1000) << 12 | millivolts % 1000); }

void step_battery(int by) {
    millivolts = std::clamp(millivolts + by, 0, kMostMillivolts);
    input_take(Input::battery(battery_reading()));
    damage(kBatteryText);
}

// A line's holding brought in line with its mouse buttons and its latch.
void update_line(int line) {
    const u32 bit = u32(1) << line;
    const bool want = pushed_on[line] > 0 || (latched & bit);
    if (want == ((holding & bit) != 0)) return;
    holding ^= bit;
    input_take(Input::button(line, want));
    damage(button_box(line));
}

// A push of a mouse button at a strip pixel (px, py window pixels from
// the strip's top-left): what it lands on is that button's until its
// release. A latching push on a button line latches it, or lets go of it.
void push(MouseGrab &g, int px, int py, bool latching) {
    const int x = px / zoom, y = py / zoom;
    g = {Grab::Once, 0};
    for (int side = 0; side < 2; ++side)
        if (kStick[side].has(x, y)) {
            g = {Grab::Stick, side};
            drag_stick(side, px, py, true);
            return;
        }
    for (int line = 0; line < kLines; ++line)
        if (button_box(line).has(x, y)) {
            if (latching) {
                latched ^= u32(1) << line;
            } else {
                g = {Grab::Button, line};
                ++pushed_on[line];
            }
            update_line(line);
            return;
        }
    if (kPower.has(x, y) && !turned_off) {
        turned_off = true;
        input_take(Input::power_off());
        damage(kPower);
    } else if (kBatteryDown.has(x, y)) {
        step_battery(-kBatteryStep);
    } else if (kBatteryUp.has(x, y)) {
        step_battery(kBatteryStep);
    }
}

void release(MouseGrab &g) {
    if (g.grab == Grab::Button) {
        --pushed_on[g.what];
        update_line(g.what);
    }
    g = {Grab::Free, 0};
}

bool grabbing() {
    for (const MouseGrab &g : grabs)
        if (g.grab != Grab::Free) return true;
    return false;
}

MouseGrab &grab_of(int mouse_button) {
    return grabs[std::clamp(mouse_button, 0, kMouseButtons - 1)];
}

// ---- drawing

// The toolkit's 24-bit colours (fl_rgb_color's, none of them black).
constexpr Fl_Color rgb(unsigned r, unsigned g, unsigned b) { return r << 24 | g << 16 | b << 8; }
constexpr Fl_Color kBack = rgb(40, 40, 44), kFace = rgb(70, 70, 76), kEdge = rgb(150, 150, 160),
                   kText = rgb(220, 220, 225), kHeld = rgb(230, 160, 40),
                   kKnobInk = rgb(80, 200, 120), kOff = rgb(200, 60, 50);

// A box's face inside its edge, both a strip pixel wide at every zoom.
void frame(const Box &b, Fl_Color face) {
    fl_color(kEdge);
    fl_rectf(wx(b.x), wy(b.y), b.w * zoom, b.h * zoom);
    fl_color(face);
    fl_rectf(wx(b.x + 1), wy(b.y + 1), (b.w - 2) * zoom, (b.h - 2) * zoom);
}

void label(const Box &b, const char *text, Fl_Color ink = kText) {
    fl_color(ink);
    fl_draw(text, wx(b.x), wy(b.y), b.w * zoom, b.h * zoom, FL_ALIGN_CENTER, nullptr, 0);
}

void draw_stick(int side) {
    const Box &b = kStick[side];
    frame(b, kFace);
    // The travel's top-left: a knob's centre at positions 0, kStickMost.
    const int x0 = b.x + kKnob, y0 = b.y + kKnob, mid = kTravel / 2;
    fl_color(kBack);
    fl_rectf(wx(x0 + mid), wy(y0), zoom, (kTravel + 1) * zoom);
    fl_rectf(wx(x0), wy(y0 + mid), (kTravel + 1) * zoom, zoom);
    const ThumbStick t = thumb(side);
    fl_font(FL_HELVETICA, 9 * zoom);
    fl_color(kEdge);
    fl_draw(controls_name(t.y), wx(x0 + 3), wy(y0 + 11));
    fl_draw(controls_name(t.x), wx(x0 + 3), wy(y0 + kTravel - 3));
    drawn[side][0] = controls_stick_position(t.x);
    drawn[side][1] = controls_stick_position(t.y);
    const int travel = kTravel * zoom, r = kKnob * zoom;
    const int kx = wx(x0) + drawn[side][0] * travel / kStickMost;
    const int ky = wy(y0) + travel - drawn[side][1] * travel / kStickMost;
    fl_color(kKnobInk);
    fl_pie(kx - r, ky - r, 2 * r + 1, 2 * r + 1, 0, 360);
}

} // namespace

void place(Fl_Window *window, int x, int y, int mode, int scale) {
    win = window;
    ox = x;
    oy = y;
    stick_mode = mode;
    zoom = scale;
}

bool handle(int event, int x, int y) {
    const int px = x - ox, py = y - oy;
    switch (event) {
    case FL_PUSH: {
        if (x < ox || y < oy) return false;
        MouseGrab &g = grab_of(Fl::event_button());
        // The same button pushed again before its release came: let go first.
        release(g);
        push(g, px, py, Fl::event_button() == FL_RIGHT_MOUSE || Fl::event_state(FL_SHIFT));
        return true;
    }
    case FL_DRAG:
        if (!grabbing()) return false;
        for (const MouseGrab &g : grabs)
            if (g.grab == Grab::Stick) drag_stick(g.what, px, py, false);
        return true;
    case FL_RELEASE: {
        MouseGrab &g = grab_of(Fl::event_button());
        if (g.grab == Grab::Free) return false;
        // The toolkit may fold the last moves into the release.
        if (g.grab == Grab::Stick) drag_stick(g.what, px, py, false);
        release(g);
        return true;
    }
    default: return false;
    }
}

void draw() {
    if (!win) return;
    fl_color(kBack);
    fl_rectf(ox, oy, kWidth * zoom, win->h() - oy);
    draw_stick(0);
    draw_stick(1);
    fl_font(FL_HELVETICA, 10 * zoom);
    for (int line = 0; line < kLines; ++line) {
        const Box b = button_box(line);
        frame(b, (holding & u32(1) << line) != 0 ? kHeld : kFace);
        char n[4];
        std::snprintf(n, sizeof n, "%d", line);
        label(b, n);
    }
    frame(kPower, turned_off ? kOff : kFace);
    label(kPower, turned_off ? "power off" : "power on");
    frame(kBatteryDown, kFace);
    label(kBatteryDown, "-");
    frame(kBatteryUp, kFace);
    label(kBatteryUp, "+");
    char volts[16];
    std::snprintf(volts, sizeof volts, "%d.%03d V", millivolts / 1000, millivolts % 1000);
    label(kBatteryText, volts);
}

void pass() { refresh_sticks(); }

} // namespace strip
