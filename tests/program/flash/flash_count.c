/* Counts its starts in the flash: the count, 4 bytes at address 0 (erased:
   none yet), read before the display starts, one more written back at
   once, then shown and printed ("start N"). Each press of button 0 counts
   one more, so ("count N"). */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

static void keep(u32 count) {
    u8 bytes[4];
    bytes[0] = (u8)count;
    bytes[1] = (u8)(count >> 8);
    bytes[2] = (u8)(count >> 16);
    bytes[3] = (u8)(count >> 24);
    SPIFlash_EraseSector(0);
    SPIFlash_WriteBytes(0, 4, bytes);
}

int main(void) {
    u8 bytes[4];
    u32 count;
    char line[32];
    int held = 0;
    SPIFlash_ReadBytes(0, 4, bytes);
    count = (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
    if (count == 0xFFFFFFFFu) count = 0;
    keep(++count);
    snprintf(line, sizeof line, "start %u\n", (unsigned)count);
    fputs(line, stdout);
    fflush(stdout);
    LCD_Init();
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, line);
    for (;;) {
        const int down = !(ScanButtons() & 1u);
        if (down && !held) {
            keep(++count);
            printf("count %u\n", (unsigned)count);
            fflush(stdout);
        }
        held = down;
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
