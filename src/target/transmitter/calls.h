// The firmware's calls into the transmitter, watched from another thread.
// A display may serve its user from a thread of its own while the firmware
// is away (a loop in code of its own, or one that looks for no event), and
// say where a program that stopped coming round was last seen. Each device
// and display call is one `TargetCall` at its top (LCD_DrawPixel only while
// a thread watches, below): the firmware's thread alone writes here, a few
// plain stores a call, and takes the slow way in only while the other
// thread wants the transmitter.
#pragma once

#include <atomic>

namespace calls {

// Calls the firmware is inside now (a call may make another).
extern std::atomic<unsigned> depth;

// What the other thread wants: nothing; that the firmware's next call
// serve the user first (`serve`, while the firmware calls but looks for no
// event); or the transmitter itself while the firmware is outside every
// call. For that it sets kTaken, fences the firmware's thread (membarrier)
// and then finds depth 0, or gives it back.
enum Want : unsigned char { kNothing, kAsked, kTaken };
extern std::atomic<unsigned char> wanted;

// The display's look at its user's events, for kAsked.
extern void (*serve)();

// The name of the last call made ("ScanButtons"); nullptr before any.
extern std::atomic<const char *> last;

// Whether another thread watches at all: set by a display, on the
// firmware's thread, before it starts one. With none (the headless runner,
// the recording display), LCD_DrawPixel, which a stream makes tens of
// thousands of times, is no TargetCall: the display's pixel is its last
// step, with no count to take back after it.
extern bool watched;

// The slow way in: serves when asked, waits while taken.
void enter_wanted();

inline void enter(const char *name) {
    depth.store(depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    last.store(name, std::memory_order_relaxed);
    // The other thread's heavy fence orders this store before its look at
    // depth; here only the compiler must keep the order.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (wanted.load(std::memory_order_acquire) != kNothing) enter_wanted();
}

inline void leave() {
    depth.store(depth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

} // namespace calls

namespace vextu {

// A call of the firmware, from its top to its return.
struct TargetCall {
    explicit TargetCall(const char *name) { calls::enter(name); }
    ~TargetCall() { calls::leave(); }
    TargetCall(const TargetCall &) = delete;
    TargetCall &operator=(const TargetCall &) = delete;
};

} // namespace vextu
