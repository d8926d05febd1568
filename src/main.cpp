// The transmitter's hardware self-test: bring the devices up, sign on, then
// show buttons, battery, sticks and touch panel until the power is turned off.
#include <stdio.h>

#include "target.h"
#include "test_pass.h"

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
        TestPass(&last_buttons);
    }
}
