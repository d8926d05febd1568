// One pass of the hardware test's loop.
#include "test_pass.h"

#include <stdio.h>

// Polls the inputs once and prints them in a fixed order, with the caller's *last_buttons as the
// only state kept from pass to pass.
void TestPass(u32 *last_buttons) {
    char str[80];
    u32 buttons = ScanButtons();
    if (buttons != *last_buttons) {
        *last_buttons = buttons;
        snprintf(str, sizeof str, "Buttons:\n");
        LCD_PrintStringXY(10, 40, str);
        // Bit 0 comes first and a clear bit, a held button, prints as 1: 0xFFFFFFFE gives a 1 and
        // then 31 zeros.
        for (int i = 0; i < 32; i++)
            LCD_PrintChar((buttons & (1u << i)) ? '0' : '1');
    }

    u16 voltage = PWR_ReadVoltage();
    // The low twelve bits are the decimals, padded to three digits: 0x3032 shows as 3.050.
    snprintf(str, sizeof str, "Voltage: %2d.%03d\n", voltage >> 12, voltage & 0xFFF);
    LCD_PrintStringXY(10, 60, str);

    u16 throttle = ReadThrottle();
    u16 rudder = ReadRudder();
    u16 aileron = ReadAileron();
    u16 elevator = ReadElevator();
    snprintf(str, sizeof str, "Throttle: %04X Elevator: %04X\n", throttle, elevator);
    // No position is given, so this text depends on the voltage line being printed just before.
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
