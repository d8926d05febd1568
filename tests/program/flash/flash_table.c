/* The SPI flash's rules, a case each: a case's calls, then the bytes they
   must leave. Prints "ok NAME" or "FAIL NAME: ..." a line a case on
   standard output and draws how many held; then, when FLASH_FAULT names
   one, makes that faulty call (a range past the end), which must end the
   program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

static char why[160];

/* The n bytes at address read back as `want`; else why not, in `why`. */
static int reads(u32 address, u32 n, const u8 *want) {
    u8 got[64];
    SPIFlash_ReadBytes(address, n, got);
    for (u32 i = 0; i < n; ++i)
        if (got[i] != want[i]) {
            snprintf(why, sizeof why, "at 0x%06X wanted 0x%02X, got 0x%02X",
                     (unsigned)(address + i), want[i], got[i]);
            return 0;
        }
    return 1;
}

/* The n bytes at address all `value`. */
static int all(u32 address, u32 n, u8 value) {
    u8 want[64];
    for (u32 at = 0; at < n; at += 64) {
        const u32 part = n - at < 64 ? n - at : 64;
        memset(want, value, part);
        if (!reads(address + at, part, want)) return 0;
    }
    return 1;
}

static void program(u32 address, u32 n, u8 value) {
    u8 bytes[64];
    memset(bytes, value, sizeof bytes);
    for (u32 at = 0; at < n; at += 64)
        SPIFlash_WriteBytes(address + at, n - at < 64 ? n - at : 64, bytes);
}

static int starts_erased(void) {
    return all(0, 4096, 0xFF) && all(SPIFLASH_SIZE - 4096, 4096, 0xFF);
}

static int program_after_erase(void) {
    static const u8 data[] = {0x12, 0x34, 0x00, 0xFE};
    static const u8 want[] = {0xFF, 0x12, 0x34, 0x00, 0xFE, 0xFF};
    SPIFlash_EraseSector(0x2000);
    SPIFlash_WriteBytes(0x2010, sizeof data, data);
    return reads(0x200F, sizeof want, want);
}

/* Programming only clears bits: old AND new, and 0xFF changes nothing. */
static int program_over_programmed_bits(void) {
    static const u8 first[] = {0xF0, 0x0F, 0xAA, 0x00};
    static const u8 second[] = {0x3C, 0x3C, 0x55, 0xFF};
    static const u8 want[] = {0x30, 0x0C, 0x00, 0x00};
    SPIFlash_EraseSector(0x3000);
    SPIFlash_WriteBytes(0x3000, sizeof first, first);
    SPIFlash_WriteBytes(0x3000, sizeof second, second);
    return reads(0x3000, sizeof want, want);
}

/* The sector holding the address, all of it and nothing beside it. */
static int erase_sector_holding_address(void) {
    program(0x4FF0, 0x1020, 0x00); /* the end of sector 4 to the start of 6 */
    SPIFlash_EraseSector(0x5ABC);
    return all(0x4FF0, 16, 0x00) && all(0x5000, SPIFLASH_SECTOR, 0xFF) && all(0x6000, 16, 0x00);
}

static int erase_chip(void) {
    program(0, 1, 0x00);
    program(0x200000, 1, 0x00);
    program(SPIFLASH_SIZE - 1, 1, 0x00);
    SPIFlash_EraseChip();
    return all(0, 1, 0xFF) && all(0x200000, 1, 0xFF) && all(SPIFLASH_SIZE - 1, 1, 0xFF) &&
           all(0x4FF0, 16, 0xFF);
}

/* A range ending at the end is in the flash, the last sector too, and a
   range of no bytes at the end reads nothing. */
static int ranges_at_the_end(void) {
    static const u8 data[] = {0x5A, 0xA5};
    u8 none = 0x77;
    SPIFlash_EraseSector(SPIFLASH_SIZE - 1);
    SPIFlash_WriteBytes(SPIFLASH_SIZE - 2, 2, data);
    SPIFlash_ReadBytes(SPIFLASH_SIZE, 0, &none);
    SPIFlash_WriteBytes(SPIFLASH_SIZE, 0, data);
    if (none != 0x77) {
        snprintf(why, sizeof why, "a read of no bytes wrote 0x%02X", none);
        return 0;
    }
    return reads(SPIFLASH_SIZE - 2, 2, data) && all(SPIFLASH_SIZE - SPIFLASH_SECTOR, 16, 0xFF);
}

static const struct {
    const char *name;
    int (*holds)(void);
} cases[] = {
    {"starts_erased", starts_erased},
    {"program_after_erase", program_after_erase},
    {"program_over_programmed_bits", program_over_programmed_bits},
    {"erase_sector_holding_address", erase_sector_holding_address},
    {"erase_chip", erase_chip},
    {"ranges_at_the_end", ranges_at_the_end},
};

/* The faults, each a range past the end: the program ends in the call. */
static void fault(const char *name) {
    static u8 buffer[64];
    if (!strcmp(name, "write_past_end")) SPIFlash_WriteBytes(SPIFLASH_SIZE - 2, 3, buffer);
    if (!strcmp(name, "read_past_end")) SPIFlash_ReadBytes(SPIFLASH_SIZE, 1, buffer);
    /* 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits */
    if (!strcmp(name, "read_wrapping_round")) SPIFlash_ReadBytes(0xFFFFFFF0u, 0x20, buffer);
    if (!strcmp(name, "write_longer_than_the_flash"))
        SPIFlash_WriteBytes(0, 0xFFFFFFFFu, buffer);
    if (!strcmp(name, "erase_past_end")) SPIFlash_EraseSector(SPIFLASH_SIZE);
    if (!strcmp(name, "erase_far_past_end")) SPIFlash_EraseSector(0xFFFFFFFFu);
    printf("fault %s: the program went on\n", name);
    fflush(stdout);
}

int main(void) {
    char line[48];
    unsigned held = 0, n = sizeof cases / sizeof cases[0];
    const char *faulty = getenv("FLASH_FAULT");
    LCD_Init();
    LCD_Clear(0);
    for (unsigned i = 0; i < n; ++i) {
        why[0] = '\0';
        if (cases[i].holds()) {
            ++held;
            printf("ok %s\n", cases[i].name);
        } else {
            printf("FAIL %s: %s\n", cases[i].name, why);
        }
    }
    snprintf(line, sizeof line, "flash: %u of %u cases hold\n", held, n);
    fputs(line, stdout);
    fflush(stdout);
    LCD_PrintStringXY(10, 10, line);
    if (faulty) fault(faulty);
    for (;;)
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
}
