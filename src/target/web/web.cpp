// The browser target: the transmitter on a web page. The firmware runs in a
// Web Worker of its own (worker.js), so that nothing it does can stop the
// page: the page's controls, status line and power button live on the
// page's thread, and the page ends a program that hangs. The LCD is a frame
// of RGBA pixels that the worker hands the page at the end of a pass; the
// page's keys, touches, sticks, buttons, battery and power switch come in
// through the funnel's input_apply and reach the controls at the pass end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "target.h"
#include "target/transmitter/controller.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/display.h"
#include "target/transmitter/input.h"
#include "target/transmitter/picture.h"
#include "target/transmitter/recorder.h"
#include "target/transmitter/rgb565.h"
#include "target/transmitter/schedule.h"
#include "target/transmitter/script.h"

using namespace vextu;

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
// The recording: a line of its script; the frame (RGBA) of its expect
// line's picture `file`; the script whole (stopped, with its off line).
void web_record_line(const char *text, int length);
void web_record_picture(const uint32_t *frame, const char *file);
void web_record_end(void);
// The play: a line of the script is wrong (it does not start); the line
// the play is at, a check failed (it pauses there: what it checked, as the
// script names it), the script's end (it pauses on the last screen); a
// line the page cannot check.
void web_play_wrong(int line, const char *why);
void web_play_at(int line);
void web_play_failed(int line, const char *what);
void web_play_ended(void);
void web_play_unchecked(int line, const char *what);
}

namespace {

// Each pixel as the canvas takes it: red, green, blue, alpha in memory order.
uint32_t frame[LCD_HEIGHT][LCD_WIDTH];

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

// ---- The session recorded (#record): the funnel watched, as the
// window's HWTEST_RECORD does, its script's lines handed to the page as
// they come, each picture as its frame ----

bool recording;
bool record_stop; // the page stopped it: done at this pass end
int pictures;     // session-N.png so far

void record_line(const std::string &line) { web_record_line(line.data(), int(line.size())); }

void record_input(const Input &in) {
    if (in.kind == InputKind::Clock) return recorder_clock(in.ms);
    recorder_input(in);
    if (in.kind != InputKind::Picture || !in.screen) return;
    // The frame is the screen at this pass end, as the picture is.
    const std::string file = "session-" + std::to_string(++pictures) + ".png";
    recorder_expect(file);
    web_record_picture(&frame[0][0], file.c_str());
}

// A played script's expects checked at the pass end now running: their
// lines follow it, as the window's session writes them.
std::vector<ScriptCommand> expects;

void record_pass() {
    recorder_pass();
    for (const ScriptCommand &c : expects)
        recorder_expect(c.file, c.picture);
    expects.clear();
}

const InputWatcher recorder = {record_pass, record_input};

void record_end() {
    // The replay ends where the page's session did, the power off.
    if (!controls_power_off()) recorder_input(Input::power_off());
    input_watch(nullptr);
    expects.clear();
    recording = record_stop = false;
    web_record_end();
}

// A picture waits (Save PNG while recording): the funnel takes the screen
// as the frame shows it.
const pic::Picture *screen_for_pictures() {
    if (!input_picture_waiting()) return nullptr;
    static pic::Picture screen;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const uint32_t px = frame[y][x];
            screen.at(x, y) = {uint8_t(px), uint8_t(px >> 8), uint8_t(px >> 16)};
        }
    return &screen;
}

// ---- A script played (#play-file, ?play=URL): its commands at the
// pass ends as every display runs them (schedule.h), on its clock, their
// inputs into the funnel; the page paces the passes. Taken over, the
// page's controls steer, and the clock is real time from the script's.
// The page has no files: shot writes nothing, and expect and
// expect-flash are told to the page as lines it cannot check ----

bool playing; // the script steers
// The pictures the script's expect lines name, in its order.
std::vector<std::string> expected;
// Taken over: the real clock, from the script's time then.
bool taken_over;
u32 taken_ms;
double taken_at;

void play_sent(const u8 *data, u32 length) {
    web_serial_sent(data, length);
    if (playing) schedule_sent(data, length);
}

