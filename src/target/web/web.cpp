// The browser target: the transmitter on a web page. The LCD is a frame of
// RGBA pixels that the page copies onto its canvas; the page feeds keys and
// touches, its sticks, buttons, battery and power switch into the panel
// through the calls below, between loop passes.
//
// The firmware's loop never returns, so the program is built with
// Asyncify: at every end of a pass (panel.h) the page gets the frame and
// control back, and lets the next pass start when it suits the browser
// (web.js).
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "target.h"
#include "target/transmitter/controller.h"
#include "target/transmitter/display.h"
#include "target/transmitter/panel.h"
#include "target/transmitter/rgb565.h"

// The page's side (web.js), and the browser's clock.
extern "C" {
double emscripten_get_now(void) noexcept;
void web_start(const uint32_t *frame, int width, int height);
void web_pass(int changed);
void web_off(void);
}

namespace {

constexpr int kW = lcd::kWidth, kH = lcd::kHeight;

// Each pixel as the canvas takes it: red, green, blue, alpha in memory order.
uint32_t frame[kH][kW];

// A pixel took another colour since the page last copied the frame.
bool changed;

// The clock's zero: the program's start.
const double start_ms = emscripten_get_now();

uint32_t rgba(unsigned color) {
    const Rgb888 c = rgb565_to_rgb888(color);
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | 0xFF000000u;
}

void plot(unsigned x, unsigned y, unsigned color) {
    const lcd::At at{x, y};
    if (!at.on_screen()) return;
    const uint32_t now = rgba(color);
    if (frame[at.y][at.x] == now) return;
    frame[at.y][at.x] = now;
    changed = true;
}

} // namespace

// The page's input, by the character a key stands for (see panel.h).
extern "C" {
[[gnu::used]] void web_key_down(int key) { panel_key_down(key); }
[[gnu::used]] void web_key_up(int key) { panel_key_up(key); }
[[gnu::used]] void web_release_all(void) { panel_release_all(); }
[[gnu::used]] void web_touch(int x, int y) { panel_touch(x, y); }
[[gnu::used]] void web_lift(void) { panel_lift(); }
// The page's controls: a stick (Control's number) at a position, a button
// line held or let go, the battery's reading, the power switch.
[[gnu::used]] void web_stick(int stick, int position) {
    if (stick >= int(Control::Throttle) && stick <= int(Control::Aileron))
        panel_stick(Control(stick), position);
}
[[gnu::used]] void web_button(int line, int down) {
    if (down)
        panel_button_down(line);
    else
        panel_button_up(line);
}
[[gnu::used]] void web_battery(int reading) { panel_battery(u16(reading)); }
[[gnu::used]] void web_turn_off(void) { panel_turn_off(); }
// The sticks under a thumb in a stick mode: x's Control | y's << 4.
[[gnu::used]] int web_thumb(int mode, int right) {
    const ThumbStick t = panel_thumb_stick(mode, right != 0);
    return int(t.x) | int(t.y) << 4;
}
// The panel's keys, the i-th's character; 0 past the last: the page takes
// the keys the program has.
[[gnu::used]] int web_key(int i) {
    return i >= 0 && size_t(i) < std::size(kPanelKeys) ? kPanelKeys[i].key : 0;
}
}

const char *target_name(void) { return "hwtest"; }

void target_start(void) {
    // Black until drawn, as the recording canvas is.
    const uint32_t black = rgba(0);
    for (auto &row : frame)
        for (uint32_t &px : row)
            px = black;
    changed = true;
    web_start(&frame[0][0], kW, kH);
}

void target_pass(void) {
    web_pass(changed ? 1 : 0);
    changed = false;
}

u32 target_clock_ms(void) { return u32(emscripten_get_now() - start_ms); }

// The page lives on; passes with nothing to run until the power goes off.
void target_hang(void) {
    for (;;) {
        target_pass();
        if (panel_power_off()) PWR_Shutdown();
    }
}

// The page stays; only the program ends.
void target_off(void) {
    web_off();
    std::exit(0);
}

const TargetSink target_sink = {plot};
