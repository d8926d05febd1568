// The flash, the serial line and the buzzer: their state, their calls of
// target.h, and the hooks a display or host hangs on them.
#include "target/transmitter/devices.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "target/transmitter/calls.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"

using namespace vextu;

namespace {

// ---- The flash ----

// Its own memory, erased at its first use rather than by a constructor: a
// firmware's static object may use the flash before this file's
// constructors would run, and its writes must stay.
u8 own_flash[SPIFLASH_SIZE];
bool own_erased = false;
u8 *flash = nullptr; // nullptr: its own, until first used

u8 *own() {
    if (!own_erased) std::memset(own_flash, 0xFF, sizeof own_flash);
    own_erased = true;
    return own_flash;
}

u8 *memory() {
    if (!flash) flash = own();
    return flash;
}
void (*flash_changed)(u32, u32) = nullptr;
void (*flash_first)() = nullptr;

// A host's last word on the flash, before the firmware's first look at it.
void flash_ready() {
    if (!flash_first) return;
    void (*const first)() = flash_first;
    flash_first = nullptr;
    first();
}

// A range past the flash's end is the program's fault, named as a display
// call before LCD_Init is. The sum in 64 bits: an address near 2^32 plus a
// length does not wrap round to pass. An erase names its sector's length
// and is past the end when its address is.
void in_flash(const char *call, u32 address, u32 length, bool erase = false) {
    if (std::uint64_t(address) + (erase ? 1 : length) <= SPIFLASH_SIZE) return;
    std::fprintf(stderr,
                 "%s: %s at address 0x%08" PRIX32 ", length %" PRIu32
                 ": past the flash's end (0x%X bytes)\n",
                 target_name(), call, address, length, SPIFLASH_SIZE);
    std::fflush(nullptr);
    std::_Exit(1);
}

void changed(u32 address, u32 length) {
    if (flash_changed) flash_changed(address, length);
}

// ---- The serial line ----

std::string received; // waiting for the firmware, oldest first
std::size_t taken;    // of those, already received
void (*sent_to)(const u8 *, u32) = nullptr;

void to_stdout(const u8 *data, u32 length) {
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
}

// ---- The buzzer ----

Tone tone{};
void (*tone_changed)(Tone) = nullptr;

void sound(Tone now) {
    tone = now;
    if (tone_changed) tone_changed(now);
}

} // namespace

u8 *flash_bytes() { return memory(); }
void flash_place(u8 *placed) { flash = placed ? placed : own(); }
void flash_watch(void (*c)(u32, u32)) { flash_changed = c; }
void flash_first_call(void (*first)()) { flash_first = first; }
void flash_erase_all() {
    std::memset(memory(), 0xFF, SPIFLASH_SIZE);
    changed(0, SPIFLASH_SIZE);
}

void SPIFlash_ReadBytes(u32 address, u32 length, u8 *buffer) {
    const TargetCall call("SPIFlash_ReadBytes");
    flash_ready();
    in_flash("SPIFlash_ReadBytes", address, length);
    if (length) std::memcpy(buffer, memory() + address, length);
}

void SPIFlash_WriteBytes(u32 address, u32 length, const u8 *data) {
    const TargetCall call("SPIFlash_WriteBytes");
    flash_ready();
    in_flash("SPIFlash_WriteBytes", address, length);
    if (!length) return;
    u8 *to = memory() + address;
    for (u32 i = 0; i < length; ++i)
        to[i] &= data[i];
    changed(address, length);
}

void SPIFlash_EraseSector(u32 address) {
    const TargetCall call("SPIFlash_EraseSector");
    flash_ready();
    in_flash("SPIFlash_EraseSector", address, SPIFLASH_SECTOR, true);
    const u32 first = address & ~u32(SPIFLASH_SECTOR - 1);
    std::memset(memory() + first, 0xFF, SPIFLASH_SECTOR);
    changed(first, SPIFLASH_SECTOR);
}

void SPIFlash_EraseChip(void) {
    const TargetCall call("SPIFlash_EraseChip");
    flash_ready();
    flash_erase_all();
}

void serial_receive(const std::string &bytes) {
    if (taken == received.size()) received.clear(), taken = 0;
    received += bytes;
}
std::size_t serial_waiting() { return received.size() - taken; }
void serial_output(void (*sent)(const u8 *, u32)) { sent_to = sent; }
void serial_reset() { received.clear(), taken = 0; }

void UART_Send(const u8 *data, u32 length) {
    const TargetCall call("UART_Send");
    if (length) (sent_to ? sent_to : to_stdout)(data, length);
}

u32 UART_Receive(u8 *buffer, u32 length) {
    const TargetCall call("UART_Receive");
    controls_reading(kReadingSerial);
    const std::size_t n = std::min<std::size_t>(length, serial_waiting());
    if (n) std::memcpy(buffer, received.data() + taken, n);
    taken += n;
    if (taken == received.size()) received.clear(), taken = 0;
    return u32(n);
}

Tone buzzer_tone() { return tone; }
void buzzer_watch(void (*t)(Tone)) { tone_changed = t; }
void buzzer_reset() { sound(Tone{}); }

void SOUND_Start(u16 hz, u8 volume) {
    const TargetCall call("SOUND_Start");
    sound(hz ? Tone{hz, u8(volume > 100 ? 100 : volume)} : Tone{});
}

void SOUND_Stop(void) {
    const TargetCall call("SOUND_Stop");
    sound(Tone{});
}
