/* A firmware program of one's own, in C: a screen that answers button 0
 * (key 1), the throttle stick (q/a) and the touch panel (the mouse). Button 0
 * beeps; button 1 (key 2) turns the beep off and on, a setting kept in the
 * SPI flash across runs; each start is logged on the serial line. It draws
 * only what changed, and otherwise just reads its inputs. */
#include <stdio.h>
#include <string.h>

#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"

#define BLACK 0x0000
#define WHITE 0xFFFF
#define RED 0xF800
#define GREEN 0x07E0
#define BLUE 0x001F

/* The throttle's reading falls by 409 a step, from 0xFFFF at rest. */
#define STEP_SIZE 409
#define STEPS 10
#define BAR_X 20
#define BAR_Y 150
#define STEP_W 28
#define BAR_H 16

#define MARK_R 6

#define BEEP_HZ 880
#define BEEP_VOLUME 60
#define BEEP_MS 100

/* The settings live at the start of the flash behind a mark: erased flash
 * reads 0xFF, so the first start finds no mark and takes the defaults. */
#define SETTINGS_AT 0
#define SETTINGS_MARK 0x4F574E31u
struct settings {
    u32 mark;
    u32 starts; /* how many times the program has started */
    u32 beep;   /* whether button 0 beeps */
};

static struct settings load_settings(void) {
    struct settings s;
    SPIFlash_ReadBytes(SETTINGS_AT, sizeof s, (u8 *)&s);
    if (s.mark != SETTINGS_MARK) {
        s.mark = SETTINGS_MARK;
        s.starts = 0;
        s.beep = 1;
    }
    return s;
}

/* NOR flash only clears bits: erase the sector, then program it. */
static void save_settings(const struct settings *s) {
    SPIFlash_EraseSector(SETTINGS_AT);
    SPIFlash_WriteBytes(SETTINGS_AT, sizeof *s, (const u8 *)s);
}

static void log_line(const char *text) { UART_Send((const u8 *)text, (u32)strlen(text)); }

static void show_button(int held) {
    LCD_FillRoundRect(20, 40, 60, 40, 8, held ? RED : BLUE);
    LCD_PrintStringXY(90, 50, held ? "button 0 held" : "button 0     ");
}

static void show_beep(u32 on) { LCD_PrintStringXY(90, 64, on ? "beep on " : "beep off"); }

static void show_throttle(int step) {
    char text[24];
    LCD_FillRect(BAR_X, BAR_Y, (u16)(step * STEP_W), BAR_H, GREEN);
    LCD_FillRect((u16)(BAR_X + step * STEP_W), BAR_Y, (u16)((STEPS - step) * STEP_W), BAR_H,
                 BLACK);
    LCD_DrawRect(BAR_X - 1, BAR_Y - 1, STEPS * STEP_W + 2, BAR_H + 2, WHITE);
    snprintf(text, sizeof text, "throttle %2d/%d", step, STEPS);
    LCD_PrintStringXY(BAR_X, BAR_Y - 14, text);
}

/* The panel's x reading is the screen's 320 columns in 256 steps. */
static void show_touch(struct touch t, int *last_x, int *last_y) {
    char text[24];
    int x = t.x * LCD_WIDTH / 256, y = t.y;
    if (x < MARK_R || x > 319 - MARK_R || y < 100 + MARK_R || y > 239 - MARK_R) return;
    if (*last_x >= 0) LCD_DrawCircle((u16)*last_x, (u16)*last_y, MARK_R, BLACK);
    LCD_DrawCircle((u16)x, (u16)y, MARK_R, WHITE);
    *last_x = x;
    *last_y = y;
    snprintf(text, sizeof text, "touch %3d, %3d", x, y);
    LCD_PrintStringXY(20, 100, text);
}

int main(void) {
    int held = -1, step = -1, mark_x = -1, mark_y = -1, toggle_held = 0, beeping = 0;
    u32 beep_from = 0;
    char line[48];
    struct settings settings;

    PWR_Init();
    Initialize_ButtonMatrix();
    LCD_Init();
    Initialize_Channels();
    SPITouch_Init();

    settings = load_settings();
    ++settings.starts;
    save_settings(&settings);
    snprintf(line, sizeof line, "own-screen: start %lu, beep %s\n",
             (unsigned long)settings.starts, settings.beep ? "on" : "off");
    log_line(line);

    LCD_Clear(BLACK);
    LCD_PrintStringXY(10, 10, "My own screen: 1, 2, q/a, mouse");
    show_beep(settings.beep);

    for (;;) {
        int now_held, now_step, now_toggle;
        u32 buttons;
        if (PWR_CheckPowerSwitch()) PWR_Shutdown();
        /* ScanButtons gives 0 bits for the buttons held. */
        buttons = ScanButtons();
        now_held = !(buttons & 1u);
        if (now_held != held) {
            show_button(held = now_held);
            if (held && settings.beep) {
                SOUND_Start(BEEP_HZ, BEEP_VOLUME);
                beep_from = CLOCK_ReadMs();
                beeping = 1;
            }
        } else if (beeping && CLOCK_ReadMs() - beep_from >= BEEP_MS) {
            SOUND_Stop();
            beeping = 0;
        }
        now_toggle = !(buttons & 2u);
        if (now_toggle && !toggle_held) {
            settings.beep ^= 1u;
            save_settings(&settings);
            show_beep(settings.beep);
            log_line(settings.beep ? "beep on\n" : "beep off\n");
        }
        toggle_held = now_toggle;
        now_step = (u16)~ReadThrottle() / STEP_SIZE;
        if (now_step != step) show_throttle(step = now_step);
        if (SPITouch_IRQ()) show_touch(SPITouch_GetCoords(), &mark_x, &mark_y);
    }
}
