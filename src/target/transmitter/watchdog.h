// The watchdog: a program that makes no loop pass (a loop that reads
// nothing) would hold a run for ever; after HWTEST_WATCHDOG's seconds
// (options.h) without one, the run stops with status 1 and a line saying
// where it waited. Its own thread; none when the time is 0.
#pragma once

#include <mutex>
#include <string>

// Starts it. `where` says where the run waits ("waiting at script line 3"),
// `before_end` tells what else the end must (the failed expects); both are
// called on the watchdog's thread while it holds the runner's work.
void watchdog_start(std::string (*where)(), void (*before_end)());

// The program's passes so far, at each one.
void watchdog_pass(unsigned long passes);

// The runner's own work (reading a script a person may be typing, running
// its commands) is no time of the program's: while this is held, the
// watchdog waits, and it never ends the run in the middle of it.
std::mutex &watchdog_runner_work();
