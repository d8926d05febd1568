/* A screen that arrives late, under a clock that never stops: a red box
   drawn once the clock reads 300 ms, and the time in tenths of a second
   at the top right, drawn from the clock at every pass. */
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
        snprintf(line, sizeof line, "%3lu.%lu s", (unsigned long)(t / 1000),
                 (unsigned long)(t / 100 % 10));
        LCD_PrintStringXY(220, 4, line);
        if (t >= 300) LCD_FillRect(100, 100, 40, 30, 0xF800);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
