// A script's commands at the pass ends, on the script's clock.
#include "target/transmitter/schedule.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "target/transmitter/controls.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/input.h"

using namespace vextu;

namespace {

ScheduleHooks hooks = {true,    nullptr, nullptr, nullptr, nullptr,         nullptr,
                       nullptr, nullptr, nullptr, nullptr, size_t(32) << 20};

// The display's work lock, held while commands run.
struct Work {
    Work() {
        if (hooks.work) hooks.work->lock();
    }
    ~Work() {
        if (hooks.work) hooks.work->unlock();
    }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
};

std::vector<ScheduledCommand> script;
size_t script_lines;
// The script's clock: what CLOCK_ReadMs reads in this pass.
u32 clock_ms;
size_t next_command;
// The script line the run waits at; 0 past the last. Read by the watchdog.
std::atomic<size_t> waiting_at{0};
long passes_left; // before the next command runs
bool ended;       // past the last command, or at `off`
size_t failures;
std::string failed_picture;
size_t failed_line;

void wait_at(size_t line) {
    waiting_at.store(line, std::memory_order_relaxed);
    if (hooks.at) hooks.at(line);
}

// A check of line c failed: what it checked, as the script names it.
void count_failure(const ScheduledCommand &c, const std::string &what,
                   const std::string &message = std::string()) {
    ++failures;
    failed_picture = what;
    failed_line = c.line;
    if (hooks.failed) hooks.failed(c.line, what, message);
}

// The script time the screen was drawn at: what the last pass read.
u32 shown_ms;
// The program makes no more passes (it hangs): nothing is awaited.
bool no_more_passes;
// An `expect ... within MS` waiting for its screen, and the time it began.
const ScheduledCommand *awaiting;
u32 awaited_from;

bool holds(const ScheduledCommand &c) { return !hooks.holds || hooks.holds(c); }

void check(const ScheduledCommand &c) {
    if (hooks.expect && !hooks.expect(c, shown_ms)) count_failure(c, c.file);
}

// expect on the screen as it is: true when it waits for the screen.
bool expect(const ScheduledCommand &c) {
    if (c.picture.waits && c.picture.within > 0 && !no_more_passes && !holds(c)) {
        awaiting = &c;
        awaited_from = shown_ms;
        return true;
    }
    check(c);
    return false;
}

// The awaited expect after a pass: true when it is done, matched or out of
// time (then it fails as expect fails, on the last screen).
bool await_done() {
    const Work work;
    const ScheduledCommand &c = *awaiting;
    if (!no_more_passes && u32(shown_ms - awaited_from) < u32(c.picture.within) && !holds(c))
        return false;
    check(c);
    awaiting = nullptr;
    return true;
}

// The buzzer's tone now against the one the script wants; the run goes on.
void expect_tone(const ScheduledCommand &c) {
    const u16 hz = buzzer_tone().hz;
    if (hz == c.hz) return;
    const auto sound = [](long of) {
        return of ? std::to_string(of) + " Hz" : std::string("silence");
    };
    count_failure(c, "expect-tone " + std::to_string(c.hz),
                  "script line " + std::to_string(c.line) + ": expect-tone " +
                      std::to_string(c.hz) + ": wanted " + sound(c.hz) +
                      (hz ? ", the buzzer sounds " + sound(hz) : ", the buzzer is silent"));
}

void expect_flash(const ScheduledCommand &c) {
    if (hooks.expect_flash && !hooks.expect_flash(c)) count_failure(c, c.file);
}

// ---- The serial line ----

// What the firmware has sent, from what the last wait-serial matched on
// (`matched` bytes in); past the hooks' most only the newest half of it is
// kept, so that a chatty firmware does not fill the memory.
std::string sent;
size_t matched;

// A wait-serial waiting for its text, and the time it began.
const ScheduledCommand *awaiting_serial;
u32 serial_from;

// The command's text sent since the last match: then the next match
// starts after it.
bool serial_matches(const ScheduledCommand &c) {
    const size_t at = sent.find(c.text, matched);
    if (at == std::string::npos) return false;
    matched = at + c.text.size();
    return true;
}

void serial_failed(const ScheduledCommand &c) {
    const size_t tail = std::min<size_t>(sent.size(), 80);
    count_failure(c, "wait-serial \"" + script_escaped(c.text) + "\"",
                  "script line " + std::to_string(c.line) + ": wait-serial \"" +
                      script_escaped(c.text) + "\": not sent within " + std::to_string(c.ms) +
                      " ms; " +
                      (tail ? "the last bytes sent: \"" +
                                  script_escaped(sent.substr(sent.size() - tail)) + "\""
                            : std::string("nothing was sent")));
}

// wait-serial: true when it waits for its text.
bool wait_serial(const ScheduledCommand &c) {
    if (serial_matches(c)) return false;
    if (c.ms > 0 && !no_more_passes) {
        awaiting_serial = &c;
        serial_from = shown_ms;
        return true;
    }
    serial_failed(c);
    return false;
}

// The awaited text after a pass: true when it is done, sent or out of time.
bool serial_wait_done() {
    const ScheduledCommand &c = *awaiting_serial;
    if (serial_matches(c)) {
        awaiting_serial = nullptr;
        return true;
    }
    if (!no_more_passes && u32(shown_ms - serial_from) < u32(c.ms)) return false;
    serial_failed(c);
    awaiting_serial = nullptr;
    return true;
}

// The let-go of a stroke whose up is still to come.
std::optional<Input> stroke_up;

long passes_of(long ms) { return (ms + long(kScriptClockStepMs) - 1) / long(kScriptClockStepMs); }

// Runs one command; true when it lets passes run before the next.
bool run(const ScheduledCommand &c) {
    switch (c.op) {
    case Op::Passes: passes_left = c.passes; return c.passes > 0;
    case Op::Wait: passes_left = passes_of(c.ms); return c.ms > 0;
    case Op::Clock: clock_ms = c.input->ms; break;
    // A stroke: down, one pass (or the passes of MS milliseconds), up, one
    // pass, so that two strokes are two presses.
    case Op::Key:
    case Op::Hold:
        input_take(*c.input);
        stroke_up = input_let_go(*c.input);
        passes_left = c.op == Op::Key ? 1 : std::max(1L, passes_of(c.ms));
        return true;
    case Op::Shot:
        if (hooks.shot) hooks.shot(c);
        break;
    case Op::Expect: return expect(c);
    case Op::ExpectTone: expect_tone(c); break;
    case Op::WaitSerial: return wait_serial(c);
    case Op::ExpectFlash: expect_flash(c); break;
    case Op::Flash: break; // at the top, before the program started
    case Op::Off: next_command = script.size(); break;
    default:
        if (c.input) input_take(*c.input);
        break;
    }
    return false;
}

// The script has run out: the power goes off, or the play ends.
void the_end() {
    waiting_at.store(0, std::memory_order_relaxed);
    ended = true;
    if (hooks.ended) hooks.ended();
    if (hooks.end_powers_off) input_take(Input::power_off());
}

// The commands due at this pass end, their inputs into the funnel.
void run_due() {
    if (controls_power_off() || ended) return;
    if (awaiting && !await_done()) return;
    if (awaiting_serial && !serial_wait_done()) return;
    if (passes_left > 0 && --passes_left > 0) return;
    if (stroke_up) {
        input_take(*stroke_up);
        stroke_up.reset();
        passes_left = 1;
        return;
    }
    const Work work;
    while (next_command < script.size()) {
        const ScheduledCommand &c = script[next_command++];
        wait_at(c.line);
        if (run(c)) return;
    }
    the_end();
}

} // namespace

