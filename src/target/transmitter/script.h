// The script language of the headless runner, in one table: what the
// runner reads, what a recorded session writes and what --help lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "target/transmitter/input.h"

namespace vextu {

enum class Op {
    Passes,
    Wait,
    Clock,
    Down,
    Up,
    Key,
    Hold,
    Stick,
    Battery,
    Touch,
    Lift,
    Release,
    Shot,
    Expect,
    Off,
    ExpectTone,
    Serial,
    WaitSerial,
    Flash,
    ExpectFlash
};

// The kinds of argument, by the letter a command's `args` spells them.
struct ScriptArg {
    // N a pass count, M milliseconds, K a key, S a stick, P its position,
    // V volts, X Y a window position, F a file; c r w h a rectangle of the
    // screen (its left, top, width and height), T the word `within` before
    // an M, Z a pitch in hertz, B bytes of the serial line
    char letter;
    const char *name; // in the usage and the messages: N, MS, K, NAME, POS, VOLTS, X, Y, FILE, W,
                      // H, within, HZ, TEXT
    long long least, most; // a number's limits (a long is 32 bits in the browser)
};

// A command: its name, its arguments a letter each, and its help (lines
// after the first on the same column; none for a command listed with the
// one before it). In the help, {K} stands for the script's keys and {X}
// for the range of a window position. Two commands may share a name, told
// apart by their number of arguments.
struct ScriptSyntax {
    const char *name;
    Op op;
    const char *args;
    const char *help;
};

} // namespace vextu

// The largest pass count one `passes` line may give.
constexpr long kScriptMostPasses = 2147483647;

extern const vextu::ScriptArg kScriptArgs[16];
extern const vextu::ScriptSyntax kScriptCommands[25];

const vextu::ScriptSyntax &script_syntax(vextu::Op op);

// "touch X Y": the command with its arguments' names.
std::string script_usage(const vextu::ScriptSyntax &s);

// The keys a script's K may be: every key of the controls but the power
// switch's, which is `off`. Named in a list, `between` after each stick
// key but the last: "1 ... 9, 0, q a w s e d r f".
bool script_key(int key);
std::string script_key_names(const char *between);

namespace vextu {

// What shot and expect take of the screen, and how long expect waits.
struct ScriptPicture {
    // The rectangle: top-left corner and size (the whole screen unless given).
    long x = 0, y = 0, w = LCD_WIDTH, h = LCD_HEIGHT;
    // expect ... within MS: at most MS milliseconds of the script's clock
    // for the screen to match (else it is compared once).
    bool waits = false;
    long within = 0;
    bool whole() const { return x == 0 && y == 0 && w == LCD_WIDTH && h == LCD_HEIGHT; }
};

// A command: the input it hands to the funnel (input.h) for down, up,
// key (its down), stick, battery, touch, lift, release, off, clock and
// serial;
// and what the runner itself does with the others. A K may be a button
// line, bN: a holder of line N beside the digit key of lines 0 ... 9
// (controls_button_down), taken as the line's own input.
struct ScriptCommand {
    Op op;
    long passes = 0;                 // passes N
    long ms = 0;                     // wait MS; key K MS, how long K is held
    std::optional<Input> input = {}; // none for passes, wait, shot and expect
    std::string file = {};           // shot, expect, flash, expect-flash
    ScriptPicture picture = {};      // shot, expect
    long hz = 0;                     // expect-tone HZ
    std::string text = {};           // wait-serial TEXT (serial's is its input's)
};

} // namespace vextu

// How long wait-serial waits when its line gives no MS.
constexpr long kScriptSerialWaitMs = 1000;

// The input a command hands to the funnel, before its arguments are read
// into it; none for a command of the runner's own.
std::optional<vextu::Input> script_input(vextu::Op op);

// The command a recorded session writes for an input: none for a
// picture, which is an expect of the file it is saved as.
std::optional<vextu::ScriptCommand> script_command(const vextu::Input &in);

namespace vextu {

bool operator==(const ScriptCommand &x, const ScriptCommand &y);

} // namespace vextu

// One line of a script into `out` (nullopt for a blank line or a comment);
// "" or why the line is wrong.
std::string script_parse(const std::string &line, std::optional<vextu::ScriptCommand> &out);

// The command as a line the parser reads back (no newline).
std::string script_line(const vextu::ScriptCommand &c);

// The help's list of commands, a line each ("  passes N     let N ...").
std::string script_help();

// The words of one script line into `out`; "" or why the line is wrong. A
// word is a run of bytes up to a space or a tab; `"..."` in it holds spaces
// and `#`. Outside quotes `#` starts a comment. In bare and quoted words
// alike a backslash stands for a byte: \n, \r, \t, \\, \" and \xHH (two
// hex digits); any other is wrong.
std::string script_words(const std::string &line, std::vector<std::string> &out);

// `word` as script_words reads it back, whatever bytes it holds: bare when
// it can be, else quoted; a byte outside printable ASCII as its backslash
// form, so that the line stays one line of plain text.
std::string script_quoted(const std::string &word);

// Bytes shown in a message: printable ASCII as it is, the others in their
// backslash forms (as script_quoted writes them, unquoted).
std::string script_escaped(const std::string &bytes);
