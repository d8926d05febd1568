// The buzzer, on a firmware that beeps on a key (tests/program/loops/beep.c:
// button 0 sounds 440 Hz, else button 1 1000 Hz, at half volume): checked
// by expect-tone headless, and heard on the real window through SDL's disk
// audio driver, whose file holds the samples played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait

const std::string kWindow = LOOPS_DIR "/loop_beep";
const std::string kHeadless = kWindow + "-headless";

// ------------------------------------------------------------- headless

struct Scripted {
    const char *name;
    const char *script;
    int status;
    const char *err; // standard error holds this
};

const Scripted kScripted[] = {
    {"SilentUntilAKeyThenItsToneThenSilentAgain",
     "expect-tone 0\n"
     "down 1\npasses 1\nexpect-tone 440\n"
     "down 2\nup 1\npasses 1\nexpect-tone 1000\n"
     "up 2\npasses 1\nexpect-tone 0\n",
     0, ""},
    // Each failure names what was wanted and what sounds, and the run
    // goes on to check the rest.
    {"WrongToneNamesBothAndTheRunGoesOn",
     "down 1\npasses 1\nexpect-tone 1000\nexpect-tone 0\n"
     "up 1\npasses 1\nexpect-tone 440\nexpect-tone 0\n",
     1,
     "loop_beep-headless: script line 3: expect-tone 1000: wanted 1000 Hz, the buzzer sounds "
     "440 Hz\n"
     "loop_beep-headless: script line 4: expect-tone 0: wanted silence, the buzzer sounds 440 "
     "Hz\n"
     "loop_beep-headless: script line 7: expect-tone 440: wanted 440 Hz, the buzzer is silent\n"},
    // Checked before the program starts, as every command.
    {"PitchPastSixteenBitsIsAScriptError", "passes 1\nexpect-tone 65536\n", 2,
     "loop_beep-headless: script line 2: expect-tone: HZ 65536 is out of range (0 ... 65535)\n"},
    {"PitchIsAPlainNumber", "expect-tone 440Hz\n", 2,
     "loop_beep-headless: script line 1: expect-tone: \"440Hz\" is not a number\n"},
    {"PitchIsNeeded", "expect-tone\n", 2,
     "loop_beep-headless: script line 1: expect-tone: wrong number of arguments (usage: "
     "expect-tone HZ)\n"},
};

void PrintTo(const Scripted &s, std::ostream *os) { *os << s.name; }

class Headless : public ::testing::TestWithParam<Scripted> {};

TEST_P(Headless, ExpectTone) {
    const Scripted &c = GetParam();
    const std::string dir = test_folder();
    std::ofstream(dir + "/script.txt") << c.script;
    Spawn s;
    s.args = {kHeadless, dir + "/script.txt"};
    s.env = environment({}, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_WATCHDOG", "DISPLAY"});
    s.err = dir + "/stderr.txt";
    const Ended e = harness::run(s, kWait);
    ASSERT_EQ(e.why, "");
    EXPECT_EQ(e.code(), c.status);
    EXPECT_EQ(file_text(s.err), c.err);
}

INSTANTIATE_TEST_SUITE_P(Buzzer, Headless, ::testing::ValuesIn(kScripted),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------------- the window

// What the disk driver wrote: 16-bit samples of one channel, 48,000 a
// second (what the window asks for, and the disk driver gives).
constexpr int kRate = 48000;
// Half volume: half of the height at volume 100, a quarter of full scale.
constexpr int kHeight = 8192 / 2;

std::vector<std::int16_t> samples_in(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> v;
    for (std::int16_t s; in.read(reinterpret_cast<char *>(&s), sizeof s);)
        v.push_back(s);
    return v;
}

// The samples as runs of one value, each a half period of the square wave
// (or a silence).
struct Run {
    std::int16_t value;
    size_t length;
};

std::vector<Run> runs_of(const std::vector<std::int16_t> &v) {
    std::vector<Run> runs;
    for (const std::int16_t s : v)
        if (!runs.empty() && runs.back().value == s)
            ++runs.back().length;
        else
            runs.push_back({s, 1});
    return runs;
}

// What sounded, in order: each tone's pitch (from its half periods, the
// runs of a sign) and length in samples; a silence is a pitch of 0.
struct Heard {
    double hz;
    size_t samples;
};

std::vector<Heard> heard(const std::vector<Run> &runs) {
    std::vector<Heard> out;
    // Half periods within a tenth of each other are one tone's; the run
    // at a change of pitch or a stop is cut short, and is no tone of its
    // own.
    for (size_t i = 0; i < runs.size();) {
        if (runs[i].value == 0) {
            out.push_back({0, runs[i].length});
            ++i;
            continue;
        }
        const double half = double(runs[i + 1 < runs.size() ? i + 1 : i].length);
        size_t j = i, samples = 0, halves = 0;
        for (; j < runs.size() && runs[j].value != 0 &&
               (std::abs(double(runs[j].length) - half) <= half / 10 || j == i);
             ++j) {
            samples += runs[j].length;
            ++halves;
        }
        if (halves > 2) out.push_back({double(halves) * kRate / 2.0 / double(samples), samples});
        i = j;
    }
    return out;
}

std::string describe(const std::vector<Heard> &h) {
    std::string s;
    for (const Heard &x : h)
        s += (x.hz == 0 ? std::string("silence") : std::to_string(int(std::lround(x.hz))) + " Hz") +
             " for " + std::to_string(x.samples) + " samples\n";
    return s;
}

class OnTheWindow : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test_folder(); }

    // The beeping firmware on the private display, in the test's folder.
    void start(const std::vector<std::string> &env, const std::vector<std::string> &unset = {}) {
        Display *d = private_display();
        ASSERT_NE(d, nullptr) << "no private X server";
        Program::Options o;
        o.path = kWindow;
        o.title = "loop_beep";
        o.env = env;
        o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE",    "HWTEST_RECORD",     "HWTEST_WATCHDOG",
                   "HWTEST_MUTE",   "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"};
        o.unset.insert(o.unset.end(), unset.begin(), unset.end());
        o.dir = dir_;
        o.out_base = dir_ + "/";
        o.wait = kWait;
        ASSERT_EQ(p_.start(d, o), "");
        ASSERT_EQ(p_.focus(), "");
    }
    void TearDown() override { p_.stop(); }

    std::vector<std::string> disk() const {
        return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio()};
    }
    std::string audio() const { return dir_ + "/audio.raw"; }

    // Key 1, then key 2 taken over from it, then neither.
    void play_440_then_1000() {
        p_.key("1", true);
        sleep_ms(400);
        p_.key("2", true);
        p_.key("1", false);
        sleep_ms(400);
        p_.key("2", false);
        sleep_ms(400);
    }

    // Powered off by x, having said nothing on standard error.
    void ends_quietly() {
        p_.tap("x");
        EXPECT_EQ(p_.exit_status(), 0);
        EXPECT_EQ(p_.stderr_text(), "");
    }

    std::string dir_;
    Program p_;
};

