// The browser target: the transmitter on a web page. The firmware runs in a
// Web Worker of its own (worker.js), so that nothing it does can stop the
// page: the page's controls, status line and power button live on the
// page's thread, and the page ends a program that hangs. The LCD is a frame
// of RGBA pixels that the worker hands the page at the end of a pass; the
// page's keys, touches, sticks, buttons, battery and power switch come in
// through the funnel's input_apply and reach the panel at the pass end.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "target.h"
#include "target/transmitter/controller.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/display.h"
#include "target/transmitter/input.h"
#include "target/transmitter/panel.h"
#include "target/transmitter/rgb565.h"

// The worker's side (web.js, worker.js), and the browser's clock.
extern "C" {
double emscripten_get_now(void) noexcept;
void web_start(const uint32_t *frame, int width, int height);
// A pass has ended: changed, a pixel took another colour; wait_ms, how long
// an unchanged pass may wait for input (below 0: up to a frame).
void web_pass(int changed, double wait_ms);
// The clock the page asked for: 1 for the headless runner's (a millisecond
// a pass from 0), 0 for real time.
int web_script_clock(void);
// The program was last seen in this call (kCalls' index).
void web_seen(int call);
// Drawing and no pass end for a while: the page may be shown the frame
// as it is (a loop that never ends a pass is still seen).
void web_show(void);
void web_off(void);
// The flash's bytes at address changed (the page stores them); bytes sent
// on the serial line; the buzzer's tone now (hz 0: silent).
void web_flash_changed(u32 address, u32 length);
void web_serial_sent(const u8 *data, u32 length);
void web_tone(int hz, int volume);
}

namespace {

constexpr int kW = lcd::kWidth, kH = lcd::kHeight;

// Each pixel as the canvas takes it: red, green, blue, alpha in memory order.
uint32_t frame[kH][kW];

// A pixel took another colour since the page last copied the frame.
bool changed;

// The clock's zero: the program's start.
const double start_ms = emscripten_get_now();

// The clock: the headless runner's (script) or real time, and what this
// pass read of it.
bool script_clock() {
    static const bool script = web_script_clock() != 0;
    return script;
}
u32 script_ms;
bool clock_read;
u32 clock_reading;
// The reading of the last pass that read the clock.
u32 last_reading = ~u32(0);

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
    static unsigned plotted;
    if (++plotted % 4096 == 0) web_show();
}

// The device and display calls, by the name the page tells a hang by.
// clang-format off
#define VEXTU_WEB_CALLS(X)                                                                         \
    X(PWR_Init) X(PWR_CheckPowerSwitch) X(PWR_ReadVoltage) X(PWR_Shutdown)                         \
    X(Initialize_ButtonMatrix) X(ScanButtons) X(Initialize_Channels) X(ReadThrottle)               \
    X(ReadRudder) X(ReadElevator) X(ReadAileron) X(CLOCK_ReadMs) X(SPIFlash_Init)                  \
    X(SPIFlash_ReadID) X(ReadFlashID) X(CYRF_Initialize) X(CYRF_GetMfgData) X(UART_Initialize)     \
    X(SPITouch_Init) X(SPITouch_IRQ) X(SPITouch_GetCoords) X(SignOn) X(BOOTLOADER_Read)            \
    X(SPIFlash_ReadBytes) X(SPIFlash_WriteBytes) X(SPIFlash_EraseSector) X(SPIFlash_EraseChip)     \
    X(UART_Send) X(UART_Receive) X(SOUND_Start) X(SOUND_Stop)                                      \
    X(LCD_Init) X(LCD_SetDrawArea) X(LCD_DrawStart) X(LCD_DrawPixel) X(LCD_DrawStop)               \
    X(LCD_DrawPixelXY)
// clang-format on

#define VEXTU_WEB_ID(name) k##name,
enum Call : int { VEXTU_WEB_CALLS(VEXTU_WEB_ID) kCallCount };
#define VEXTU_WEB_NAME(name) #name,
constexpr const char *kCalls[] = {VEXTU_WEB_CALLS(VEXTU_WEB_NAME)};

