// The on-screen controls, drawn with the toolkit beside the LCD.
#include "target/emu_vextu/strip.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>

#include "target/transmitter/panel.h"
#include "target/transmitter/session.h"

namespace strip {
namespace {

Fl_Window *win = nullptr;
int ox = 0, oy = 0; // the strip's top-left in the window
int stick_mode = 2;

struct Box {
    int x, y, w, h; // in the strip
    bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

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
int millivolts = 5500; // the panel's at rest

// What the mouse holds: nothing, a stick, a button line, or a box that
// acts once on its push.
enum class Grab { Free, Stick, Button, Once };
Grab grab = Grab::Free;
int grabbed = 0;         // the stick (0 left, 1 right) or button line
int held_line = -1;      // the button line drawn held
int drawn[2][2];         // each stick's positions as last drawn (x, y)
int sent[2][2];          // and as last sent by a drag
bool turned_off = false; // the power switch, once pushed

void damage(const Box &b) {
    if (win) win->damage(FL_DAMAGE_USER1, ox + b.x, oy + b.y, b.w, b.h);
}

ThumbStick thumb(int side) { return panel_thumb_stick(stick_mode, side == 1); }

// Repaints a stick whose panel position is no longer the one drawn.
void refresh_sticks() {
    for (int side = 0; side < 2; ++side) {
        const ThumbStick t = thumb(side);
        const int x = panel_stick_position(t.x), y = panel_stick_position(t.y);
        if (x == drawn[side][0] && y == drawn[side][1]) continue;
        drawn[side][0] = x;
        drawn[side][1] = y;
        damage(kStick[side]);
    }
}

// A pointer position over a stick's square as its positions, clamped:
// left to right and bottom to top 0 ... kStickMost.
void drag_stick(int side, int px, int py, bool first) {
    const Box &b = kStick[side];
    const int along[2] = {std::clamp(px - b.x - kKnob, 0, kTravel),
                          std::clamp(kTravel - (py - b.y - kKnob), 0, kTravel)};
    const ThumbStick t = thumb(side);
    const Control axis[2] = {t.x, t.y};
    for (int i = 0; i < 2; ++i) {
        const int pos = along[i] * kStickMost / kTravel;
        if (!first && pos == sent[side][i]) continue;
        sent[side][i] = pos;
        session_stick(axis[i], pos);
    }
    refresh_sticks();
}

u16 battery_reading() { return u16((millivolts / 1000) << 12 | millivolts % 1000); }

void step_battery(int by) {
    millivolts = std::clamp(millivolts + by, 0, kMostMillivolts);
    session_battery(battery_reading());
    damage(kBatteryText);
}

// A push: what it lands on takes the mouse until the release.
void push(int px, int py) {
    grab = Grab::Once;
    for (int side = 0; side < 2; ++side)
        if (kStick[side].has(px, py)) {
            grab = Grab::Stick;
            grabbed = side;
            drag_stick(side, px, py, true);
            return;
        }
    for (int line = 0; line < kLines; ++line)
        if (button_box(line).has(px, py)) {
            grab = Grab::Button;
            grabbed = held_line = line;
            session_button(line, true);
            damage(button_box(line));
            return;
        }
    if (kPower.has(px, py) && !turned_off) {
        turned_off = true;
        session_turn_off();
        damage(kPower);
    } else if (kBatteryDown.has(px, py)) {
        step_battery(-kBatteryStep);
    } else if (kBatteryUp.has(px, py)) {
        step_battery(kBatteryStep);
    }
}

void release() {
    if (grab == Grab::Button) {
        session_button(grabbed, false);
        held_line = -1;
        damage(button_box(grabbed));
    }
    grab = Grab::Free;
}

// ---- drawing

// The toolkit's 24-bit colours (fl_rgb_color's, none of them black).
constexpr Fl_Color rgb(unsigned r, unsigned g, unsigned b) { return r << 24 | g << 16 | b << 8; }
constexpr Fl_Color kBack = rgb(40, 40, 44), kFace = rgb(70, 70, 76), kEdge = rgb(150, 150, 160),
                   kText = rgb(220, 220, 225), kHeld = rgb(230, 160, 40),
                   kKnobInk = rgb(80, 200, 120), kOff = rgb(200, 60, 50);

void frame(const Box &b, Fl_Color face) {
    fl_color(face);
    fl_rectf(ox + b.x, oy + b.y, b.w, b.h);
    fl_color(kEdge);
    fl_rect(ox + b.x, oy + b.y, b.w, b.h);
}

void label(const Box &b, const char *text, Fl_Color ink = kText) {
    fl_color(ink);
    fl_draw(text, ox + b.x, oy + b.y, b.w, b.h, FL_ALIGN_CENTER, nullptr, 0);
}

void draw_stick(int side) {
    const Box &b = kStick[side];
    frame(b, kFace);
    // The travel's top-left: a knob's centre at positions 0, kStickMost.
    const int x0 = ox + b.x + kKnob, y0 = oy + b.y + kKnob, mid = kTravel / 2;
    fl_color(kBack);
    fl_line(x0 + mid, y0, x0 + mid, y0 + kTravel);
    fl_line(x0, y0 + mid, x0 + kTravel, y0 + mid);
    const ThumbStick t = thumb(side);
    fl_font(FL_HELVETICA, 9);
    fl_color(kEdge);
    fl_draw(panel_control_name(t.y), x0 + 3, y0 + 11);
    fl_draw(panel_control_name(t.x), x0 + 3, y0 + kTravel - 3);
    drawn[side][0] = panel_stick_position(t.x);
    drawn[side][1] = panel_stick_position(t.y);
    const int kx = x0 + drawn[side][0] * kTravel / kStickMost;
    const int ky = y0 + kTravel - drawn[side][1] * kTravel / kStickMost;
    fl_color(kKnobInk);
    fl_pie(kx - kKnob, ky - kKnob, 2 * kKnob + 1, 2 * kKnob + 1, 0, 360);
}

} // namespace

void place(Fl_Window *window, int x, int y, int mode) {
    win = window;
    ox = x;
    oy = y;
    stick_mode = mode;
}

bool handle(int event, int x, int y) {
    const int px = x - ox, py = y - oy;
    switch (event) {
    case FL_PUSH:
        if (x < ox || y < oy) return false;
        push(px, py);
        return true;
    case FL_DRAG:
        if (grab == Grab::Free) return false;
        if (grab == Grab::Stick) drag_stick(grabbed, px, py, false);
        return true;
    case FL_RELEASE:
        if (grab == Grab::Free) return false;
        // The toolkit may fold the last moves into the release.
        if (grab == Grab::Stick) drag_stick(grabbed, px, py, false);
        release();
        return true;
    default: return false;
    }
}

void draw() {
    if (!win) return;
    fl_color(kBack);
    fl_rectf(ox, oy, kWidth, win->h() - oy);
    draw_stick(0);
    draw_stick(1);
    fl_font(FL_HELVETICA, 10);
    for (int line = 0; line < kLines; ++line) {
        const Box b = button_box(line);
        frame(b, line == held_line ? kHeld : kFace);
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
