// The transmitter's inputs and its devices with fixed readings.
#include "target/transmitter/controls.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "target/transmitter/calls.h"
#include "target/transmitter/display.h"

using namespace vextu;

namespace {

struct Controls {
    u32 held;                                // button lines down now: those with holders
    u32 pressed;                             // buttons pressed since the last scan
    u32 keys;                                // digit keys down, a bit each by their button
    u16 holders[32];                         // per line: keys, fingers, joysticks ... on it
    int throttle, rudder, elevator, aileron; // positions 0 ... kStickMost
    u16 battery = 0x51F4;                    // as PWR_ReadVoltage reads it: 5.500 V
    u8 powerdown;
    u8 mouse;   // panel held now
    u8 touched; // panel pressed since the last look
    u16 mousex, mousey;
};

Controls controls;

// The device calls made since the last pass ended, a bit each.
enum Device : unsigned {
    kButtons = 1,
    kThrottle = 2,
    kRudder = 4,
    kElevator = 8,
    kAileron = 16,
    kTouchIrq = 32,
    kTouchCoords = 64,
    kVoltage = 128,
    kClock = 256,
};
unsigned made;
u32 passes;
// Passes since the power went off; a program that goes on past this many
// is ended as the power switch would end it.
u32 passes_off;
constexpr u32 kMostPassesOff = 100;

void pass_end() {
    made = 0;
    ++passes;
    target_pass();
    if (controls.powerdown && ++passes_off > kMostPassesOff) target_off();
}

// A call the program has made already this pass starts the next one.
void device_call(Device d) {
    if (made & d) pass_end();
    made |= d;
}

int clamped(int position) {
    return position < 0 ? 0 : position > kStickMost ? kStickMost : position;
}

// A stick reads its position from the top of the range down.
u16 stick_reading(int position) { return u16(0xFFFF - position); }

// The stick a control steps.
int &stick(Control c) {
    switch (c) {
    case Control::Throttle: return controls.throttle;
    case Control::Rudder: return controls.rudder;
    case Control::Elevator: return controls.elevator;
    default: return controls.aileron;
    }
}

// A line taken by one more holder, or left by one: held while any holds it.
void hold(int line) {
    if (controls.holders[line] == 0xFFFF) return;
    ++controls.holders[line];
    controls.held |= u32(1) << line;
    controls.pressed |= u32(1) << line;
}
void let_go(int line) {
    if (controls.holders[line] == 0 || --controls.holders[line] > 0) return;
    controls.held &= ~(u32(1) << line);
}

} // namespace

const ControlKey *controls_key(int key) {
    for (const ControlKey &k : kControlKeys)
        if (k.key == key) return &k;
    return nullptr;
}

char controls_button_key(int button) {
    for (const ControlKey &k : kControlKeys)
        if (k.control == Control::Button && k.value == button) return k.key;
    return 0;
}

const char *controls_name(Control c) {
    switch (c) {
    case Control::Throttle: return "throttle";
    case Control::Rudder: return "rudder";
    case Control::Elevator: return "elevator";
    case Control::Aileron: return "aileron";
    default: return "";
    }
}

int controls_button(int key) {
    const ControlKey *k = controls_key(key);
    return k && k->control == Control::Button ? k->value : -1;
}

void controls_key_down(int key) {
    const ControlKey *k = controls_key(key);
    if (!k) return;
    switch (k->control) {
    case Control::Button:
        // A key is one holder however often it repeats.
        if (controls.keys & u32(1) << k->value) break;
        controls.keys |= u32(1) << k->value;
        hold(k->value);
        break;
    case Control::Power: controls.powerdown = 1; break;
    default: {
        int &s = stick(k->control);
        s = clamped(s + k->value * kStickStep);
        break;
    }
    }
}

int controls_maps(int key) { return controls_key(key) != nullptr; }

void controls_key_up(int key) {
    const int b = controls_button(key);
    if (b < 0 || !(controls.keys & u32(1) << b)) return;
    controls.keys &= ~(u32(1) << b);
    let_go(b);
}

void controls_release_all(void) {
    controls.held = controls.keys = 0;
    std::memset(controls.holders, 0, sizeof controls.holders);
}

void controls_stick(Control c, int position) { stick(c) = clamped(position); }
int controls_stick_position(Control c) { return stick(c); }

void controls_button_down(int line) {
    if (line >= 0 && line <= 31) hold(line);
}
void controls_button_up(int line) {
    if (line >= 0 && line <= 31) let_go(line);
}

void controls_battery(u16 reading) { controls.battery = reading; }

ThumbStick controls_thumb_stick(int mode, bool right) {
    using C = Control;
    switch (mode) {
    case 1: return right ? ThumbStick{C::Aileron, C::Throttle} : ThumbStick{C::Rudder, C::Elevator};
    case 3: return right ? ThumbStick{C::Rudder, C::Throttle} : ThumbStick{C::Aileron, C::Elevator};
    case 4: return right ? ThumbStick{C::Rudder, C::Elevator} : ThumbStick{C::Aileron, C::Throttle};
    default:
        return right ? ThumbStick{C::Aileron, C::Elevator} : ThumbStick{C::Rudder, C::Throttle};
    }
}

