// Once started, the firmware side touches no heap: every drawing call of
// the screen library and every reading of the target interface runs with
// the allocator counted.
//
// Built twice. test_noheap draws on the recording display (rec::reset()
// reserves its log beforehand): no call may allocate. test_noheap_window
// (NOHEAP_WINDOW) runs on the emulated window: the readings may not
// allocate, and the display calls, which go through the toolkit, may not
// make the heap grow. The window itself is the one object allowed on the
// heap: LCD_Init is not counted.
//
// The allocator is replaced here and forwards to glibc's own. Under the
// address sanitizer the sanitizer owns malloc, so there the tests skip (the
// sanitizer build does not declare them).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"
#ifdef NOHEAP_WINDOW
#include <FL/Fl.H>

#include "window_harness.h"
#else
#include "target/recording/recording.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define NOHEAP_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOHEAP_COUNTED 0
#endif
#endif
#ifndef NOHEAP_COUNTED
#define NOHEAP_COUNTED 1
#endif

namespace {

// What the allocator saw while counting: how many blocks were made, and
// which of them are still live (a fixed table: counting must not allocate).
bool counting;
long made;
void *live[64];
long live_overflow;

inline void note_made(void *p) {
    if (!counting || !p) return;
    ++made;
    for (void *&slot : live)
        if (!slot) {
            slot = p;
            return;
        }
    ++live_overflow;
}

inline void note_freed(void *p) {
    if (!counting || !p) return;
    for (void *&slot : live)
        if (slot == p) slot = nullptr;
}

long still_live() {
    long n = live_overflow;
    for (void *slot : live)
        n += slot != nullptr;
    return n;
}

} // namespace

#if NOHEAP_COUNTED
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n) noexcept {
    void *p = __libc_malloc(n);
    note_made(p);
    return p;
}
void *calloc(size_t n, size_t size) noexcept {
    void *p = __libc_calloc(n, size);
    note_made(p);
    return p;
}
void *realloc(void *old, size_t n) noexcept {
    void *p = __libc_realloc(old, n);
    if (p) note_freed(old);
    note_made(p);
    return p;
}
void *memalign(size_t align, size_t n) noexcept {
    void *p = __libc_memalign(align, n);
    note_made(p);
    return p;
}
void *aligned_alloc(size_t align, size_t n) noexcept { return memalign(align, n); }
int posix_memalign(void **p, size_t align, size_t n) noexcept {
    *p = memalign(align, n);
    return *p ? 0 : 12; // ENOMEM
}
void free(void *p) noexcept {
    note_freed(p);
    __libc_free(p);
}
}

