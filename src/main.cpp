// The transmitter's hardware self-test: bring the devices up, sign on, then
// show buttons, battery, sticks and touch panel until the power is turned off.
#include <stdio.h>

#include "target.h"

int main(void) {
    char str[80];
    u32 last_buttons;
    u8 *pBLString;
    u8 mfgdata[6];

    PWR_Init();
    Initialize_ButtonMatrix();
    Delay(10000);
    LCD_Init();
    Initialize_Channels();
    SPIFlash_Init();
    CYRF_Initialize();
    UART_Initialize();
    SPITouch_Init();
    SignOn();
    LCD_Clear(0);
    last_buttons = 0;
    LCD_DrawCircle(200, 200, 40, 0xF800);

    pBLString = BOOTLOADER_Read(BL_ID);
    snprintf(str, sizeof str, "BootLoader   : %s\n", (const char *)pBLString);
    LCD_PrintStringXY(10, 10, str);
    snprintf(str, sizeof str, "SPI Flash    : %X\n", (unsigned)SPIFlash_ReadID());
    LCD_PrintString(str);
    CYRF_GetMfgData(mfgdata);
    snprintf(str, sizeof str, "CYRF Mfg Data: %02X%02X%02X%02X%02X%02X\n", mfgdata[0], mfgdata[1],
             mfgdata[2], mfgdata[3], mfgdata[4], mfgdata[5]);
    LCD_PrintString(str);

    for (;;) {
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();

        u32 buttons = ScanButtons();
        if (buttons != last_buttons) {
            last_buttons = buttons;
            snprintf(str, sizeof str, "Buttons:\n");
            LCD_PrintStringXY(10, 40, str);
            for (int i = 0; i < 32; i++)
                LCD_PrintChar((buttons & (1u << i)) ? '0' : '1');
        }

        u16 voltage = PWR_ReadVoltage();
        snprintf(str, sizeof str, "Voltage: %2d.%03d\n", voltage >> 12, voltage & 0xFFF);
        LCD_PrintStringXY(10, 60, str);

        u16 throttle = ReadThrottle();
        u16 rudder = ReadRudder();
        u16 aileron = ReadAileron();
        u16 elevator = ReadElevator();
        snprintf(str, sizeof str, "Throttle: %04X Elevator: %04X\n", throttle, elevator);
        LCD_PrintString(str);
        snprintf(str, sizeof str, "Rudder  : %04X Aileron : %04X\n", rudder, aileron);
        LCD_PrintString(str);

        if (SPITouch_IRQ()) {
            struct touch t = SPITouch_GetCoords();
            snprintf(str, sizeof str, "x : %4d y : %4d\n", t.x, t.y);
            LCD_PrintString(str);
            snprintf(str, sizeof str, "z1: %4d z2: %4d\n", t.z1, t.z2);
            LCD_PrintString(str);
        }
    }
}
