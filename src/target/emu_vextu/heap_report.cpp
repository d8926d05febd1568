// How much the program holds on the heap, told on request: `kill -USR1
// <pid>` makes it write "hwtest: heap in use: N bytes" to standard error.
// The allocator's own count, so a long run can be watched for leaks from
// outside; resident size also moves with the allocator's page use, which
// is no leak. The signal is read as data where the loop already looks for
// events (a signalfd beside the X connection), so the program keeps one
// thread and no signal handler has to call the allocator.
#include <malloc.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "target/emu_vextu/fltk.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_REPORT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_REPORT_ASAN 1
#endif

#ifdef HEAP_REPORT_ASAN
// The sanitizer's allocator keeps its own books; glibc's malloc is unused.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

size_t heap_in_use(void) {
#ifdef HEAP_REPORT_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// One line for each request waiting; several sent at once may come as one.
void answer(int fd, void *) {
    signalfd_siginfo info;
    while (read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
        std::fprintf(stderr, "hwtest: heap in use: %zu bytes\n", heap_in_use());
        std::fflush(stderr);
    }
}

// Before main: the signal, blocked, stays queued for the descriptor
// instead of ending the program.
[[gnu::constructor]] void start_answering(void) {
    sigset_t asking;
    sigemptyset(&asking);
    sigaddset(&asking, SIGUSR1);
    if (sigprocmask(SIG_BLOCK, &asking, nullptr) != 0) return;
    const int fd = signalfd(-1, &asking, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd >= 0) emu_watch_fd(fd, answer, nullptr);
}

} // namespace
