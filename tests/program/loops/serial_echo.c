/* Talks on the serial line: a greeting with a NUL in it and no line break
   first, then every byte it receives sent back, and its count on the
   screen; asked "?", it sends the clock as "ms=N\n". Waits in UART_Receive
   alone, reading nothing else, and never reads the power switch. */
#include <stdio.h>
#include <string.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    static const u8 greeting[] = {'h', 'i', 0, 0xFF, '!'};
    char line[40];
    unsigned long received = 0;
    LCD_Init();
    LCD_Clear(0);
    UART_Send(greeting, sizeof greeting);
    for (;;) {
        u8 bytes[64];
        u32 n;
        snprintf(line, sizeof line, "received: %lu\n", received);
        LCD_PrintStringXY(10, 10, line);
        while ((n = UART_Receive(bytes, sizeof bytes)) == 0) {}
        UART_Send(bytes, n);
        received += n;
        if (memchr(bytes, '?', n)) {
            snprintf(line, sizeof line, "ms=%lu\n", (unsigned long)CLOCK_ReadMs());
            UART_Send((const u8 *)line, (u32)strlen(line));
        }
    }
}