// The pictures expect lines name, as the page found them (RGBA, a pixel
// of alpha 0 left out as the runner leaves it out), by the name the
// script gives; one the page has not is a line it cannot check.
struct Golden {
    int w, h;
    std::vector<uint32_t> rgba;
};
std::map<std::string, Golden> goldens;

bool golden_holds(const ScheduledCommand &c, const Golden &g) {
    const ScriptPicture &in = c.picture;
    if (g.w != in.w || g.h != in.h) return false;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const uint32_t want = g.rgba[size_t(y) * size_t(g.w) + size_t(x)];
            if (want >> 24 == 0) continue;
            if ((frame[in.y + y][in.x + x] ^ want) & 0xFFFFFFu) return false;
        }
    return true;
}

// An expect waits while the page has its picture and the frame differs.
bool play_holds(const ScheduledCommand &c) {
    const auto g = goldens.find(c.file);
    return g == goldens.end() || golden_holds(c, g->second);
}

// expect on the frame as it is; recorded, its line is the session's too,
// named as the script names it (the session saved beside the script).
bool play_expect(const ScheduledCommand &c, u32) {
    if (recording) {
        ScriptCommand kept{Op::Expect};
        kept.file = c.file;
        kept.picture = c.picture;
        kept.picture.waits = false;
        kept.picture.within = 0;
        expects.push_back(kept);
    }
    const auto g = goldens.find(c.file);
    if (g != goldens.end()) return golden_holds(c, g->second);
    web_play_unchecked(int(c.line), c.file.c_str());
    return true;
}

bool play_expect_flash(const ScheduledCommand &c) {
    web_play_unchecked(int(c.line), c.file.c_str());
    return true;
}

void play_failed(size_t line, const std::string &what, const std::string &) {
    web_play_failed(int(line), what.c_str());
}

void play_at(size_t line) { web_play_at(int(line)); }

// The page's part of the play: no power off at the end, no files, a
// smaller memory of what was sent.
ScheduleHooks play_hooks() {
    ScheduleHooks h{};
    h.holds = play_holds;
    h.expect = play_expect;
    h.expect_flash = play_expect_flash;
    h.failed = play_failed;
    h.at = play_at;
    h.ended = web_play_ended;
    h.most_sent = size_t(1) << 20;
    return h;
}

// The commands due at this pass end, their inputs into the funnel.
void play_pass() {
    if (playing && !schedule_ended() && !controls_power_off()) schedule_pass();
}

} // namespace

// The recording: started before main, the program's whole run from its
// start as a script (flash: the page's flash is the image file
// session.flash.bin beside it); stopped by the page at a pass end.
extern "C" {
[[gnu::used]] void web_record(int flash) {
    recorder_start(record_line);
    if (flash) {
        ScriptCommand image{Op::Flash};
        image.file = "session.flash.bin";
        recorder_line(image);
    }
    pictures = 0;
    recording = true;
    input_watch(&recorder);
}
[[gnu::used]] void web_record_stop(void) { record_stop = recording; }

// The play: the script's text (before main), read and checked whole; 0
// when it plays, else the wrong line's number (told by web_play_wrong).
// The clock lines at its top are the clock the program starts with.
[[gnu::used]] int web_play(const char *text, int length) {
    schedule_start(play_hooks());
    const std::string all(text, size_t(length));
    int line = 0;
    for (size_t at = 0; at <= all.size(); ++line) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string one = all.substr(at, end - at);
        at = end + 1;
        // A byte order mark some editors put at the start is no command.
        if (line == 0 && one.compare(0, 3, "\xEF\xBB\xBF") == 0) one.erase(0, 3);
        std::optional<ScriptCommand> c;
        std::string why = script_parse(one, c);
        if (why.empty() && c && c->op == Op::Flash)
            why = "flash: the page plays from its own flash (load the image with Flash: Load)";
        if (!why.empty()) {
            web_play_wrong(line + 1, why.c_str());
            return line + 1;
        }
        if (!c) continue;
        if (c->op == Op::Expect) expected.push_back(c->file);
        schedule_add(*c, size_t(line) + 1);
    }
    size_t wrong = 0;
    schedule_ready(size_t(line), &wrong); // no flash line: nothing wrong
    playing = true;
    return 0;
}
// The pictures the script's expect lines name, the i-th's ("" past the
// last), and one of them as the page found it.
[[gnu::used]] const char *web_play_picture(int i) {
    return i >= 0 && size_t(i) < expected.size() ? expected[size_t(i)].c_str() : "";
}
[[gnu::used]] void web_play_golden(const char *file, const uint32_t *rgba, int w, int h) {
    goldens[file] = {w, h, std::vector<uint32_t>(rgba, rgba + size_t(w) * size_t(h))};
}
// Taken over at this pass end: the page's controls steer from here on.
[[gnu::used]] void web_take_over(void) {
    if (!playing) return;
    playing = false;
    taken_over = true;
    taken_ms = schedule_clock();
    taken_at = emscripten_get_now();
    schedule_let_go();
}
}

