// The script language's table, and a line read into a command and back.
#include "target/transmitter/script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "target/transmitter/command_line.h"
#include "target/transmitter/controls.h"

using namespace vextu;

// command_line.h's, here where the page has it too: its messages are the
// script's.
std::string cli_shown(const std::string &text, size_t most) {
    // The limit counts bytes of `text`, not characters written, and 0 means no limit. The dots
    // appear once a byte is left over: with `most` 40, a text of 40 bytes is shown whole and one
    // of 41 as its first 40 and "...".
    std::string out;
    size_t n = 0;
    for (const char c : text) {
        if (most && n == most) return out + "...";
        // Where char is signed, a byte from 0x80 up is negative; it would pass to %02X as a long
        // run of F digits and overrun the two meant for it.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            // Four characters, as in \xE9, and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
        ++n;
    }
    return out;
}

// What each letter in a command's `args` stands for: the name shown in usages, and the range
// number() holds the argument to. Letters whose words are read another way (K, S, V, F, T, B) have
// 0, 0, which is not a range. Case matters: 'X' is a window position that may lie off the screen,
// 'c' a rectangle's left edge from 0 to 319, though both are shown as X.
const ScriptArg kScriptArgs[16] = {
    {'N', "N", 0, kScriptMostPasses},
    // A clock reading: 32 bits of milliseconds.
    {'M', "MS", 0, 4294967295},
    {'K', "K", 0, 0},
    {'S', "NAME", 0, 0},
    {'P', "POS", 0, kStickMost},
    {'V', "VOLTS", 0, 0},
    // A window position: the X protocol's event coordinates are 16-bit.
    {'X', "X", -32768, 32767},
    {'Y', "Y", -32768, 32767},
    {'F', "FILE", 0, 0},
    // A rectangle of the screen, inside it.
    {'c', "X", 0, 319},
    {'r', "Y", 0, 239},
    {'w', "W", 1, 320},
    {'h', "H", 1, 240},
    {'T', "within", 0, 0},
    // SOUND_Start's 16 bits of hertz.
    {'Z', "HZ", 0, 65535},
    {'B', "TEXT", 0, 0},
};

