// How much the program holds on the heap, told on request: `kill -USR1
// <pid>` makes it write "hwtest: heap in use: N bytes" to standard error.
// The allocator's own count, so a long run can be watched for leaks from
// outside; resident size also moves with the allocator's page use, which
// is no leak. A thread of its own answers, so the firmware loop is
// untouched and no signal handler has to call the allocator.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdio>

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

sigset_t asking;

size_t heap_in_use(void) {
#ifdef HEAP_REPORT_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

void *answer(void *) {
    for (;;) {
        int sig = 0;
        if (sigwait(&asking, &sig) != 0) continue;
        std::fprintf(stderr, "hwtest: heap in use: %zu bytes\n", heap_in_use());
        std::fflush(stderr);
    }
    return nullptr;
}

// Before main, while there is one thread: every thread made later inherits
// the blocked signal, so only the answering thread takes it.
[[gnu::constructor]] void start_answering(void) {
    sigemptyset(&asking);
    sigaddset(&asking, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &asking, nullptr);
    pthread_t t;
    if (pthread_create(&t, nullptr, answer, nullptr) == 0) pthread_detach(t);
}

} // namespace
