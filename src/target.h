// The firmware-side view of the transmitter: the types, the target
// interface every device is reached through, and the screen operations
// the hardware test calls. Targets (the FLTK emulator, the recording
// display) implement the device and display calls; the screen library
// implements the LCD_ drawing calls. C99 and C++ alike, with C linkage.
#pragma once

#include <stdint.h>

// A call that never returns, in whichever language includes this.
#if defined(__cplusplus)
#define VEXTU_NORETURN [[noreturn]]
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VEXTU_NORETURN _Noreturn
#elif defined(__GNUC__)
#define VEXTU_NORETURN __attribute__((__noreturn__))
#else
#define VEXTU_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;

// One touch-panel sample.
struct touch {
    u8 x;
    u8 y;
    u8 z1;
    u8 z2;
};

// The LCD's size in pixels.
#define LCD_WIDTH 320
#define LCD_HEIGHT 240

// Identifier of the bootloader's identification text.
#define BL_ID 0

// Power
void PWR_Init(void);
int PWR_CheckPowerSwitch(void);
VEXTU_NORETURN void PWR_Shutdown(void);
u16 PWR_ReadVoltage(void);

// Buttons and sticks
void Initialize_ButtonMatrix(void);
u32 ScanButtons(void);
void Initialize_Channels(void);
u16 ReadThrottle(void);
u16 ReadRudder(void);
u16 ReadElevator(void);
u16 ReadAileron(void);

// Milliseconds since the program started.
u32 CLOCK_ReadMs(void);

// The SPI flash: 4 MiB of NOR flash in 4 KiB sectors. Programming only
// clears bits (each byte becomes its old value AND the new one); an erase
// sets a sector, or all of it, to 0xFF. A range past the end is the
// program's fault: it is named on standard error and the program ends
// with status 1.
#define SPIFLASH_SIZE 0x400000
#define SPIFLASH_SECTOR 0x1000
void SPIFlash_ReadBytes(u32 address, u32 length, u8 *buffer);
void SPIFlash_WriteBytes(u32 address, u32 length, const u8 *data);
void SPIFlash_EraseSector(u32 address);
void SPIFlash_EraseChip(void);

// The serial line: bytes sent, and the bytes waiting to be received (up
// to length; 0 when none). Receiving is a reading, as a scan of the
// buttons is.
void UART_Send(const u8 *data, u32 length);
u32 UART_Receive(u8 *buffer, u32 length);

// The buzzer: a square wave at hz, volume 0 ... 100, until stopped or
// started again.
void SOUND_Start(u16 hz, u8 volume);
void SOUND_Stop(void);

// Other devices
void SPIFlash_Init(void);
u32 SPIFlash_ReadID(void);
u32 ReadFlashID(void);
void CYRF_Initialize(void);
void CYRF_GetMfgData(u8 *data);
void UART_Initialize(void);
void SPITouch_Init(void);
int SPITouch_IRQ(void);
struct touch SPITouch_GetCoords(void);
void SignOn(void);
u8 *BOOTLOADER_Read(int idx);

// Display controller: a draw-window pixel stream and a single-pixel write.
// Colours are RGB565 in the low 16 bits.
void LCD_Init(void);
void LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1);
void LCD_DrawStart(void);
void LCD_DrawPixel(unsigned int color);
void LCD_DrawStop(void);
void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color);

// Screen library operations used by the hardware test.
void LCD_Clear(unsigned int color);
void LCD_PrintChar(char c);
void LCD_PrintString(const char *str);
void LCD_PrintStringXY(unsigned int x, unsigned int y, const char *str);
void LCD_DrawCircle(u16 x0, u16 y0, u16 r, u16 color);

// misc
void Delay(u32 count);
void Hang(void);

#ifdef __cplusplus
}
#endif

/* A program's own version, for its --version: the VEXTU_VERSION property of
   its CMake target, which the targets' libraries pass to its sources. Weak,
   so that every source including this header may carry it. */
#if defined(VEXTU_PROGRAM_VERSION) && defined(__GNUC__)
#ifdef __cplusplus
extern "C"
#endif
    __attribute__((weak))
    const char vextu_program_version[] = /* NOLINT(misc-definitions-in-headers) */
    VEXTU_PROGRAM_VERSION;
#endif
