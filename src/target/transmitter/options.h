// What a program on a target is told from outside, read in one place and
// once: its command line (the options every program answers, its own, its
// operand) and the HWTEST_* variables the programs share. A program's
// start hands its command line here before main runs; the rest of the
// program asks.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vextu {

// How a program's command line reads.
struct ProgramLine {
    const char *fallback;                    // its name when started with none
    void (*help)(std::FILE *, const char *); // writes --help's text, given the name
    int operands;                            // at most this many (0 or 1)
    void (*named)(const char *);             // told the name first; may be nullptr
    // Its own options, up to "--": a null-ended list of names and what each
    // turns on, done before --help is answered; one with `given_word` takes
    // the next argument as its value.
    struct Own {
        const char *option;
        void (*given)();
        void (*given_word)(const char *) = nullptr;
    };
    const Own *own;
};

} // namespace vextu

// Reads the command line: the name (the base name the program was started
// by), its own options, then --help and --version, which answer and end the
// program; an unknown option or an argument too many ends it with status 2.
void options_read(int argc, char **argv, const vextu::ProgramLine &line);

// The program's name for its messages (the fallback's until read).
const char *options_program();

// The operand; nullptr when there is none.
const char *options_operand();

// The shared variables, each read when first asked and kept (an empty
// value is an unset one); a wrong value stops the program with status 2
// and a line saying what it must be.

// HWTEST_RECORD: the file the session is recorded into; nullptr for none.
const char *options_record();

// HWTEST_UPDATE=1: goldens are written from the screen, not compared.
bool options_update();

// HWTEST_WATCHDOG: seconds with no loop pass before a run stops (0:
// never); `unset` when it is not set (the runner's 10, the window's 0).
long options_watchdog_seconds(long unset);

// HWTEST_VERBOSE=1: the runner says more of what it does.
bool options_verbose();

// HWTEST_REPORT: the folder a run's report goes to; nullptr for none.
const char *options_report();

// HWTEST_MOVIE: the animated WebP file a run is shown in; nullptr for none.
const char *options_movie();

// HWTEST_SCALE: screen pixels per LCD pixel each way, 1 ... 8 (1 unset).
int options_scale();

// HWTEST_MODE: the pilot's stick mode, 1 ... 4 (2 unset).
int options_mode();

// HWTEST_MUTE=1: the buzzer stays silent; no audio device is opened.
bool options_mute();

// HWTEST_FLASH: the file the SPI flash lives in; nullptr for none (the
// flash starts erased and is forgotten at the end).
const char *options_flash();
