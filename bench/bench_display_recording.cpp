// The shape benchmarks on the recording display.
#include "bench_display.h"

#include "target/recording/recording.h"

void benchDisplayOpen() { rec::reset(); }

void benchDisplayTidy(benchmark::State &state) {
    // The call log and the window list grow with every call; clearing them
    // before they outgrow what reset() reserves keeps reallocation out of
    // the timing.
    if (rec::log().size() < (1u << 15) && rec::windows().size() < (1u << 13)) return;
    state.PauseTiming();
    rec::reset();
    state.ResumeTiming();
}
