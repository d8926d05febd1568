// The buzzer in the transmitter's core: the tone SOUND_Start and SOUND_Stop
// leave, as buzzer_tone reads it and as a display's hook is told of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "target.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/display.h"

using namespace vextu;

// Nothing beyond the core here.
void target_pass(void) {}
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }
const char *target_name(void) { return "test_tone"; }

namespace {

std::vector<Tone> told;
void hook(Tone t) { told.push_back(t); }

bool operator==(Tone a, Tone b) { return a.hz == b.hz && a.volume == b.volume; }

struct Step {
    const char *call;
    void (*make)();
    Tone now; // what sounds after it
};

TEST(Buzzer, EachCallLeavesItsToneAndTellsTheHook) {
    const Step steps[] = {
        {"SOUND_Start(440, 50)", [] { SOUND_Start(440, 50); }, {440, 50}},
        {"SOUND_Start(1000, 100)", [] { SOUND_Start(1000, 100); }, {1000, 100}},
        // More than 100 is 100.
        {"SOUND_Start(1000, 255)", [] { SOUND_Start(1000, 255); }, {1000, 100}},
        {"SOUND_Start(65535, 0)", [] { SOUND_Start(65535, 0); }, {65535, 0}},
        {"SOUND_Stop()", [] { SOUND_Stop(); }, {0, 0}},
        {"SOUND_Stop() again", [] { SOUND_Stop(); }, {0, 0}},
        // A start at 0 Hz is silence, whatever its volume.
        {"SOUND_Start(0, 80)", [] { SOUND_Start(0, 80); }, {0, 0}},
        {"SOUND_Start(440, 1)", [] { SOUND_Start(440, 1); }, {440, 1}},
    };
    buzzer_watch(hook);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.call);
        told.clear();
        s.make();
        EXPECT_TRUE(buzzer_tone() == s.now)
            << buzzer_tone().hz << " Hz, volume " << int(buzzer_tone().volume);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0] == s.now) << told[0].hz << " Hz, volume " << int(told[0].volume);
    }
    buzzer_watch(nullptr);
}

// A new start silences the buzzer, and the display hanging on it hears so:
// else its sound would go on over a firmware that never started one.
TEST(Buzzer, ResetSilencesTheHookToo) {
    buzzer_watch(hook);
    SOUND_Start(440, 50);
    told.clear();
    buzzer_reset();
    EXPECT_TRUE(buzzer_tone() == (Tone{0, 0}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0] == (Tone{0, 0}));
    buzzer_watch(nullptr);
}

} // namespace
