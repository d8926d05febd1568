// The script language of the headless runner, in one table: what the
// runner reads, what a recorded session writes and what --help lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
    Off
};

// The kinds of argument, by the letter a command's `args` spells them.
struct ScriptArg {
    // N a pass count, M milliseconds, K a key, S a stick, P its position,
    // V volts, X Y a window position, F a file
    char letter;
    const char *name; // in the usage and the messages: N, MS, K, NAME, POS, VOLTS, X, Y, FILE
    long least, most; // a number's limits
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

// The largest pass count one `passes` line may give.
constexpr long kScriptMostPasses = 2147483647;

extern const ScriptArg kScriptArgs[9];
extern const ScriptSyntax kScriptCommands[15];

const ScriptSyntax &script_syntax(Op op);

// "touch X Y": the command with its arguments' names.
std::string script_usage(const ScriptSyntax &s);

// The keys a script's K may be: every key of the panel but the power
// switch's, which is `off`. Named in a list, `between` after each stick
// key but the last: "1 ... 9, 0, q a w s e d r f".
bool script_key(int key);
std::string script_key_names(const char *between);

// A K may also be a button line, bN, kept as kScriptLine + N: a holder of
// line N beside the digit key of lines 0 ... 9 (panel_button_down).
constexpr long kScriptLine = 0x100;
// A K held (down) or let go on the panel.
void script_key_to_panel(long key, bool down);
// An input command (down, up, stick, battery, touch, lift, release) with
// its arguments onto the panel, as the runner runs it and the recorder
// feeds it; false for any other command.
bool script_to_panel(Op op, long a, long b);

struct ScriptCommand {
    Op op;
    // N or MS; the key (and MS after it); X, Y; POS and the stick (a
    // Control); the battery's reading (PWR_ReadVoltage's)
    long a = 0, b = 0;
    std::string file = {}; // shot, expect
};

bool operator==(const ScriptCommand &x, const ScriptCommand &y);

// One line of a script into `out` (nullopt for a blank line or a comment);
// "" or why the line is wrong.
std::string script_parse(const std::string &line, std::optional<ScriptCommand> &out);

// The command as a line the parser reads back (no newline).
std::string script_line(const ScriptCommand &c);

// The help's list of commands, a line each ("  passes N     let N ...").
std::string script_help();

// The words of one script line into `out`; "" or why the line is wrong. A
// word is a run of bytes up to a space or a tab; `"..."` in it holds spaces
// and `#`, with \" and \\ for a quote and a backslash and \n for a line
// break. Outside quotes `#` starts a comment.
std::string script_words(const std::string &line, std::vector<std::string> &out);

// `word` as script_words reads it back: bare when it can be, else quoted.
std::string script_quoted(const std::string &word);
