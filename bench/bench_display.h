// What the shape benchmarks need from the display they draw on. Each target
// supplies these in its own source file, so the same benchmarks build
// against any of them.
#pragma once

#include <benchmark/benchmark.h>

// Before a benchmark's first iteration.
void benchDisplayOpen();

// After every iteration: keep the display's own bookkeeping from growing,
// with the timer paused for any work that takes.
void benchDisplayTidy(benchmark::State &state);
