// Small routines of the firmware.
#include "target.h"

// Busy-waits count passes of an empty loop; no timer, so the time it takes
// depends on the machine. The volatile counter keeps the loop from being
// optimised away.
void Delay(u32 count) {
    for (volatile u32 i = 0; i < count; i = i + 1) {}
}

// The emulated transmitter's own wait, where it has one: its window stays
// alive, its script runs on. It never returns.
extern "C" [[gnu::weak]] void target_hang(void) {}

// A loop with no side effect may be assumed to end (clang -O2 drops it and
// returns); reading a volatile each pass is one it must keep.
void Hang(void) {
    target_hang();
    volatile bool forever = true;
    while (forever) {}
}
