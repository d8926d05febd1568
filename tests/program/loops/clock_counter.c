/* The clock's milliseconds and a count of the loop's passes, drawn every
   pass; button 0 held adds 1000 a pass. A screen that is the headless
   runner's at the same pass has its clock and its counter. */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    char line[40];
    unsigned long count = 0;
    LCD_Init();
    for (;;) {
        const u32 t = CLOCK_ReadMs();
        if (!(ScanButtons() & 1u)) count += 1000;
        snprintf(line, sizeof line, "%8lu ms %8lu", (unsigned long)t, ++count);
        LCD_PrintStringXY(10, 10, line);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
