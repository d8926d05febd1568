// A session as a script: its passes, its inputs and its clock.
#include "target/transmitter/recorder.h"

#include "target/transmitter/controls.h"

using namespace vextu;

namespace {

void (*out)(const std::string &line); // where the lines go
long reads;                           // pass ends so far
long last_input_read = 1;             // the pass end the script has come to
u32 runner_clock;                     // what the runner's clock reads in this pass
bool past_top;                        // a line came after the first pass end

// The script brought to the pass end just passed: the passes since the
// last line, in as many lines as the runner's largest count needs.
void catch_up() {
    for (long n = reads - last_input_read; n > 0; n -= kScriptMostPasses)
        recorder_line({Op::Passes, n < kScriptMostPasses ? n : kScriptMostPasses});
    if (reads > last_input_read) last_input_read = reads;
}

} // namespace

void recorder_start(void (*write)(const std::string &line)) {
    out = write;
    reads = 0;
    last_input_read = 1;
    runner_clock = 0;
    past_top = false;
}

void recorder_text(const std::string &line) {
    if (out) out(line);
}

void recorder_line(const ScriptCommand &c) {
    past_top = past_top || reads > 0;
    recorder_text(script_line(c) + "\n");
}

void recorder_pass() {
    ++reads;
    runner_clock += kScriptClockStepMs;
}

void recorder_clock(u32 now) {
    if (now == runner_clock || controls_power_off()) return;
    // Before the first pass end this is the script's first line, where the
    // runner sets its clock before the program starts.
    catch_up();
    // The runner takes every clock line at the script's top as its start:
    // one for a later pass (the first read was the runner's own 0) must
    // stand below a line that ends the top.
    if (reads > 0 && !past_top) recorder_line({Op::Passes, 0});
    recorder_line({Op::Clock, 0, 0, Input::clock(now)});
    runner_clock = now;
}

void recorder_input(const Input &in) {
    catch_up();
    if (in.kind == InputKind::Picture) return;
    if (const std::optional<ScriptCommand> c = script_command(in)) recorder_line(*c);
}

void recorder_expect(const std::string &file, const ScriptPicture &part) {
    catch_up();
    ScriptCommand expect{Op::Expect};
    expect.file = file;
    expect.picture = part;
    recorder_line(expect);
}