// The device opens at the first tone, not at the start, and then plays
// each tone as a square wave at its pitch and volume, from the key that
// started it; silence after SOUND_Stop.
TEST_F(OnTheWindow, ToneIsASquareWaveAtItsPitchFromTheFirstStart) {
    start(disk());
    sleep_ms(300);
    EXPECT_FALSE(fs::exists(audio())) << "the audio device was opened before SOUND_Start";
    play_440_then_1000();
    ends_quietly();
    const std::vector<std::int16_t> v = samples_in(audio());
    ASSERT_GT(v.size(), size_t(kRate) / 2) << "too few samples written";
    // A square wave at half volume: nothing but its two heights, and 0.
    size_t odd = 0;
    for (const std::int16_t s : v)
        odd += s != 0 && s != kHeight && s != -kHeight;
    EXPECT_EQ(odd, 0u) << "samples neither 0 nor +-" << kHeight;
    // It starts at once: the first samples are the tone's.
    EXPECT_NE(v.front(), 0) << "silence before the first tone";
    std::vector<Heard> h = heard(runs_of(v));
    // The last run, cut where the program ended, is silence.
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back().hz, 0) << describe(h);
    EXPECT_GE(h.back().samples, size_t(kRate) / 5) << describe(h);
    h.pop_back();
    ASSERT_EQ(h.size(), 2u) << describe(h);
    EXPECT_NEAR(h[0].hz, 440, 440 * 0.01) << describe(h);
    EXPECT_NEAR(h[1].hz, 1000, 1000 * 0.01) << describe(h);
    // Each held for its 400 ms, near enough.
    for (const Heard &x : h)
        EXPECT_GE(x.samples, size_t(kRate) / 5) << describe(h);
}

// HWTEST_MUTE=1: silent, and no audio device is opened at all.
TEST_F(OnTheWindow, MutedOpensNoAudioDevice) {
    std::vector<std::string> env = disk();
    env.push_back("HWTEST_MUTE=1");
    start(env);
    play_440_then_1000();
    ends_quietly();
    EXPECT_FALSE(fs::exists(audio())) << "muted, yet the audio device was opened";
}

// With no audio device (no sound card, no sound server, as on a CI machine
// or under Xvfb) the buzzer is silent, and neither the program nor the
// audio libraries say anything, whichever driver SDL is left to or given.
TEST_F(OnTheWindow, NoAudioDeviceIsSilentAndSaysNothing) {
    for (const char *driver : {"", "alsa", "pulseaudio", "pipewire", "jack", "no-such-driver"}) {
        SCOPED_TRACE(std::string("SDL_AUDIODRIVER=") + driver);
        std::ofstream(dir_ + "/no-alsa.conf") << "# no cards, no default device\n";
        std::vector<std::string> env = {"PULSE_SERVER=unix:" + dir_ + "/no-pulse",
                                        "PIPEWIRE_REMOTE=" + dir_ + "/no-pipewire",
                                        "ALSA_CONFIG_PATH=" + dir_ + "/no-alsa.conf"};
        if (*driver) env.push_back(std::string("SDL_AUDIODRIVER=") + driver);
        start(env, {"PULSE_SERVER", "PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "JACK_DEFAULT_SERVER"});
        play_440_then_1000();
        ends_quietly();
    }
}

TEST(WindowStart, BadMuteIsUsage) {
    ASSERT_NE(private_display(), nullptr);
    const std::string dir = test_folder();
    Spawn s;
    s.args = {kWindow};
    s.env = environment({"HWTEST_MUTE=yes"}, {"HWTEST_RECORD", "HWTEST_WATCHDOG"});
    s.err = dir + "/stderr.txt";
    const Ended e = harness::run(s, kWait);
    ASSERT_EQ(e.why, "");
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(file_text(s.err), "loop_beep: HWTEST_MUTE must be 1 (or 0, or unset), got 'yes'\n");
}

} // namespace
