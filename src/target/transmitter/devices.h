// The transmitter's other devices behind target.h's calls: the SPI flash,
// the serial line and the buzzer. The core keeps their state; a display or
// a host hangs itself on the hooks below for what is its own (a file the
// flash lives in, where the bytes sent go, a sound card).
#pragma once

#include <string>

#include "target.h"

// ---- The flash ----

// Its SPIFLASH_SIZE bytes as the firmware left them; erased (0xFF) until
// written.
u8 *flash_bytes();

// The flash kept in other memory from now on (a file mapped by the host,
// whose bytes are the flash's as they stand): SPIFLASH_SIZE bytes, read
// as they are; nullptr returns it to its own.
void flash_place(u8 *placed);

// Told of each change as it is made: a write's or an erase's range, after
// the bytes are in place. One at a time; nullptr for none.
void flash_watch(void (*changed)(u32 address, u32 length));

// Every byte erased, as at a start with no flash file.
void flash_erase_all();

// Called once, at the firmware's first flash call, before its work: a host
// that sets the flash from outside (a script's image) does it there at the
// latest. nullptr for none.
void flash_first_call(void (*first)());

// ---- The serial line ----

// Bytes for the firmware to receive, after those waiting already.
void serial_receive(const std::string &bytes);

// The bytes waiting for the firmware now.
std::size_t serial_waiting();

// Where the bytes the firmware sends go: standard output, flushed as they
// come, unless a display hangs its own here; nullptr for standard output.
void serial_output(void (*sent)(const u8 *data, u32 length));

// Nothing waiting (a new start).
void serial_reset();

// ---- The buzzer ----

namespace vextu {

// What it sounds now: hz (0 silent) and volume 0 ... 100.
struct Tone {
    u16 hz;
    u8 volume;
};

} // namespace vextu

vextu::Tone buzzer_tone();

// Told of each change of the tone, as it is made (hz 0: stopped); nullptr
// for none.
void buzzer_watch(void (*tone)(vextu::Tone now));

// Silent again (a new start).
void buzzer_reset();
