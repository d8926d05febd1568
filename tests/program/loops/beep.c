/* Beeps on a key: button 0 (key 1) sounds 440 Hz while held, else button 1
   (key 2) 1000 Hz, at half volume; with neither held the buzzer stops. */
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    u16 sounding = 0;
    LCD_Init();
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "1: 440 Hz, 2: 1000 Hz\n");
    for (;;) {
        u32 buttons;
        u16 hz;
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
        buttons = ScanButtons();
        hz = !(buttons & 1u) ? 440 : !(buttons & 2u) ? 1000 : 0;
        if (hz == sounding) continue;
        sounding = hz;
        if (hz)
            SOUND_Start(hz, 50);
        else
            SOUND_Stop();
    }
}
