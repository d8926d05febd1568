/* A clock in tenths of a second and a cursor that blinks every 500 ms,
   both drawn from the clock. */
#include <stdio.h>

#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    char line[32];
    LCD_Init();
    LCD_Clear(0);
    for (;;) {
        const u32 t = CLOCK_ReadMs();
        snprintf(line, sizeof line, "%5lu.%lu s\n", (unsigned long)(t / 1000),
                 (unsigned long)(t / 100 % 10));
        LCD_PrintStringXY(10, 10, line);
        LCD_FillRect(10, 30, 8, 8, t / 500 % 2 ? 0x0000 : 0xFFFF);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
