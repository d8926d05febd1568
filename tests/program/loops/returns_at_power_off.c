/* Shows whether button 0 is held until the power goes off, then returns
   from main where the hardware test calls PWR_Shutdown. */
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    LCD_Init();
    LCD_Clear(0);
    while (!PWR_CheckPowerSwitch())
        LCD_PrintStringXY(10, 10, ScanButtons() & 1u ? "free" : "held");
    return 0;
}