// Told to the page only when it changes: a pixel stream costs a compare.
int last_seen = -1;
void seen(Call call) {
    if (call == last_seen) return;
    last_seen = call;
    web_seen(call);
}

} // namespace

// What the page takes from the program at start (worker.js); its input
// comes in through the funnel's input_apply, applied at the pass end.
extern "C" {
// The sticks under a thumb in a stick mode: x's Control | y's << 4.
[[gnu::used]] int web_thumb(int mode, int right) {
    const ThumbStick t = panel_thumb_stick(mode, right != 0);
    return int(t.x) | int(t.y) << 4;
}
// A stick's far end, and the battery's most in thousandths of a volt.
[[gnu::used]] int web_stick_most(void) { return kStickMost; }
[[gnu::used]] int web_battery_most(void) { return kBatteryMostMilli; }
// The reading PWR_ReadVoltage gives for thousandths of a volt.
[[gnu::used]] int web_battery_reading(int milli) { return battery_reading(milli); }
// The panel's keys, the i-th's character; 0 past the last: the page takes
// the keys the program has.
[[gnu::used]] int web_key(int i) {
    return i >= 0 && size_t(i) < std::size(kPanelKeys) ? kPanelKeys[i].key : 0;
}
// The name of call i (web_seen's), "" past the last.
[[gnu::used]] const char *web_call_name(int i) { return i >= 0 && i < kCallCount ? kCalls[i] : ""; }
// The devices' changes to the page from now on; the flash's bytes, where
// the page puts the image it keeps before main runs.
[[gnu::used]] u8 *web_devices(void) {
    flash_watch(web_flash_changed);
    serial_output(web_serial_sent);
    buzzer_watch([](Tone now) { web_tone(now.hz, now.volume); });
    return flash_bytes();
}
}

// The device calls of the panel, each first told as the place the program
// was last seen (linked with --wrap: the firmware's calls land here).
#define VEXTU_WEB_WRAP(ret, name, params, args)                                                    \
    extern "C" ret __real_##name params;                                                           \
    extern "C" ret __wrap_##name params {                                                          \
        seen(k##name);                                                                             \
        return __real_##name args;                                                                 \
    }
VEXTU_WEB_WRAP(void, PWR_Init, (void), ())
VEXTU_WEB_WRAP(int, PWR_CheckPowerSwitch, (void), ())
VEXTU_WEB_WRAP(u16, PWR_ReadVoltage, (void), ())
VEXTU_WEB_WRAP(void, Initialize_ButtonMatrix, (void), ())
VEXTU_WEB_WRAP(u32, ScanButtons, (void), ())
VEXTU_WEB_WRAP(void, Initialize_Channels, (void), ())
VEXTU_WEB_WRAP(u16, ReadThrottle, (void), ())
VEXTU_WEB_WRAP(u16, ReadRudder, (void), ())
VEXTU_WEB_WRAP(u16, ReadElevator, (void), ())
VEXTU_WEB_WRAP(u16, ReadAileron, (void), ())
VEXTU_WEB_WRAP(u32, CLOCK_ReadMs, (void), ())
VEXTU_WEB_WRAP(void, SPIFlash_Init, (void), ())
VEXTU_WEB_WRAP(u32, SPIFlash_ReadID, (void), ())
VEXTU_WEB_WRAP(u32, ReadFlashID, (void), ())
VEXTU_WEB_WRAP(void, CYRF_Initialize, (void), ())
VEXTU_WEB_WRAP(void, CYRF_GetMfgData, (u8 * data), (data))
VEXTU_WEB_WRAP(void, UART_Initialize, (void), ())
VEXTU_WEB_WRAP(void, SPITouch_Init, (void), ())
VEXTU_WEB_WRAP(int, SPITouch_IRQ, (void), ())
VEXTU_WEB_WRAP(struct touch, SPITouch_GetCoords, (void), ())
VEXTU_WEB_WRAP(void, SignOn, (void), ())
VEXTU_WEB_WRAP(u8 *, BOOTLOADER_Read, (int idx), (idx))
VEXTU_WEB_WRAP(void, SPIFlash_ReadBytes, (u32 address, u32 length, u8 *buffer),
               (address, length, buffer))