void schedule_start(const ScheduleHooks &display) { hooks = display; }

void schedule_add(const ScriptCommand &command, size_t line) { script.push_back({command, line}); }

std::string schedule_ready(size_t lines, size_t *wrong_line) {
    script_lines = lines;
    // The clock and the flash the script starts with, before the
    // program's first pass; a flash image later would come too late.
    for (; next_command < script.size(); ++next_command) {
        const ScheduledCommand &c = script[next_command];
        if (c.op == Op::Clock) {
            clock_ms = c.input->ms;
        } else if (c.op == Op::Flash) {
            std::string why = hooks.flash ? hooks.flash(c) : std::string();
            if (!why.empty()) {
                *wrong_line = c.line;
                return why;
            }
        } else {
            break;
        }
    }
    for (size_t i = next_command; i < script.size(); ++i)
        if (script[i].op == Op::Flash) {
            *wrong_line = script[i].line;
            return "flash: only at the script's top, before any pass (among its clock lines)";
        }
    if (next_command < script.size()) wait_at(script[next_command].line);
    return std::string();
}

void schedule_pass() {
    shown_ms = clock_ms;
    clock_ms += kScriptClockStepMs;
    run_due();
}

u32 schedule_clock() { return clock_ms; }

void schedule_sent(const u8 *data, u32 length) {
    sent.append(reinterpret_cast<const char *>(data), length);
    if (sent.size() <= hooks.most_sent) return;
    const size_t cut = sent.size() - hooks.most_sent / 2;
    sent.erase(0, cut);
    matched = matched > cut ? matched - cut : 0;
}

void schedule_let_go() {
    if (stroke_up) input_take(*stroke_up);
    stroke_up.reset();
}

void schedule_to_the_end() {
    no_more_passes = true;
    if (awaiting) await_done();
    if (awaiting_serial) serial_wait_done();
    const Work work;
    schedule_let_go();
    while (!ended && next_command < script.size()) {
        const ScheduledCommand &c = script[next_command++];
        wait_at(c.line);
        if (c.op == Op::Key || c.op == Op::Hold) {
            input_take(*c.input);
            input_take(input_let_go(*c.input));
        } else if (c.op != Op::Passes && c.op != Op::Wait) {
            run(c);
        }
    }
    ended = true;
    waiting_at = 0;
    input_pass();
}

void schedule_finish() {
    no_more_passes = true;
    if (awaiting) await_done();
    if (awaiting_serial) serial_wait_done();
}

std::string schedule_where() {
    const size_t line = waiting_at.load();
    return line ? "waiting at script line " + std::to_string(line)
                : std::string("after the script's last line");
}

size_t schedule_line() {
    const size_t line = waiting_at.load(std::memory_order_relaxed);
    return line ? line : script_lines;
}

size_t schedule_lines() { return script_lines; }

bool schedule_ended() { return ended; }

size_t schedule_failures() { return failures; }

const std::string &schedule_failed_picture() { return failed_picture; }

size_t schedule_failed_line() { return failed_line; }