void touch_press(int x, int y) {
    controls.mouse = 1;
    controls.touched = 1;
    controls.mousex = u16(x);
    controls.mousey = u16(y);
}

void touch_lift(void) { controls.mouse = 0; }

int controls_power_off(void) { return controls.powerdown; }
void controls_turn_off(void) { controls.powerdown = 1; }

void controls_reset(void) {
    controls = Controls{};
    made = 0;
    passes_off = 0;
}

u32 controls_passes(void) { return passes; }

void controls_reading(unsigned device) { device_call(Device(device)); }

// ---- Calls watched from outside ----

std::atomic<unsigned> calls::depth{0};
std::atomic<unsigned char> calls::wanted{calls::kNothing};
void (*calls::serve)() = nullptr;
std::atomic<const char *> calls::last{nullptr};
bool calls::watched = false;

// A call counted in already, with something wanted: served first when
// asked; while the other thread has the transmitter (it took it before
// this call came), a wait until it lets go.
void calls::enter_wanted() {
    for (;;) {
        unsigned char w = wanted.load(std::memory_order_acquire);
        if (w == kNothing) return;
        if (w == kAsked) {
            // Served once, at the outermost call, before it does anything.
            if (depth.load(std::memory_order_relaxed) == 1 &&
                wanted.compare_exchange_strong(w, kNothing, std::memory_order_acq_rel) && serve)
                serve();
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// ---- The device calls ----

void PWR_Init(void) { const TargetCall call("PWR_Init"); }
void Initialize_ButtonMatrix(void) { const TargetCall call("Initialize_ButtonMatrix"); }
void Initialize_Channels(void) { const TargetCall call("Initialize_Channels"); }
void SPIFlash_Init(void) { const TargetCall call("SPIFlash_Init"); }
void CYRF_Initialize(void) { const TargetCall call("CYRF_Initialize"); }
void UART_Initialize(void) { const TargetCall call("UART_Initialize"); }
void SPITouch_Init(void) { const TargetCall call("SPITouch_Init"); }
void SignOn(void) { const TargetCall call("SignOn"); }

int PWR_CheckPowerSwitch(void) {
    const TargetCall call("PWR_CheckPowerSwitch");
    pass_end();
    return controls.powerdown;
}

// A press shorter than a loop pass still shows in one scan.
u32 ScanButtons(void) {
    const TargetCall call("ScanButtons");
    device_call(kButtons);
    u32 down = controls.held | controls.pressed;
    controls.pressed = 0;
    return ~down;
}

u16 PWR_ReadVoltage(void) {
    const TargetCall call("PWR_ReadVoltage");
    device_call(kVoltage);
    return controls.battery;
}

u16 ReadThrottle(void) {
    const TargetCall call("ReadThrottle");
    device_call(kThrottle);
    return stick_reading(controls.throttle);
}
u16 ReadRudder(void) {
    const TargetCall call("ReadRudder");
    device_call(kRudder);
    return stick_reading(controls.rudder);
}
u16 ReadElevator(void) {
    const TargetCall call("ReadElevator");
    device_call(kElevator);
    return stick_reading(controls.elevator);
}
u16 ReadAileron(void) {
    const TargetCall call("ReadAileron");
    device_call(kAileron);
    return stick_reading(controls.aileron);
}

u32 CLOCK_ReadMs(void) {
    const TargetCall call("CLOCK_ReadMs");
    device_call(kClock);
    return target_clock_ms();
}

// Likewise a tap on the panel shows once, at the position it was made.
int SPITouch_IRQ(void) {
    const TargetCall call("SPITouch_IRQ");
    device_call(kTouchIrq);
    int irq = controls.mouse | controls.touched;
    controls.touched = 0;
    return irq;
}

struct touch SPITouch_GetCoords(void) {
    const TargetCall call("SPITouch_GetCoords");
    device_call(kTouchCoords);
    struct touch t = {0, 0, 0, 0};
    t.x = u8((controls.mousex * 256) / LCD_WIDTH);
    t.y = u8(controls.mousey);
    return t;
}

u8 *BOOTLOADER_Read(int idx) {
    const TargetCall call("BOOTLOADER_Read");
    static u8 str[3][80] = {{0}, {'V', 'e', 'x', 't', 'u', ' ', 'E', 'm', 'u'}, {0}};
    return str[idx == BL_ID ? 1 : 0];
}

u32 SPIFlash_ReadID(void) {
    const TargetCall call("SPIFlash_ReadID");
    return 0x12345678;
}
u32 ReadFlashID(void) {
    const TargetCall call("ReadFlashID");
    return 0;
}

void CYRF_GetMfgData(u8 *data) {
    const TargetCall call("CYRF_GetMfgData");
    static const u8 mfg[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    std::memcpy(data, mfg, sizeof mfg);
}
