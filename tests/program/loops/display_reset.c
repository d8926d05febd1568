/* A screen, then a display reset (a second LCD_Init) once button 0 is
   pressed, and a line on the screen the reset left. */
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    LCD_Init();
    LCD_Clear(0xFFFF);
    LCD_PrintStringXY(10, 10, "before the reset\n");
    while (ScanButtons() & 1u) {}
    LCD_Init();
    LCD_PrintStringXY(10, 30, "after the reset\n");
    for (;;)
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
}
