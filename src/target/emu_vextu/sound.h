// The buzzer on the window: the transmitter's tone (devices.h) played
// through SDL's audio subsystem, a square wave at its pitch and volume,
// from the moment of the call. SDL's own environment picks the driver
// (SDL_AUDIODRIVER ...). The audio device is opened at the first tone that
// sounds, not before; with none to open, or HWTEST_MUTE=1, the buzzer is
// silent, and nothing is said on standard error, the audio libraries' own
// messages included.
#pragma once

// At the window's start: HWTEST_MUTE read (a wrong value stops the program
// now, not at its first beep). The buzzer is hooked before main, so that a
// beep before LCD_Init sounds too.
void sound_start();

// On: no audio device is opened (a copy of the program running behind the
// window's, without one); off again, the buzzer sounds from its tone now.
void sound_quiet(bool on);

// What the device is asked for: samples of AUDIO_S16SYS, one channel,
// kSoundRate a second (SDL's disk driver takes that; a device of another
// rate gets the wave drawn at its own).
constexpr int kSoundRate = 48000;

// The square wave's height at volume 100 (a quarter of the full scale; a
// volume v is v / 100 of it).
constexpr int kSoundLoudest = 8192;