// One row for each form of a command, one letter of `args` for each argument. script_parse tells
// forms of one name apart by their number of arguments, so two of them must not have the same
// count. A row with null help is listed with the nearest row above that has one, and script_syntax
// takes the first row of an Op, so the order of rows matters. The size must equal the rows: a row
// left zeroed has a null name, which script_parse would compare with.
const ScriptSyntax kScriptCommands[25] = {
    {"passes", Op::Passes, "N", "let N loop passes run"},
    {"wait", Op::Wait, "M",
     "let passes run until the clock has moved on MS milliseconds\n"
     "(it moves on 1 ms a pass, starting at 0)"},
    {"clock", Op::Clock, "M",
     "the clock reads MS from here on (at the top of the script:\n"
     "from the start); recordings carry what the program read"},
    {"down", Op::Down, "K",
     "hold / let go of key K ({K}),\n"
     "or of button line bN, b0 ... b31 (each down bN a holder\n"
     "of its own beside the digit keys: a line stays held while\n"
     "any holder holds it)"},
    {"up", Op::Up, "K", nullptr},
    {"key", Op::Key, "K", "down K, one pass, up K, one pass"},
    {"key", Op::Hold, "KM",
     "down K for MS milliseconds of the clock (a pass at least),\n"
     "up K, one pass"},
    {"stick", Op::Stick, "SP",
     "stick NAME (throttle, rudder, elevator or aileron) at\n"
     "position POS ({P}, read as 65535 - POS; a key\n"
     "steps it by 409)"},
    {"battery", Op::Battery, "V",
     "the battery at VOLTS (0 ... 15.999, up to three decimals;\n"
     "5.5 at rest)"},
    {"touch", Op::Touch, "XY",
     "the touch panel pressed at window pixel X, Y\n"
     "({X}, off the screen as a pointer dragged out\n"
     "of the window)"},
    {"lift", Op::Lift, "", "the touch panel let go"},
    {"release", Op::Release, "", "every held key and button line let go, whoever holds it"},
    {"shot", Op::Shot, "F",
     "the screen as the window would show it, as a PNG; with\n"
     "X Y W H only that rectangle of it (W x H pixels, top-left\n"
     "corner at X, Y, inside the screen)"},
    {"shot", Op::Shot, "Fcrwh", nullptr},
    {"expect", Op::Expect, "F",
     "the screen compared with the picture FILE, a PNG as shot\n"
     "writes it; the run goes on and ends with status 1 if it\n"
     "differs, leaving NAME.got.png and NAME.diff.png beside FILE\n"
     "(for NAME.png): the screen, and the differing pixels;\n"
     "FILE's transparent pixels (alpha 0) are not compared;\n"
     "within MS: passes run until the screen matches, for at\n"
     "most MS milliseconds of the clock"},
    {"expect", Op::Expect, "FTM", nullptr},
    {"expect", Op::Expect, "Fcrwh",
     "the same for the rectangle X Y W H of the screen (as shot\n"
     "takes it), FILE a W x H picture"},
    {"expect", Op::Expect, "FcrwhTM", nullptr},
    {"off", Op::Off, "",
     "the power switch off (also where the script ends); a program\n"
     "that does not read it within 100 passes is ended"},
    {"expect-tone", Op::ExpectTone, "Z",
     "the buzzer sounds HZ now (0: silent); else the run goes on\n"
     "and ends with status 1, naming both"},
    {"serial", Op::Serial, "B",
     "the firmware receives the bytes TEXT on the serial line: one\n"
     "word, quoted where it holds spaces or '#'; \\n, \\r, \\t, \\\\\n"
     "and \\xHH stand for their bytes"},
    {"wait-serial", Op::WaitSerial, "B",
     "let passes run until the firmware has sent TEXT on the serial\n"
     "line (after what an earlier wait-serial matched), for at\n"
     "most MS milliseconds of the clock (default 1000); if it does\n"
     "not come, the run goes on and ends with status 1, naming TEXT\n"
     "and the last 80 bytes sent"},
    {"wait-serial", Op::WaitSerial, "BM", nullptr},
    {"flash", Op::Flash, "F",
     "the SPI flash starts as the image FILE (its bytes from\n"
     "address 0, erased after; at most 4 MiB), FILE unchanged;\n"
     "at the script's top only, before any pass"},
    {"expect-flash", Op::ExpectFlash, "F",
     "the flash compared with the image FILE (as flash reads it);\n"
     "the run goes on and ends with status 1 if it differs,\n"
     "naming the first differing address and how many bytes\n"
     "differ, and leaving the flash as NAME.got.bin beside FILE\n"
     "(for NAME.bin; as images are written: without the\n"
     "trailing erased bytes)"},
};