VEXTU_WEB_WRAP(void, SPIFlash_WriteBytes, (u32 address, u32 length, const u8 *data),
               (address, length, data))
VEXTU_WEB_WRAP(void, SPIFlash_EraseSector, (u32 address), (address))
VEXTU_WEB_WRAP(void, SPIFlash_EraseChip, (void), ())
VEXTU_WEB_WRAP(void, UART_Send, (const u8 *data, u32 length), (data, length))
VEXTU_WEB_WRAP(u32, UART_Receive, (u8 * buffer, u32 length), (buffer, length))
VEXTU_WEB_WRAP(void, SOUND_Start, (u16 hz, u8 volume), (hz, volume))
VEXTU_WEB_WRAP(void, SOUND_Stop, (void), ())

const char *target_name(void) { return "hwtest"; }

void target_start(void) {
    seen(kLCD_Init);
    // Black until drawn, as the recording canvas is.
    const uint32_t black = rgba(0);
    for (auto &row : frame)
        for (uint32_t &px : row)
            px = black;
    changed = true;
    web_start(&frame[0][0], kW, kH);
}

// A pass that drew nothing waits for input; one that read the real clock
// waits not at all where the clock moved since the pass before, and no
// longer than its next millisecond where it stood: a loop waiting on the
// clock sees every millisecond, and sleeps between them. Under the
// script's clock, whose millisecond is a pass, such a pass waits one.
// Serial bytes still waiting for the program: no wait at all, so that a
// loop that takes a byte a pass takes a line at once.
void target_pass(void) {
    double wait_ms = -1;
    if (serial_waiting()) {
        wait_ms = 0;
    } else if (clock_read && script_clock()) {
        wait_ms = 1;
    } else if (clock_read) {
        wait_ms = 0;
        if (clock_reading == last_reading)
            wait_ms = start_ms + clock_reading + 1 - emscripten_get_now();
        if (wait_ms < 0) wait_ms = 0;
        last_reading = clock_reading;
    }
    clock_read = false;
    web_pass(changed ? 1 : 0, wait_ms);
    changed = false;
    script_ms += kScriptClockStepMs;
    // What the page sent, taken from its ring in web_pass, reaches the panel.
    input_pass();
}

u32 target_clock_ms(void) {
    clock_read = true;
    if (script_clock()) return script_ms;
    clock_reading = u32(emscripten_get_now() - start_ms);
    return clock_reading;
}

// The page lives on; passes with nothing to run until the power goes off.
void target_hang(void) {
    for (;;) {
        target_pass();
        if (panel_power_off()) PWR_Shutdown();
    }
}

// The page stays and ends the worker; only the program ends.
void target_off(void) {
    seen(kPWR_Shutdown);
    web_off();
    std::_Exit(0);
}

// ---- The pixel sink, each call first told as the place the program was
// last seen ----

namespace {

void sink_pixel(unsigned x, unsigned y, unsigned color) {
    seen(kLCD_DrawPixel);
    plot(x, y, color);
}
void sink_pixel_xy(unsigned x, unsigned y, unsigned color) {
    seen(kLCD_DrawPixelXY);
    plot(x, y, color);
}
void sink_draw_area(unsigned, unsigned, unsigned, unsigned) { seen(kLCD_SetDrawArea); }
void sink_draw_start() { seen(kLCD_DrawStart); }
void sink_draw_stop() { seen(kLCD_DrawStop); }

} // namespace

const TargetSink target_sink = {sink_pixel, sink_pixel_xy, sink_draw_area, sink_draw_start,
                                sink_draw_stop};
