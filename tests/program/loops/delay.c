/* Waits on the clock as firmware does, in rounds of a hundred 2 ms
   delays: each round's length in milliseconds of the clock on standard
   output, the rounds so far on the screen. */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

static void delay_ms(u32 ms) {
    const u32 t = CLOCK_ReadMs();
    while (CLOCK_ReadMs() - t < ms) {}
}

int main(void) {
    char line[32];
    unsigned rounds = 0;
    LCD_Init();
    LCD_Clear(0);
    for (;;) {
        const u32 t = CLOCK_ReadMs();
        for (int i = 0; i < 100; ++i)
            delay_ms(2);
        printf("%lu\n", (unsigned long)(CLOCK_ReadMs() - t));
        fflush(stdout);
        snprintf(line, sizeof line, "rounds: %u\n", ++rounds);
        LCD_PrintStringXY(10, 10, line);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