namespace {

// The letters come from the `args` strings of kScriptCommands or from literals here, never from a
// script, so a bad script line cannot reach the abort; a new letter in a row needs its entry in
// kScriptArgs.
const ScriptArg &arg_of(char letter) {
    for (const ScriptArg &a : kScriptArgs)
        if (a.letter == letter) return a;
    std::abort(); // a letter the table does not have
}

// The carriage return counts as a blank, so a line ending in CR LF gives the same words as one
// ending in LF. A newline does not count: callers pass one line.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A word of the script quoted in a message.
std::string quoted(const std::string &word) { return '"' + cli_shown(word, 40) + '"'; }

// The same text serves number()'s error and the {X} and {P} of the help, so a range changed in the
// table changes in both.
std::string range(const ScriptArg &a) {
    return std::to_string(a.least) + " ... " + std::to_string(a.most);
}

// Where shot and expect keep a number of their rectangle or wait; null for
// the other letters.
long *picture_number(ScriptCommand &c, const ScriptSyntax &s, size_t i) {
    // An M is the picture's wait when the letter before it is T: in "FTM" the M at i = 2 follows
    // the T and goes to `within`. The M of "M", "KM" and "BM" gives null, and the caller uses the
    // command's own `ms`. The pointer leads into `c` and lives as long as it does.
    switch (s.args[i]) {
    case 'c': return &c.picture.x;
    case 'r': return &c.picture.y;
    case 'w': return &c.picture.w;
    case 'h': return &c.picture.h;
    case 'M':
        if (i > 0 && s.args[i - 1] == 'T') return &c.picture.within;
        break;
    default: break;
    }
    return nullptr;
}

// Decimal digits and nothing else.
bool digits(const std::string &d) {
    // The test for empty also refuses a lone "-", whose text after the minus is empty.
    return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
}

// A number argument into `v`; "" or why it is not one in range. Every
// command's numbers are plain decimal digits, after a minus for a negative
// one (out of range, -0 too, where the argument cannot be negative): no
// plus, no blank, no other base.
std::string number(const std::string &cmd, const ScriptArg &arg, const std::string &word, long &v) {
    // The digits are checked before strtoll, which by itself would take leading blanks, a plus, or
    // a number followed by other text.
    const bool minus = !word.empty() && word[0] == '-';
    if (!digits(minus ? word.substr(1) : word))
        return cmd + ": " + quoted(word) + " is not a number";
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long n = std::strtoll(word.c_str(), nullptr, 10);
    // "-0" converts to 0 and would pass a range starting at 0, hence the separate test of the
    // minus. For X, which may be negative, "-5" is taken as -5.
    if (errno == ERANGE || n < arg.least || n > arg.most || (minus && arg.least >= 0))
        return cmd + ": " + arg.name + " " + cli_shown(word, 40) + " is out of range (" +
               range(arg) + ")";
    v = long(n);
    return "";
}

// "b0" ... "b31" into the line it stands for; false for any other word.
bool button_line(const std::string &word, int &line) {
    // Works out the number digit by digit: "b31" gives 3, then 3 * 10 + 1 = 31. "b32" has the
    // right shape but is past the last line, so it comes back false and script_parse reports it as
    // an unknown key.
    if (word.size() < 2 || word.size() > 3 || word[0] != 'b') return false;
    // "b07" is refused here, while "b0" has two characters and passes.
    if (word.size() == 3 && word[1] == '0') return false; // one spelling a line
    long n = 0;
    for (size_t i = 1; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        n = n * 10 + (word[i] - '0');
    }
    if (n > 31) return false;
    line = int(n);
    return true;
}

// VOLTS into PWR_ReadVoltage's reading: whole volts in the high 4 bits,
// thousandths in the low 12. Read digit by digit, so "5.5" is exactly 5.500.
std::string volts(const std::string &cmd, const ScriptArg &arg, const std::string &word,
                  long &reading) {
    // Traced for "5.5": whole is "5" and part is "5", the thousandths grow 5, 50, 500, and the
    // reading is 5 << 12 | 500 = 20980. `reading` is set on success alone.
    const bool negative = !word.empty() && word[0] == '-';
    const std::string text = negative ? word.substr(1) : word;
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Both sides of a dot need a digit, so "5." and ".5" are not numbers. Without a dot `whole` is
    // all of the text and `part` stays unchecked.
    if (!digits(whole) || (dot != std::string::npos && !digits(part)))
        return cmd + ": " + quoted(word) + " is not a number";
    // Leading zeros go before the length is looked at, so "005" counts as one digit; "000" leaves
    // nothing and means 0 volts.
    const size_t first = whole.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : whole.substr(first);
    const std::string why = cmd + ": " + arg.name + " " + cli_shown(word, 40);
    // Two strings of two digits compare as their numbers do, so "16" is greater than "15". However
    // long the digits, nothing past two of them gets to strtol below.
    if (negative || significant.size() > 2 || (significant.size() == 2 && significant > "15"))
        return why + " is out of range (0 ... 15.999)";
    if (part.size() > 3) return why + " has more than three decimals";
    const long v = significant.empty() ? 0 : std::strtol(significant.c_str(), nullptr, 10);
    long thousandths = 0;
    // Places not written count as zeros: "5.05" goes 0, 5, 50, which is fifty thousandths. The
    // largest, 999, fits in the low 12 bits.
    for (size_t i = 0; i < 3; ++i)
        thousandths = thousandths * 10 + (i < part.size() ? part[i] - '0' : 0);
    reading = v << 12 | thousandths;
    return "";
}

// An input's argument of the letter, as the script writes it.
std::string input_word(char letter, const Input &in) {
    switch (letter) {
    case 'K':
        // A button line is written bN and a key as its own character, so the line read back gives
        // the same kind of input.
        return in.kind == InputKind::ButtonDown || in.kind == InputKind::ButtonUp
                   ? "b" + std::to_string(in.line)
                   : std::string(1, char(in.key));
    case 'S': return controls_name(in.stick);
    case 'P': return std::to_string(in.position);
    case 'V': {
        char v[48];
        // The reverse of volts(): 20980 >> 12 is 5 and 20980 & 0xFFF is 500, written "5.500". All
        // three decimals are written, so 50 thousandths cannot turn into 5.50.
        std::snprintf(v, sizeof v, "%d.%03d", in.reading >> 12 & 0xF, in.reading & 0xFFF);
        return v;
    }
    case 'X': return std::to_string(in.x);
    default: return std::to_string(in.y);
    }
}

} // namespace

