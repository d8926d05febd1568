// The watchdog's thread, over the passes its display reports.
#include "target/transmitter/watchdog.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "target/transmitter/options.h"

namespace {

std::mutex runner_work;
std::atomic<unsigned long> passes_seen{0};
std::atomic<bool> hanging{false};
std::string (*where_it_waits)();
void (*tell_before_end)();

void watch(long seconds) {
    using Clock = std::chrono::steady_clock;
    unsigned long last = passes_seen.load();
    Clock::time_point since = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Held from here to the end: the runner does none of its work while
        // the watchdog looks, or ends the run.
        const std::unique_lock<std::mutex> work(runner_work, std::try_to_lock);
        const unsigned long now = passes_seen.load();
        if (now != last || !work.owns_lock() || hanging.load()) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::seconds(seconds)) {
            const std::string where = where_it_waits();
            std::fprintf(stderr,
                         "%s: the program made no loop pass for %ld s (it reads no device, "
                         "clock or power switch), %s; HWTEST_WATCHDOG=SECONDS sets another "
                         "limit (0: none)\n",
                         options_program(), seconds, where.c_str());
            // What else the end tells, as any end of the run tells it.
            if (tell_before_end) tell_before_end();
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
}

} // namespace

void watchdog_start(long unset, std::string (*where)(), void (*before_end)()) {
    where_it_waits = where;
    tell_before_end = before_end;
    const long seconds = options_watchdog_seconds(unset);
    if (seconds <= 0) return;
    // Every signal stays the program's thread's.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    std::thread(watch, seconds).detach();
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void watchdog_pass(unsigned long passes) { passes_seen.store(passes, std::memory_order_relaxed); }

void watchdog_hanging() { hanging.store(true); }

std::mutex &watchdog_runner_work() { return runner_work; }
