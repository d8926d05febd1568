// The buzzer through SDL's audio: the device's callback draws the square
// wave from the tone as it stands, so a change is heard at the device's
// next buffer (about 10 ms).
#include "target/emu_vextu/sound.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "target/transmitter/devices.h"
#include "target/transmitter/options.h"

using namespace vextu;

namespace {

// The tone the callback plays: hz << 8 | volume (hz 0: silence).
std::atomic<std::uint32_t> playing{0};

// The callback's own: the device's rate, and where the wave is in its
// period (2^32 a period).
int rate = kSoundRate;
std::uint32_t phase = 0;

void fill(void *, Uint8 *stream, int bytes) {
    const std::uint32_t now = playing.load(std::memory_order_relaxed);
    const std::uint32_t hz = now >> 8, volume = now & 0xFF;
    const auto height = Sint16(kSoundLoudest * int(volume) / 100);
    // Above half the rate the wave folds back, as any sampled one would.
    const auto step =
        std::uint32_t(((std::uint64_t(hz) << 32) + std::uint64_t(rate) / 2) / std::uint64_t(rate));
    auto *out = reinterpret_cast<Sint16 *>(stream);
    for (int i = 0; i < bytes / int(sizeof *out); ++i) {
        out[i] = hz == 0 ? Sint16(0) : phase < 0x80000000u ? height : Sint16(-height);
        phase += step;
    }
    if (hz == 0) phase = 0; // the next tone starts on its rising edge
}

// Opened at the first tone that sounds; once tried, never again.
bool tried = false;

// The audio libraries speak on standard error: SDL's log (its disk driver
// greets), libasound's error handler (no card, no configuration), and
// others (a JACK client with no server) straight to the descriptor. SDL's
// log and libasound's handler say nothing from here on; the descriptor is
// /dev/null while the subsystem starts and the device opens.
void quiet_log(void *, int, SDL_LogPriority, const char *) {}
// NOLINTNEXTLINE(cert-dcl50-cpp): the handler's type is libasound's
void quiet_alsa(const char *, int, const char *, int, const char *, ...) {}

void quiet_libraries() {
    SDL_LogSetOutputFunction(quiet_log, nullptr);
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    // Kept loaded, for SDL's ALSA driver to find with its handler set.
    if (void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL))
        if (void *set = dlsym(alsa, "snd_lib_error_set_handler"))
            reinterpret_cast<int (*)(Handler)>(set)(quiet_alsa);
}

struct StderrAside {
    int saved = -1;
    StderrAside() {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0 && dup2(null, 2) < 0) {
            close(saved);
            saved = -1;
        }
        close(null);
    }
    ~StderrAside() {
        if (saved < 0) return;
        dup2(saved, 2);
        close(saved);
    }
    StderrAside(const StderrAside &) = delete;
    StderrAside &operator=(const StderrAside &) = delete;
};

void open_device() {
    tried = true;
    quiet_libraries();
    // The program's signals are the window's, not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const StderrAside aside;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, got{};
    want.freq = kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = fill;
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // No one takes SDL's news of audio devices.
    SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
    SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
    rate = got.freq > 0 ? got.freq : kSoundRate;
    SDL_PauseAudioDevice(device, 0);
}

void tone(Tone now) {
    playing.store(std::uint32_t(now.hz) << 8 | now.volume, std::memory_order_relaxed);
    if (now.hz && !tried && !options_mute()) open_device();
}

// Before main: a firmware may beep before LCD_Init.
[[gnu::constructor]] void hook() { buzzer_watch(tone); }

} // namespace

void sound_start() { options_mute(); }

void sound_quiet(bool on) {
    tried = on;
    if (!on && (playing.load() >> 8) && !options_mute()) open_device();
}