// For an Op with several forms this is the one highest in the table, for shot and expect the plain
// FILE form. Use picture_syntax or serial_wait_syntax where the arguments decide the form.
const ScriptSyntax &script_syntax(Op op) {
    for (const ScriptSyntax &s : kScriptCommands)
        if (s.op == op) return s;
    std::abort(); // an Op the table does not have
}

// Puts the arguments' names after the command's: "FTM" of expect gives "expect FILE within MS".
std::string script_usage(const ScriptSyntax &s) {
    std::string u = s.name;
    for (const char *a = s.args; *a; ++a)
        u += std::string(" ") + arg_of(*a).name;
    return u;
}

// The power key is refused although it is a control key: a script turns the power off with `off`.
bool script_key(int key) {
    const ControlKey *k = controls_key(key);
    return k && k->control != Control::Power;
}

// Button keys are only counted in the loop and then named as a run through controls_button_key;
// the other keys are listed one by one with `between` separating them. The power key is left out
// by script_key.
std::string script_key_names(const char *between) {
    std::string buttons, sticks;
    int count = 0;
    for (const ControlKey &k : kControlKeys) {
        if (!script_key(k.key)) continue;
        if (k.control == Control::Button) {
            ++count;
            continue;
        }
        if (!sticks.empty()) sticks += between;
        sticks += k.key;
    }
    // The buttons as a run: "1 ... 9, 0".
    if (count > 0)
        buttons = std::string(1, controls_button_key(0)) + " ... " +
                  controls_button_key(count - 2) + ", " + controls_button_key(count - 1);
    return buttons.empty() || sticks.empty() ? buttons + sticks : buttons + ", " + sticks;
}

// An input of the right kind with its values still to be filled in; script_parse writes the
// arguments over the zeros. Commands that put no input into the funnel get nullopt.
std::optional<Input> script_input(Op op) {
    switch (op) {
    case Op::Down:
    case Op::Key:
    // A stroke is stored as its press. schedule.cpp makes the matching let-go from it with
    // input_let_go.
    case Op::Hold: return Input::key_down(0);
    case Op::Up: return Input::key_up(0);
    // Control::Button is no stick: it marks that no stick has been named yet, and script_parse
    // tests for it after looking up the name.
    case Op::Stick: return Input::stick_at(Control::Button, 0);
    case Op::Battery: return Input::battery(0);
    case Op::Touch: return Input::touch(0, 0);
    case Op::Lift: return Input::lift();
    case Op::Release: return Input::release_all();
    case Op::Off: return Input::power_off();
    case Op::Clock: return Input::clock(0);
    case Op::Serial: return Input::serial("");
    default: return std::nullopt;
    }
}