void *operator new(size_t n) {
    if (void *p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, std::align_val_t a) {
    if (void *p = memalign(static_cast<size_t>(a), n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { free(p); }
#endif

namespace {

struct Call {
    const char *name;
    void (*run)();
};

struct Heap {
    long made; // blocks allocated during the call
    long kept; // of those, still allocated when it returned
};

void start_counting() {
    made = live_overflow = 0;
    for (void *&slot : live)
        slot = nullptr;
    counting = true;
}

Heap stop_counting() {
    counting = false;
    return {made, still_live()};
}

Heap heap_in(void (*run)()) {
    start_counting();
    run();
    return stop_counting();
}

#define CALL(...)                                                                                  \
    {                                                                                              \
#__VA_ARGS__, [] { __VA_ARGS__; }                                                          \
    }

// Every drawing call, ordinary and odd: wrapping windows, negative lengths,
// 65535 ends, radii past 16384, huge triangles, every font. Each stays
// within what the recording display has reserved for one call.
const Call kDrawing[] = {
    CALL(LCD_Clear(0xF800)),
    CALL(LCD_SetFont(0)),
    CALL(LCD_SetFont(7)),
    CALL(LCD_SetFont(1000)),
    CALL(LCD_SetXY(10, 10)),
    CALL(LCD_PrintChar('A')),
    CALL(LCD_PrintChar('\n')),
    CALL(LCD_PrintChar('\x80')),
    CALL(LCD_PrintString("SPI Flash    : 12345678\n")),
    CALL(LCD_PrintStringXY(10, 40, "Buttons:\n00000000000000000000000000000000")),
    CALL(LCD_PrintStringXY(0xFFFFFFF0u, 0xFFFFFFF0u, "off the screen")),
    CALL(for (unsigned f = 0; f < 7; ++f) {
        LCD_SetFont(f);
        LCD_PrintCharXY(100, 100, '5');
        LCD_PrintCharXY(100, 100, 'z');
    } LCD_SetFont(4)),
    CALL(drawFastVLine(10, 20, 30, 0xFFFF)),
    CALL(drawFastVLine(10, 20, -5, 0xFFFF)),
    CALL(drawFastHLine(10, 20, 30, 0xFFFF)),
    CALL(drawFastHLine(65530, 20, 65535, 0xFFFF)),
    CALL(LCD_DrawLine(0, 0, 319, 239, 0x07E0)),
    CALL(LCD_DrawLine(40000, 0, 0, 60000, 0x07E0)),
    CALL(LCD_DrawLine(65535, 5, 10000, 5, 0x07E0)),
    CALL(LCD_DrawRect(10, 20, 30, 40, 0x001F)),
    CALL(LCD_DrawRect(65534, 65534, 4, 40000, 0x001F)),
    CALL(LCD_FillRect(10, 20, 30, 40, 0x001F)),
    CALL(LCD_FillRect(0, 0, LCD_WIDTH, LCD_HEIGHT, 0x001F)),
    CALL(LCD_DrawTriangle(2, 0, 6, 3, 0, 5, 0xFFFF)),
    CALL(LCD_DrawTriangle(0, 0, 20000, 3, 9, 20000, 0xFFFF)),
    CALL(LCD_FillTriangle(2, 0, 6, 3, 0, 5, 0xFFFF)),
    CALL(LCD_FillTriangle(0, 0, 319, 239, 100, 200, 0xFFFF)),
    CALL(LCD_FillTriangle(65535, 30000, 65000, 30100, 65300, 30200, 0xFFFF)),
    CALL(LCD_DrawCircle(200, 200, 40, 0xF800)),
    CALL(LCD_DrawCircle(0, 0, 5000, 0xF800)),
    CALL(LCD_FillCircle(100, 100, 30, 0xF800)),
    CALL(LCD_FillCircle(100, 100, 300, 0xF800)),
    CALL(drawCircleHelper(50, 50, 20, 15, 0xFFFF)),
    CALL(drawCircleHelper(50, 50, 20000, 2, 0xFFFF)),
    CALL(fillCircleHelper(50, 50, 20, 3, 10, 0xFFFF)),
    CALL(fillCircleHelper(50, 50, 20, 3, -100, 0xFFFF)),
    CALL(LCD_DrawRoundRect(10, 20, 30, 40, 5, 0xFFFF)),
    CALL(LCD_DrawRoundRect(10, 20, 30, 40, 50000, 0xFFFF)),
    CALL(LCD_FillRoundRect(10, 20, 30, 40, 5, 0xFFFF)),
    CALL(LCD_FillRoundRect(10, 20, 300, 200, 65535, 0xFFFF)),
};

#ifdef NOHEAP_WINDOW
// The target interface's readings and device calls.
const Call kReadings[] = {
    CALL(PWR_Init()),
    CALL(Initialize_ButtonMatrix()),
    CALL(Initialize_Channels()),
    CALL(SPIFlash_Init()),
    CALL(CYRF_Initialize()),
    CALL(UART_Initialize()),
    CALL(SPITouch_Init()),
    CALL(SignOn()),
    CALL(static_cast<void>(PWR_CheckPowerSwitch())),
    CALL(static_cast<void>(PWR_ReadVoltage())),
    CALL(static_cast<void>(ScanButtons())),
    CALL(static_cast<void>(ReadThrottle())),
    CALL(static_cast<void>(ReadRudder())),
    CALL(static_cast<void>(ReadElevator())),
    CALL(static_cast<void>(ReadAileron())),
    CALL(static_cast<void>(SPIFlash_ReadID())),
    CALL(static_cast<void>(ReadFlashID())),
    CALL(u8 data[6]; CYRF_GetMfgData(data)),
    CALL(static_cast<void>(SPITouch_IRQ())),
    CALL(static_cast<void>(SPITouch_GetCoords())),
    CALL(static_cast<void>(BOOTLOADER_Read(BL_ID))),
    CALL(static_cast<void>(BOOTLOADER_Read(1))),
};

// The display calls themselves, the first three with no toolkit in them.
const Call kDisplay[] = {
    CALL(LCD_SetDrawArea(10, 20, 12, 21)),
    CALL(LCD_DrawPixel(0xFFFF)),
    CALL(for (int i = 0; i < 1000; ++i) LCD_DrawPixel(0x07E0)),
    CALL(LCD_DrawStart()),
    CALL(LCD_DrawStop()),
    CALL(LCD_DrawPixelXY(5, 5, 0xF800)),
    CALL(LCD_DrawPixelXY(400, 0xFFFFFFF6u, 0xF800)),
};
#endif

// A macro: GTEST_SKIP leaves only the function it is written in.
#define SKIP_IF_UNCOUNTED()                                                                        \
    if (!NOHEAP_COUNTED) GTEST_SKIP() << "the address sanitizer owns malloc here"

template <size_t N> void expect_no_heap(const Call (&calls)[N]) {
    for (const Call &c : calls)
        EXPECT_EQ(heap_in(c.run).made, 0) << c.name;
}

TEST(NoHeap, CountingSeesAllocations) {
    SKIP_IF_UNCOUNTED();
    EXPECT_EQ(heap_in([] { delete new int(1); }).made, 1);
    EXPECT_EQ(heap_in([] { std::free(std::malloc(16)); }).kept, 0);
    static void *kept;
    const Heap h = heap_in([] { kept = std::realloc(std::malloc(16), 4096); });
    EXPECT_EQ(h.made, 2);
    EXPECT_EQ(h.kept, 1);
    std::free(kept);
}

#ifndef NOHEAP_WINDOW

TEST(NoHeap, DrawingOnTheRecordingDisplay) {
    SKIP_IF_UNCOUNTED();
    for (const Call &c : kDrawing) {
        rec::reset();
        EXPECT_EQ(heap_in(c.run).made, 0) << c.name;
        EXPECT_EQ(rec::protocol_errors(), "") << c.name;
    }
}

#else

// Before LCD_Init: the readings report the rest state without a window.
TEST(NoHeapWindow, ReadingsBeforeStartUp) {
    SKIP_IF_UNCOUNTED();
    expect_no_heap(kReadings);
}

// Xlib itself allocates now and then inside a display call: every 65536
// requests without a reply it makes a round trip to resynchronise its
// request numbers, and xcb allocates for the reply. A call that plots pixel
// by pixel crosses that point every 65536 plots. Xlib frees those blocks,
// except the record of its latest round trip, which it keeps until the
// next. So on the window the heap may be used but must not grow: after a
// pass of every call, with several round trips in it, at most that one
// block is left. Which calls allocated is reported. The readings never
// reach the toolkit: none at all.
TEST(NoHeapWindow, DrawingReadingsAndDisplayCallsOnTheWindow) {
    SKIP_IF_UNCOUNTED();
    ASSERT_NE(harness::private_display(), nullptr) << "no private X server";
    LCD_Init();
    // Let the toolkit settle: the window's first exposure and its first
    // pass through every call may set up buffers the toolkit keeps.
    for (const Call &c : kDrawing)
        c.run();
    for (int i = 0; i < 20; ++i)
        Fl::check();

    std::vector<const Call *> calls;
    for (const Call &c : kDrawing)
        calls.push_back(&c);
    for (const Call &c : kDisplay)
        calls.push_back(&c);
    std::vector<long> by_call(calls.size());
    start_counting();
    for (size_t i = 0; i < calls.size(); ++i) {
        const long before = made;
        calls[i]->run();
        by_call[i] = made - before;
    }
    const Heap h = stop_counting();

    for (size_t i = 0; i < calls.size(); ++i)
        if (by_call[i]) std::printf("toolkit allocations: %ld in %s\n", by_call[i], calls[i]->name);
    RecordProperty("toolkit_allocations", static_cast<int>(h.made));
    EXPECT_LE(h.kept, 1) << "blocks still allocated after one pass, of " << h.made << " made";
    expect_no_heap(kReadings);
}

#endif

} // namespace
