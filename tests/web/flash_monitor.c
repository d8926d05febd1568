/* A monitor on the serial line for the page's devices: at each start it
   counts the start in the flash's last sector (a byte programmed to 0 for
   each, as a NOR flash counter does) and sends "start N"; then it answers
   one command a line:
     w ADDR XX XX ...   program the bytes at ADDR (hex)       -> ok
     r ADDR LEN         read LEN bytes at ADDR                -> = XX XX ...
     e ADDR             erase the sector holding ADDR         -> ok
     E                  erase the chip                        -> ok
     t HZ VOLUME        the buzzer on (decimal)               -> ok
     s                  the buzzer off                        -> ok
     x N                N bytes 0 ... 9 over and over, then   -> end
     echo TEXT                                                -> TEXT
   anything else -> ? LINE. A range past the flash's end ends it, as it
   ends any program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

#define COUNTER (SPIFLASH_SIZE - SPIFLASH_SECTOR)

static void say(const char *text) { UART_Send((const u8 *)text, (u32)strlen(text)); }

static unsigned count_start(void) {
    u8 b = 0;
    unsigned n = 0;
    for (; n < SPIFLASH_SECTOR; ++n) {
        SPIFlash_ReadBytes(COUNTER + n, 1, &b);
        if (b == 0xFF) break;
    }
    if (n < SPIFLASH_SECTOR) {
        b = 0;
        SPIFlash_WriteBytes(COUNTER + n, 1, &b);
    }
    return n + 1;
}

static void command(char *line) {
    static u8 bytes[256];
    static char out[3 * 256 + 8];
    char *p = line + 1;
    if (line[0] == 'w' && line[1] == ' ') {
        const u32 at = (u32)strtoul(p, &p, 16);
        u32 n = 0;
        for (char *q; n < sizeof bytes; p = q) {
            const unsigned long v = strtoul(p, &q, 16);
            if (q == p) break;
            bytes[n++] = (u8)v;
        }
        SPIFlash_WriteBytes(at, n, bytes);
        say("ok\n");
    } else if (line[0] == 'r' && line[1] == ' ') {
        const u32 at = (u32)strtoul(p, &p, 16);
        u32 n = (u32)strtoul(p, &p, 0);
        if (n > sizeof bytes) n = sizeof bytes;
        SPIFlash_ReadBytes(at, n, bytes);
        strcpy(out, "=");
        for (u32 i = 0; i < n; ++i)
            snprintf(out + strlen(out), 4, " %02x", bytes[i]);
        strcat(out, "\n");
        say(out);
    } else if (line[0] == 'e' && line[1] == ' ') {
        SPIFlash_EraseSector((u32)strtoul(p, NULL, 16));
        say("ok\n");
    } else if (strcmp(line, "E") == 0) {
        SPIFlash_EraseChip();
        say("ok\n");
    } else if (line[0] == 't' && line[1] == ' ') {
        const unsigned long hz = strtoul(p, &p, 10);
        SOUND_Start((u16)hz, (u8)strtoul(p, NULL, 10));
        say("ok\n");
    } else if (strcmp(line, "s") == 0) {
        SOUND_Stop();
        say("ok\n");
    } else if (line[0] == 'x' && line[1] == ' ') {
        unsigned long n = strtoul(p, NULL, 10);
        while (n) {
            const unsigned long k = n < 100 ? n : 100;
            for (unsigned long i = 0; i < k; ++i)
                bytes[i] = (u8)('0' + i % 10);
            UART_Send(bytes, (u32)k);
            n -= k;
        }
        say("end\n");
    } else if (strncmp(line, "echo ", 5) == 0) {
        say(line + 5);
        say("\n");
    } else {
        say("? ");
        say(line);
        say("\n");
    }
}

int main(void) {
    char line[512], text[32];
    size_t used = 0;
    LCD_Init();
    LCD_Clear(0);
    snprintf(text, sizeof text, "start %u\n", count_start());
    LCD_PrintStringXY(10, 10, text);
    say(text);
    for (;;) {
        u8 c;
        if (!UART_Receive(&c, 1)) continue;
        if (c != '\n') {
            if (used + 1 < sizeof line) line[used++] = (char)c;
            continue;
        }
        line[used] = 0;
        used = 0;
        command(line);
    }
}