// The way back from an input to a command. A press and its let-go come out as separate `down` and
// `up` commands, not as a `key`. Keys and button lines share these two Ops, and the input kept in
// the command tells them apart when script_line writes it.
std::optional<ScriptCommand> script_command(const Input &in) {
    Op op;
    switch (in.kind) {
    case InputKind::KeyDown:
    case InputKind::ButtonDown: op = Op::Down; break;
    case InputKind::KeyUp:
    case InputKind::ButtonUp: op = Op::Up; break;
    case InputKind::Stick: op = Op::Stick; break;
    case InputKind::Battery: op = Op::Battery; break;
    case InputKind::Touch: op = Op::Touch; break;
    case InputKind::Lift: op = Op::Lift; break;
    case InputKind::ReleaseAll: op = Op::Release; break;
    case InputKind::PowerOff: op = Op::Off; break;
    case InputKind::Clock: op = Op::Clock; break;
    case InputKind::Serial: op = Op::Serial; break;
    default: return std::nullopt;
    }
    ScriptCommand c{op};
    c.input = in;
    // A script line has no way to write the screen pointer, so the command does not carry the one
    // the input came with.
    c.input->screen = nullptr;
    return c;
}

// Fields are compared one by one, so a field added to ScriptCommand or ScriptPicture must be added
// here, or commands differing in it compare equal. Where in the script a command stands
// (ScheduledCommand's line) does not count.
bool vextu::operator==(const ScriptCommand &x, const ScriptCommand &y) {
    const ScriptPicture &p = x.picture, &q = y.picture;
    return x.op == y.op && x.passes == y.passes && x.ms == y.ms && x.input == y.input &&
           x.file == y.file && x.text == y.text && p.x == q.x && p.y == q.y && p.w == q.w &&
           p.h == q.h && p.waits == q.waits && p.within == q.within && x.hz == y.hz;
}

