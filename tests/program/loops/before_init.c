/* Clears the screen before the display is started: a fault. */
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    LCD_Clear(0);
    LCD_Init();
    for (;;)
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
}
