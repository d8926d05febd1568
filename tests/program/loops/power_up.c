/* Waits 300 ms on the clock before it starts the display (a power-up
   wait), then shows when it came up, the clock reads the wait took, and
   the time since, from the clock. */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    char line[40];
    unsigned reads = 1;
    const u32 up = CLOCK_ReadMs();
    while (CLOCK_ReadMs() - up < 300)
        ++reads;
    LCD_Init();
    LCD_Clear(0);
    snprintf(line, sizeof line, "up at %lu ms, %u reads\n", (unsigned long)up, reads);
    LCD_PrintStringXY(10, 10, line);
    for (;;) {
        snprintf(line, sizeof line, "%6lu ms since\n", (unsigned long)(CLOCK_ReadMs() - up));
        LCD_PrintStringXY(10, 30, line);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