// There are three outcomes: "" with `out` set for a command, "" with `out` empty for a blank or
// comment line, and a message with `out` empty for a bad line. A caller must look at both.
std::string script_parse(const std::string &line, std::optional<ScriptCommand> &out) {
    // Cleared first, so that no return below leaves the command of an earlier line in `out`.
    out.reset();
    std::vector<std::string> w;
    std::string wrong = script_words(line, w);
    if (!wrong.empty() || w.empty()) return wrong;
    // The command of that name taking that many arguments.
    const ScriptSyntax *s = nullptr;
    // Collects the forms of this name as the search goes on. Still empty after it, the name is
    // unknown; not empty but with `s` null, the number of arguments fits none of them.
    std::string usages;
    for (const ScriptSyntax &candidate : kScriptCommands) {
        if (w[0] != candidate.name) continue;
        // "key 1 500" has three words, so two arguments, which picks "KM" (Hold); "key 1" picks
        // "K".
        if (std::strlen(candidate.args) == w.size() - 1) s = &candidate;
        usages += (usages.empty() ? "" : " or ") + script_usage(candidate);
    }
    if (usages.empty()) return "unknown command " + quoted(w[0]);
    if (!s) return w[0] + ": wrong number of arguments (usage: " + usages + ")";
    const size_t want = std::strlen(s->args);
    ScriptCommand c{s->op};
    c.input = script_input(s->op);
    // Points into `c`, so inputs are changed in place and copied with it at the end. The K, S, P,
    // V, X and Y cases use it without a test: each command with one of these letters gets an input
    // from script_input. A new command using them must get one too.
    Input *in = c.input ? &*c.input : nullptr;
    // Stops at the first argument that is wrong, so the message names that one.
    for (size_t i = 0; i < want && wrong.empty(); ++i) {
        const std::string &word = w[i + 1];
        const ScriptArg &arg = arg_of(s->args[i]);
        switch (arg.letter) {
        case 'K': {
            // Read before *in is replaced below. Key and Hold start as a press, so they count as
            // down.
            const bool down = in->kind == InputKind::KeyDown;
            int n = 0;
            // Tried before the single keys. The two cannot clash: a button line has two or three
            // characters, a key one.
            if (button_line(word, n)) {
                *in = Input::button(n, down);
                break;
            }
            if (word.size() != 1 || !script_key(word[0]))
                return "unknown key " + quoted(word) + " (keys: " + script_key_names(", ") +
                       ", b0 ... b31)";
            *in = down ? Input::key_down(word[0]) : Input::key_up(word[0]);
            break;
        }
        case 'S':
            for (const Control stick :
                 {Control::Throttle, Control::Rudder, Control::Elevator, Control::Aileron})
                if (word == controls_name(stick)) in->stick = stick;
            if (in->stick == Control::Button)
                return w[0] + ": unknown stick " + quoted(word) +
                       " (throttle, rudder, elevator, aileron)";
            break;
        case 'V': {
            long reading = 0;
            wrong = volts(w[0], arg, word, reading);
            // The largest reading, 15 << 12 | 999 = 62439, fits in 16 bits.
            in->reading = u16(reading);
            break;
        }
        case 'F':
            if (word.empty()) return w[0] + ": an empty file name";
            c.file = word;
            break;
        case 'B':
            if (word.empty()) return w[0] + ": an empty TEXT";
            // `serial` is an input and keeps its text there; `wait-serial` has no input and keeps
            // it in the command. script_line chooses between them in the same way.
            if (in)
                in->text = word;
            else
                c.text = word;
            break;
        case 'T':
            c.picture.waits = true;
            // The form was picked by count alone, so "expect a.png 10 20" lands here with "10" in
            // the place of `within`; the message therefore gives both things that may follow FILE.
            if (word != arg.name)
                return w[0] + ": " + quoted(word) +
                       " where \"within MS\" or X Y W H goes (usage: " + usages + ")";
            break;
        default: {
            long v = 0;
            // After a failure `v` is still 0 and is stored all the same; that does no harm because
            // `c` is dropped when `wrong` is set.
            wrong = number(w[0], arg, word, v);
            if (long *picture = picture_number(c, *s, i)) {
                *picture = v;
                break;
            }
            switch (arg.letter) {
            case 'N': c.passes = v; break;
            case 'Z': c.hz = v; break;
            case 'M':
                // Having an input is not enough to tell: `key K MS` has one as well, but its MS is
                // how long the key is held and belongs in c.ms.
                if (in && in->kind == InputKind::Clock)
                    in->ms = u32(v);
                else
                    c.ms = v;
                break;
            case 'P': in->position = int(v); break;
            case 'X': in->x = int(v); break;
            default: in->y = int(v); break;
            }
            break;
        }
        }
    }
    // wait-serial TEXT waits its default time.
    if (s->op == Op::WaitSerial && want == 1) c.ms = kScriptSerialWaitMs;
    // Each number is within its own range by now, yet together they may leave the screen: X 300
    // with W 100 ends at 400, past 320. An edge exactly at 320 or 240 is inside.
    const ScriptPicture &p = c.picture;
    if (wrong.empty() && (p.x + p.w > LCD_WIDTH || p.y + p.h > LCD_HEIGHT))
        wrong = w[0] + ": the rectangle " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                std::to_string(p.w) + " " + std::to_string(p.h) +
                " is not inside the screen (320 x 240)";
    if (wrong.empty()) out = c;
    return wrong;
}

