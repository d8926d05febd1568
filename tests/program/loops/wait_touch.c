/* Waits for a touch, resting between reads, and shows where it was. */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    char line[32];
    LCD_Init();
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "touch the screen\n");
    for (;;) {
        struct touch t;
        while (!SPITouch_IRQ())
            Delay(1000);
        t = SPITouch_GetCoords();
        snprintf(line, sizeof line, "touched at %3d %3d\n", t.x, t.y);
        LCD_PrintStringXY(10, 30, line);
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
    }
}
