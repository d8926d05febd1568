// The flash in the transmitter's core: its calls end no loop pass, and the
// hooks a host hangs on it (memory of its own, changes watched, a last
// word before the firmware's first look) see what they should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "target.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/display.h"

// The controls' target side: nothing beyond the controls here.
const char *target_name(void) { return "test_flash_core"; }
void target_pass(void) {}
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

namespace {

// A firmware's settings read and written by a static object's constructor,
// which may run before the core's own: the flash is erased for it, and
// what it wrote stays.
struct EarlySettings {
    u8 found = 0;
    EarlySettings() {
        SPIFlash_ReadBytes(0x20, 1, &found);
        const u8 mark = 0x5A;
        SPIFlash_WriteBytes(0x20, 1, &mark);
    }
} early;

TEST(FlashCalls, UsedBeforeMainByAStaticObject) {
    EXPECT_EQ(early.found, 0xFF) << "the flash was not erased yet";
    u8 got = 0;
    SPIFlash_ReadBytes(0x20, 1, &got);
    EXPECT_EQ(got, 0x5A) << "the write before main was lost";
}

std::vector<std::pair<u32, u32>> changes;
void note(u32 address, u32 length) { changes.emplace_back(address, length); }

int firsts;
u8 *placed;
// The host's last word: the flash laid in place, as a script's image is.
void first() {
    ++firsts;
    placed[7] = 0x42;
}

// A loop that reads the flash between two scans of the buttons makes one
// pass, not one a flash call: the flash is no reading of the controls.
TEST(FlashCalls, EndNoPass) {
    u8 bytes[4] = {1, 2, 3, 4};
    ScanButtons();
    const u32 before = controls_passes();
    for (int i = 0; i < 3; ++i) {
        SPIFlash_ReadBytes(0, sizeof bytes, bytes);
        SPIFlash_WriteBytes(0x100, sizeof bytes, bytes);
        SPIFlash_EraseSector(0x100);
        SPIFlash_EraseChip();
    }
    EXPECT_EQ(controls_passes(), before);
    ScanButtons();
    EXPECT_EQ(controls_passes(), before + 1) << "a scan made again ends a pass";
}

// Each change told as it is made, with the range it changed: an erase's
// whole sector, the chip's every byte; a write of no bytes is no change.
// The flash in a host's memory from its first call on, the host's last
// word run once before the first call's work.
TEST(FlashHooks, MemoryChangesAndFirstCall) {
    static u8 memory[SPIFLASH_SIZE];
    placed = memory;
    flash_place(memory);
    flash_watch(note);
    flash_first_call(first);
    u8 got = 0;
    SPIFlash_ReadBytes(7, 1, &got);
    EXPECT_EQ(got, 0x42) << "the first read came before the host's last word";
    const u8 data[3] = {0x0F, 0xF0, 0x00};
    SPIFlash_WriteBytes(0x1FFE, 3, data);
    SPIFlash_WriteBytes(0x10, 0, data);
    SPIFlash_EraseSector(0x1FFF);
    SPIFlash_EraseChip();
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(changes, (std::vector<std::pair<u32, u32>>{
                           {0x1FFE, 3}, {0x1000, SPIFLASH_SECTOR}, {0, SPIFLASH_SIZE}}));
    EXPECT_EQ(memory[0x2000], 0xFF);
    // Back in its own memory, which nothing above touched.
    flash_place(nullptr);
    flash_watch(nullptr);
    SPIFlash_ReadBytes(7, 1, &got);
    EXPECT_EQ(got, 0xFF);
    EXPECT_EQ(flash_bytes()[0x1FFE], 0xFF);
}

} // namespace
