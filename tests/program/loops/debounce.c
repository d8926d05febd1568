/* Counts the presses of button 0 that it sees in two scans in a row, as a
   firmware that debounces its buttons does; button 1, seen so, stops it in
   a loop that reads nothing (a hang). */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    char line[32];
    unsigned presses = 0, run0 = 0, run1 = 0;
    LCD_Init();
    LCD_Clear(0);
    for (;;) {
        const u32 down = ~ScanButtons();
        run0 = down & 1u ? run0 + 1 : 0;
        run1 = down & 2u ? run1 + 1 : 0;
        if (run0 == 2) ++presses;
        if (run1 == 2)
            for (;;) {}
        snprintf(line, sizeof line, "presses: %u\n", presses);
        LCD_PrintStringXY(10, 10, line);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