// The form of shot or expect that says its rectangle and wait.
const ScriptSyntax &picture_syntax(const ScriptCommand &c) {
    // Both questions, rectangle or not and waiting or not, must be answered alike by the row and
    // the command: a wait for the whole screen gives "FTM", a rectangle without a wait "Fcrwh".
    for (const ScriptSyntax &s : kScriptCommands)
        if (s.op == c.op && (std::strchr(s.args, 'c') != nullptr) == !c.picture.whole() &&
            (std::strchr(s.args, 'T') != nullptr) == c.picture.waits)
            return s;
    return script_syntax(c.op);
}

// wait-serial with its MS unless it is the default.
const ScriptSyntax &serial_wait_syntax(const ScriptCommand &c) {
    // The one-letter form goes with the default time and "BM" with any other. A default written
    // out in the script is thus left out here, and parsing the result gives the same time again.
    for (const ScriptSyntax &s : kScriptCommands)
        if (s.op == Op::WaitSerial && (std::strlen(s.args) == 1) == (c.ms == kScriptSerialWaitMs))
            return s;
    return script_syntax(c.op);
}

// Walks the form's letters as script_parse does and writes each value from the field the parser
// puts it in. A new letter or field needs its place in both functions.
std::string script_line(const ScriptCommand &c) {
    const ScriptSyntax &s = c.op == Op::Shot || c.op == Op::Expect ? picture_syntax(c)
                            : c.op == Op::WaitSerial               ? serial_wait_syntax(c)
                                                                   : script_syntax(c.op);
    std::string text = s.name;
    for (const char *a = s.args; *a; ++a) {
        text += ' ';
        switch (*a) {
        case 'F': text += script_quoted(c.file); break;
        case 'B': text += script_quoted(c.input ? c.input->text : c.text); break;
        case 'T': text += arg_of('T').name; break;
        case 'N': text += std::to_string(c.passes); break;
        case 'Z': text += std::to_string(c.hz); break;
        default: {
            // picture_number hands out a pointer for writing, so it needs a command that is not
            // const; the number is then read from the copy.
            ScriptCommand copy = c;
            if (const long *picture = picture_number(copy, s, size_t(a - s.args)))
                text += std::to_string(*picture);
            else if (*a == 'M')
                text += std::to_string(c.op == Op::Clock && c.input ? long(c.input->ms) : c.ms);
            else
                text += input_word(*a, c.input ? *c.input : Input::lift());
            break;
        }
        }
    }
    return text;
}

// Builds one entry for each row that has help: the usages padded to a column, then the help with
// its placeholders filled in and its further lines indented under the first.
std::string script_help() {
    constexpr size_t kColumn = 16; // the help's column, after two spaces
    std::string text;
    for (size_t i = 0; i < std::size(kScriptCommands); ++i) {
        const ScriptSyntax &s = kScriptCommands[i];
        // Already listed by the loop below, in the entry of an earlier row.
        if (!s.help) continue;
        std::string usage = script_usage(s);
        // The commands with no help of their own are listed with this one.
        for (size_t j = i + 1; j < std::size(kScriptCommands) && !kScriptCommands[j].help; ++j)
            usage += ", " + script_usage(kScriptCommands[j]);
        // A usage as wide as the column has the help on the next line.
        if (usage.size() + 1 > kColumn)
            usage += "\n" + std::string(kColumn + 2, ' ');
        else
            usage.resize(kColumn, ' ');
        std::string help = s.help;
        // Each search starts again from the beginning, which ends because the text put in does not
        // itself hold the placeholder.
        for (size_t at; (at = help.find("{K}")) != std::string::npos;)
            help.replace(at, 3, script_key_names(" "));
        for (size_t at; (at = help.find("{X}")) != std::string::npos;)
            help.replace(at, 3, range(arg_of('X')));
        for (size_t at; (at = help.find("{P}")) != std::string::npos;)
            help.replace(at, 3, range(arg_of('P')));
        // Done after the replacements, on the help alone; the break after a long usage has its
        // indent already. The step passes the newline and the 18 spaces just put in, 19 in all.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += kColumn + 3)
            help.insert(at + 1, std::string(kColumn + 2, ' '));
        text.append("  ").append(usage).append(help).append("\n");
    }
    return text;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte the backslash at line[at] stands for, into `byte`: how many
// bytes of the line it takes, 0 when it stands for none.
size_t escape(const std::string &line, size_t at, char &byte) {
    // A backslash that ends the line gives '\0' here, which matches no case and so is refused.
    const char next = at + 1 < line.size() ? line[at + 1] : '\0';
    switch (next) {
    case 'n': byte = '\n'; return 2;
    case 'r': byte = '\r'; return 2;
    case 't': byte = '\t'; return 2;
    case '\\':
    case '"': byte = next; return 2;
    case 'x': {
        // Exactly two hex digits are needed: "\x4" at the end of a word is refused, and "\x414" is
        // the byte 0x41 followed by a plain '4'.
        const int high = at + 2 < line.size() ? hex_digit(line[at + 2]) : -1;
        const int low = at + 3 < line.size() ? hex_digit(line[at + 3]) : -1;
        if (high < 0 || low < 0) return 0;
        // For "\x41" this is 4 << 4 | 1 = 65, the letter A.
        byte = char(high << 4 | low);
        return 4;
    }
    default: return 0;
    }
}

const char kBadEscape[] = "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH";

} // namespace

