// A firmware that returns from main once the power is off, where the
// hardware test calls PWR_Shutdown: its runs must fail all the same when an
// expect failed.
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    LCD_Init();
    LCD_Clear(0);
    while (!PWR_CheckPowerSwitch())
        LCD_PrintStringXY(10, 10, ScanButtons() & 1u ? "free" : "held");
    return 0;
}