// What the page takes from the program at start (worker.js); its input
// comes in through the funnel's input_apply, applied at the pass end.
extern "C" {
// The sticks under a thumb in a stick mode: x's Control | y's << 4.
[[gnu::used]] int web_thumb(int mode, int right) {
    const ThumbStick t = controls_thumb_stick(mode, right != 0);
    return int(t.x) | int(t.y) << 4;
}
// A stick's far end, and the battery's most in thousandths of a volt.
[[gnu::used]] int web_stick_most(void) { return kStickMost; }
[[gnu::used]] int web_battery_most(void) { return kBatteryMostMilli; }
// The reading PWR_ReadVoltage gives for thousandths of a volt.
[[gnu::used]] int web_battery_reading(int milli) { return battery_reading(milli); }
// The controls' keys, the i-th's character; 0 past the last: the page takes
// the keys the program has.
[[gnu::used]] int web_key(int i) {
    return i >= 0 && size_t(i) < std::size(kControlKeys) ? kControlKeys[i].key : 0;
}
// The name of call i (web_seen's), "" past the last.
[[gnu::used]] const char *web_call_name(int i) { return i >= 0 && i < kCallCount ? kCalls[i] : ""; }
// The devices' changes to the page from now on; the flash's bytes, where
// the page puts the image it keeps before main runs.
[[gnu::used]] u8 *web_devices(void) {
    flash_watch(web_flash_changed);
    serial_output(play_sent);
    buzzer_watch([](Tone now) { web_tone(now.hz, now.volume); });
    return flash_bytes();
}
}

// The device calls of the controls, each first told as the place the program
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
    web_start(&frame[0][0], LCD_WIDTH, LCD_HEIGHT);
    // Played, the page may hold the program at pass 0, before its first
    // pass, the screen black.
    if (playing) web_pass(1, 0);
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
    } else if (clock_read && script_clock() && !taken_over) {
        wait_ms = 1;
    } else if (clock_read) {
        wait_ms = 0;
        if (clock_reading == last_reading)
            wait_ms = start_ms + clock_reading + 1 - emscripten_get_now();
        if (wait_ms < 0) wait_ms = 0;
        last_reading = clock_reading;
    }
    clock_read = false;
    // The play's commands before the page may hold the pass: one that
    // fails, or the end, holds it at this screen.
    play_pass();
    web_pass(changed ? 1 : 0, wait_ms);
    changed = false;
    script_ms += kScriptClockStepMs;
    // What the page sent, taken from its ring in web_pass, reaches the controls.
    input_pass(screen_for_pictures());
    if (record_stop) record_end();
}

u32 target_clock_ms(void) {
    clock_read = true;
    // Taken over, the clock goes on from the script's time at real speed.
    const bool real = taken_over || !script_clock();
    // The real time only where it is read: a played pass costs microseconds.
    const u32 real_ms = real ? u32(emscripten_get_now() - start_ms) : 0;
    if (real) clock_reading = real_ms;
    const u32 now = playing      ? schedule_clock()
                    : taken_over ? taken_ms + u32(emscripten_get_now() - taken_at)
                    : real       ? real_ms
                                 : script_ms;
    // The recording carries what the program read.
    if (recording) input_take(Input::clock(now));
    return now;
}

// The page lives on; passes with nothing to run until the power goes off.
void target_hang(void) {
    for (;;) {
        target_pass();
        if (controls_power_off()) PWR_Shutdown();
    }
}

// The page stays and ends the worker; only the program ends.
void target_off(void) {
    seen(kPWR_Shutdown);
    if (recording) record_end();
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