// Returns "" or what is wrong. On an error `out` may hold the words before it, so a caller must
// test the message first, as script_parse does.
std::string script_words(const std::string &line, std::vector<std::string> &out) {
    out.clear();
    size_t at = 0;
    // The byte at line[at] onto the word, a backslash's as it stands for.
    const auto take = [&line, &at](std::string &word) {
        if (line[at] != '\\') {
            word += line[at++];
            return true;
        }
        char byte = 0;
        // For a bad escape `n` is 0: `at` stays and a zero byte is on the word, which is dropped
        // because both callers return at once.
        const size_t n = escape(line, at, byte);
        word += byte;
        at += n;
        return n > 0;
    };
    for (;;) {
        while (at < line.size() && is_space(line[at]))
            ++at;
        // A '#' outside quotes ends the line even right after a word: "key 1#x" gives "key" and
        // "1".
        if (at == line.size() || line[at] == '#') return "";
        std::string word;
        while (at < line.size() && !is_space(line[at]) && line[at] != '#') {
            // Quotes may open and close inside a word: ab"c d"e is the one word "abc de".
            if (line[at] != '"') {
                if (!take(word)) return kBadEscape;
                continue;
            }
            // The end of the line is tested before line[at], and the loop is entered for it so
            // that the body can report the open quote. Blanks and '#' are plain bytes in here, and
            // a \" is taken as an escape, so it does not close the quotes.
            for (++at; at == line.size() || line[at] != '"';) {
                if (at == line.size()) return "a quote is not closed";
                if (!take(word)) return kBadEscape;
            }
            ++at;
        }
        // A pair of quotes with nothing between them is pushed as an empty word and counts as an
        // argument; script_parse refuses it for FILE and TEXT.
        out.push_back(word);
    }
}

// The reverse of escape(): what is written here, script_words reads back as the same bytes. Spaces
// and '#' pass unchanged, so a word for a script line must go through script_quoted.
std::string script_escaped(const std::string &bytes) {
    std::string e;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': e += "\\n"; break;
        case '\r': e += "\\r"; break;
        case '\t': e += "\\t"; break;
        case '\\': e += "\\\\"; break;
        case '"': e += "\\\""; break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                e += c;
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                e += hex;
            }
        }
    }
    return e;
}

// An empty word is quoted too; left bare it would vanish from the line, and the command would read
// back with an argument too few.
std::string script_quoted(const std::string &word) {
    // Only a space or '#' needs quotes: every other byte has its escape.
    const bool bare = !word.empty() && word.find_first_of(" #") == std::string::npos;
    return bare ? script_escaped(word) : '"' + script_escaped(word) + '"';
}
