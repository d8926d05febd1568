// The script language from its one table: every command (and so every line
// a recorded session writes, script_line's) is read back as it was written,
// is listed by hwtest-headless --help and in the README, and takes the
// controls' keys and no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"
#include "target/transmitter/script.h"

using namespace vextu;

// Commands shown as the line they are written as.
namespace vextu {
void PrintTo(const ScriptCommand &c, std::ostream *os) { *os << '"' << script_line(c) << '"'; }
} // namespace vextu

// The controls' target side, which no test here drives.
const char *target_name(void) { return "test_script"; }
void target_pass(void) {}
u32 target_clock_ms(void) { return 0; }
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

namespace {

std::string output_of(const std::string &command) {
    std::string out;
    std::FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string file_text(const std::string &path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// A number argument of a command, where the command keeps it.
void set_number(ScriptCommand &c, char letter, long v) {
    switch (letter) {
    case 'N': c.passes = v; break;
    case 'M':
        if (c.op == Op::Clock)
            c.input->ms = u32(v);
        else
            c.ms = v;
        break;
    case 'P': c.input->position = int(v); break;
    case 'X': c.input->x = int(v); break;
    case 'Y': c.input->y = int(v); break;
    case 'Z': c.hz = v; break;
    default: ADD_FAILURE() << "no number " << letter;
    }
}

// A number argument of shot or expect, `letter` of the command's form:
// its rectangle, or the MS after within.
void set_picture_number(ScriptCommand &c, const ScriptSyntax &s, const char *letter, long v) {
    switch (*letter) {
    case 'c': c.picture.x = v; break;
    case 'r': c.picture.y = v; break;
    case 'w': c.picture.w = v; break;
    case 'h': c.picture.h = v; break;
    case 'M':
        if (letter != s.args && letter[-1] == 'T') {
            c.picture.within = v;
            break;
        }
        set_number(c, *letter, v);
        break;
    default: set_number(c, *letter, v); break;
    }
}

// Commands with every argument at one end of its range, or in the middle.
enum class End { Least, Most, Middle };

ScriptCommand sample(const ScriptSyntax &s, End end) {
    ScriptCommand c{s.op};
    c.input = script_input(s.op);
    for (const char *letter = s.args; *letter; ++letter) {
        const ScriptArg *arg = nullptr;
        for (const ScriptArg &a : kScriptArgs)
            if (a.letter == *letter) arg = &a;
        EXPECT_NE(arg, nullptr) << s.name << ": no argument kind " << *letter;
        if (!arg) return c;
        const long v = end == End::Least  ? arg->least
                       : end == End::Most ? arg->most
                                          : arg->least / 2 + arg->most / 2;
        switch (*letter) {
        case 'K': {
            const bool down = c.input->kind == InputKind::KeyDown;
            const int key = end == End::Least ? '1' : 'f';
            *c.input = end == End::Most ? Input::button(31, down)
                       : down           ? Input::key_down(key)
                                        : Input::key_up(key);
            break;
        }
        case 'S':
            c.input->stick = end == End::Least  ? Control::Throttle
                             : end == End::Most ? Control::Aileron
                                                : Control::Elevator;
            break;
        // 0.000, 15.999 and 5.500 volts.
        case 'V':
            c.input->reading = end == End::Least ? 0 : end == End::Most ? 0xF3E7 : 0x51F4;
            break;
        case 'F':
            c.file = end == End::Least  ? "a.png"
                     : end == End::Most ? "say \"hi\" #1\\2.png"
                                        : "before edit.png";
            break;
        case 'T': c.picture.waits = true; break;
        // Bytes of every kind: a NUL, escapes' own, a quote, spaces, '#'.
        case 'B': {
            const std::string text = end == End::Least  ? std::string(1, '\0')
                                     : end == End::Most ? std::string("say \"hi\" #1\\\r\n\xFF")
                                                        : std::string("ping");
            if (c.input)
                c.input->text = text;
            else
                c.text = text;
            break;
        }
        // The least rectangle at the screen's top-left, the most at its
        // bottom-right corner, one in the middle.
        case 'c': c.picture.x = end == End::Least ? 0 : end == End::Most ? 319 : 100; break;
        case 'r': c.picture.y = end == End::Least ? 0 : end == End::Most ? 239 : 50; break;
        case 'w': c.picture.w = end == End::Middle ? 120 : 1; break;
        case 'h': c.picture.h = end == End::Middle ? 90 : 1; break;
        default: set_picture_number(c, s, letter, v); break;
        }
    }
    return c;
}

TEST(Script, EveryCommandWrittenIsReadBackTheSame) {
    for (const ScriptSyntax &s : kScriptCommands)
        for (const End end : {End::Least, End::Most, End::Middle}) {
            const ScriptCommand c = sample(s, end);
            const std::string line = script_line(c);
            SCOPED_TRACE(line);
            EXPECT_EQ(line.rfind(std::string(s.name), 0), 0u);
            std::optional<ScriptCommand> back;
            EXPECT_EQ(script_parse(line, back), "");
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, c);
            // Followed by a comment, as a person may write it.
            EXPECT_EQ(script_parse(line + "  # a comment", back), "");
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, c);
        }
}

// Each command as the input it hands the funnel, every field where its
// name says: b0 ... b9 are lines of their own, beside the digit keys, a
// voltage is PWR_ReadVoltage's reading with no rounding on the way, and a
// touch's x is no key.
TEST(Script, CommandsAreReadIntoTheirInputsNamedFields) {
    const struct {
        const char *line;
        ScriptCommand command;
        const char *written; // as script_line writes it back
    } cases[] = {
        {"down b0", {Op::Down, 0, 0, Input::button(0, true)}, "down b0"},
        {"up b9", {Op::Up, 0, 0, Input::button(9, false)}, "up b9"},
        {"down b10", {Op::Down, 0, 0, Input::button(10, true)}, "down b10"},
        {"key b31", {Op::Key, 0, 0, Input::button(31, true)}, "key b31"},
        {"key 5 20", {Op::Hold, 0, 20, Input::key_down('5')}, "key 5 20"},
        {"up 5", {Op::Up, 0, 0, Input::key_up('5')}, "up 5"},
        {"stick throttle 0",
         {Op::Stick, 0, 0, Input::stick_at(Control::Throttle, 0)},
         "stick throttle 0"},
        {"stick rudder 1234",
         {Op::Stick, 0, 0, Input::stick_at(Control::Rudder, 1234)},
         "stick rudder 1234"},
        {"stick aileron 4090",
         {Op::Stick, 0, 0, Input::stick_at(Control::Aileron, 4090)},
         "stick aileron 4090"},
        {"touch 120 7", {Op::Touch, 0, 0, Input::touch(120, 7)}, "touch 120 7"},
        {"touch -5 300", {Op::Touch, 0, 0, Input::touch(-5, 300)}, "touch -5 300"},
        {"clock 40", {Op::Clock, 0, 0, Input::clock(40)}, "clock 40"},
        {"wait 40", {Op::Wait, 0, 40}, "wait 40"},
        {"passes 3", {Op::Passes, 3}, "passes 3"},
        {"off", {Op::Off, 0, 0, Input::power_off()}, "off"},
        {"release", {Op::Release, 0, 0, Input::release_all()}, "release"},
        {"battery 5.5", {Op::Battery, 0, 0, Input::battery(0x51F4)}, "battery 5.500"},
        {"battery 5.500", {Op::Battery, 0, 0, Input::battery(0x51F4)}, "battery 5.500"},
        {"battery 0", {Op::Battery, 0, 0, Input::battery(0)}, "battery 0.000"},
        {"battery 15.999", {Op::Battery, 0, 0, Input::battery(0xF3E7)}, "battery 15.999"},
        {"battery 3.7", {Op::Battery, 0, 0, Input::battery(0x32BC)}, "battery 3.700"},
        {"battery 0.001", {Op::Battery, 0, 0, Input::battery(1)}, "battery 0.001"},
        {"battery 12.05", {Op::Battery, 0, 0, Input::battery(0xC032)}, "battery 12.050"},
        {"battery 007.10", {Op::Battery, 0, 0, Input::battery(0x7064)}, "battery 7.100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<ScriptCommand> got;
        EXPECT_EQ(script_parse(c.line, got), "");
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.command);
        EXPECT_EQ(script_line(*got), c.written);
    }
}

TEST(Script, BlankLinesAndCommentsAreNoCommand) {
    for (const char *line : {"", "   \t", "# a comment", "  # passes 1"}) {
        std::optional<ScriptCommand> c = ScriptCommand{Op::Off};
        EXPECT_EQ(script_parse(line, c), "") << line;
        EXPECT_FALSE(c.has_value()) << line;
    }
}

// One past either end of a number's range is an error naming the range.
TEST(Script, NumbersOnePastTheirRangeAreRefused) {
    for (const ScriptSyntax &s : kScriptCommands)
        for (const char *letter = s.args; *letter; ++letter)
            for (const ScriptArg &a : kScriptArgs) {
                if (a.letter != *letter || a.least == a.most) continue;
                for (const long v : {a.least - 1, a.most + 1}) {
                    // The sample's line with that argument's word out of range:
                    // an input's fields cannot hold it.
                    std::vector<std::string> words;
                    EXPECT_EQ(script_words(script_line(sample(s, End::Least)), words), "");
                    words[size_t(letter - s.args) + 1] = std::to_string(v);
                    std::string line = words[0];
                    for (size_t i = 1; i < words.size(); ++i)
                        line += " " + script_quoted(words[i]);
                    std::optional<ScriptCommand> back;
                    EXPECT_EQ(script_parse(line, back),
                              std::string(s.name) + ": " + a.name + " " + std::to_string(v) +
                                  " is out of range (" + std::to_string(a.least) + " ... " +
                                  std::to_string(a.most) + ")")
                        << line;
                    EXPECT_FALSE(back.has_value()) << line;
                }
            }
}

// Numbers are plain decimal digits in every command, with a minus only
// where a value may be negative (touch); battery keeps its decimals.
TEST(Script, NumbersArePlainDecimalDigits) {
    const struct {
        const char *line;
        const char *wrong; // "" when it is taken
    } cases[] = {
        {"passes 5", ""},
        {"passes 007", ""},
        {"passes +5", "passes: \"+5\" is not a number"},
        {"passes \" 5\"", "passes: \" 5\" is not a number"},
        {"passes \"5 \"", "passes: \"5 \" is not a number"},
        {"passes \"\\n5\"", "passes: \"\\x0A5\" is not a number"},
        {"passes -0", "passes: N -0 is out of range (0 ... 2147483647)"},
        {"passes --5", "passes: \"--5\" is not a number"},
        {"passes -", "passes: \"-\" is not a number"},
        {"wait +1", "wait: \"+1\" is not a number"},
        {"clock -0", "clock: MS -0 is out of range (0 ... 4294967295)"},
        {"key 1 +20", "key: \"+20\" is not a number"},
        {"key 1 20", ""},
        {"stick throttle +4090", "stick: \"+4090\" is not a number"},
        {"stick throttle \"\t4090\"", "stick: \"\\x094090\" is not a number"},
        {"stick throttle 4090", ""},
        {"touch -5 -0", ""},
        {"touch +5 0", "touch: \"+5\" is not a number"},
        {"touch 5 \" -1\"", "touch: \" -1\" is not a number"},
        {"touch 5 -+1", "touch: \"-+1\" is not a number"},
        {"battery 5.5", ""},
        {"battery +5", "battery: \"+5\" is not a number"},
        {"battery \" 5\"", "battery: \" 5\" is not a number"},
        {"battery 5.+5", "battery: \"5.+5\" is not a number"},
        {"battery -0", "battery: VOLTS -0 is out of range (0 ... 15.999)"},
    };
    for (const auto &c : cases) {
        std::optional<ScriptCommand> got;
        EXPECT_EQ(script_parse(c.line, got), c.wrong) << c.line;
        EXPECT_EQ(got.has_value(), !*c.wrong) << c.line;
    }
}

// A line break in a file name is written \n inside quotes, so that the
// line stays one line and reads back as it was.
TEST(Script, FileNamesWithALineBreakStayOnTheirLine) {
    for (const char *file : {"a\nb.png", "\n", "say \"\\n\"\n.png", "tab\there.png"}) {
        const ScriptCommand c{Op::Expect, 0, 0, {}, file};
        const std::string line = script_line(c);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        std::optional<ScriptCommand> back;
        EXPECT_EQ(script_parse(line, back), "") << line;
        ASSERT_TRUE(back.has_value()) << line;
        EXPECT_EQ(back->file, file) << line;
    }
    std::vector<std::string> w;
    EXPECT_EQ(script_words("shot \"a\\q.png\"", w),
              "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH");
}

// A backslash stands for its byte in bare and quoted words alike.
TEST(Script, BackslashesStandForTheirBytesInBareAndQuotedWords) {
    const struct {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"serial a\\nb", {"serial", "a\nb"}},
        {"serial \"a\\nb\"", {"serial", "a\nb"}},
        {"serial \\r\\t\\\\\\\"", {"serial", "\r\t\\\""}},
        {"serial \"\\r \\t\"", {"serial", "\r \t"}},
        {"serial \\x00\\xff\\x7F", {"serial", std::string("\0\xFF\x7F", 3)}},
        {"serial \"\\x41 #\\x42\" # a comment", {"serial", "A #B"}},
        {"serial a\\x23b", {"serial", "a#b"}},
        {"shot before\\\\after.png", {"shot", "before\\after.png"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        EXPECT_EQ(script_words(c.line, got), "") << c.line;
        EXPECT_EQ(got, c.words) << c.line;
    }
}

// Whatever bytes the firmware received, a session writes them as one line
// of plain text that reads back to those bytes.
TEST(Script, SerialTextOfEveryByteIsWrittenAsPlainTextAndReadBack) {
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    for (const std::string &text :
         {every, std::string(" "), std::string("#"), std::string("\"\""), std::string("\\x41")}) {
        const std::optional<ScriptCommand> c = script_command(Input::serial(text));
        ASSERT_TRUE(c.has_value());
        const std::string line = script_line(*c);
        SCOPED_TRACE(line);
        for (const char ch : line)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
        std::optional<ScriptCommand> back;
        EXPECT_EQ(script_parse(line, back), "");
        ASSERT_TRUE(back.has_value());
        ASSERT_TRUE(back->input.has_value());
        EXPECT_EQ(back->input->text, text);
    }
}

// wait-serial TEXT waits a second of the clock; written back so.
TEST(Script, WaitSerialWaitsASecondUnlessItsLineSaysHowLong) {
    std::optional<ScriptCommand> c;
    EXPECT_EQ(script_parse("wait-serial ok", c), "");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->ms, 1000);
    EXPECT_EQ(c->text, "ok");
    EXPECT_EQ(script_line(*c), "wait-serial ok");
    EXPECT_EQ(script_parse("wait-serial ok 1000", c), "");
    EXPECT_EQ(script_line(*c), "wait-serial ok");
    EXPECT_EQ(script_parse("wait-serial \"a b\" 20", c), "");
    EXPECT_EQ(script_line(*c), "wait-serial \"a b\" 20");
}

TEST(Script, EveryCommandIsListedByTheRunnersHelpAndTheReadme) {
    const std::string help = output_of(HEADLESS_PATH " --help");
    const std::string list = script_help();
    ASSERT_NE(help.find("Script commands"), std::string::npos) << help;
    EXPECT_NE(help.find(list), std::string::npos) << help;
    // The usages on the list's first column (16 wide after two spaces, or
    // a line of their own when wider), "down K, up K" as two.
    std::vector<std::string> listed;
    std::istringstream first(list);
    for (std::string line; std::getline(first, line);) {
        if (line.compare(0, 2, "  ") != 0 || line.size() < 3 || line[2] == ' ') continue;
        std::string column =
            line.substr(2, line.find("  ", 2) == std::string::npos ? std::string::npos : 16);
        column.erase(column.find_last_not_of(' ') + 1);
        column += ", ";
        for (size_t at; (at = column.find(", ")) != std::string::npos; column.erase(0, at + 2))
            listed.push_back(column.substr(0, at));
    }
    EXPECT_EQ(listed.size(), std::size(kScriptCommands)) << list;
    // The first cells of the README's tables.
    std::string cells;
    std::istringstream readme(file_text(SOURCE_DIR "/README.md"));
    for (std::string line; std::getline(readme, line);)
        if (line.compare(0, 2, "| ") == 0) cells += line.substr(0, line.find(" |", 1)) + "\n";
    for (const ScriptSyntax &s : kScriptCommands) {
        const std::string usage = script_usage(s);
        SCOPED_TRACE(usage);
        EXPECT_NE(std::find(listed.begin(), listed.end(), usage), listed.end()) << list;
        EXPECT_NE(cells.find("`" + usage + "`"), std::string::npos)
            << "the README's table of commands has no `" << usage << "`";
    }
    // Every line of the list fits a terminal.
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// A script's keys are the controls', but x: the power switch is `off`.
TEST(Script, KeysAreTheControlsButThePowerSwitch) {
    const std::string help = script_help();
    for (const ControlKey &k : kControlKeys) {
        const std::string key(1, k.key);
        SCOPED_TRACE(key);
        EXPECT_NE(controls_key(k.key), nullptr);
        EXPECT_EQ(script_key(k.key), k.control != Control::Power);
        std::optional<ScriptCommand> c;
        const std::string wrong = script_parse("down " + key, c);
        EXPECT_EQ(wrong.empty(), k.control != Control::Power) << wrong;
        if (k.control == Control::Power) continue;
        // The buttons' keys are named as a run: the first, the last two.
        if (k.control != Control::Button || k.value == 0 || k.value >= 8) {
            EXPECT_NE(script_key_names(" ").find(key), std::string::npos);
        }
        EXPECT_EQ(script_line(ScriptCommand{Op::Key, 0, 0, Input::key_down(k.key)}), "key " + key);
    }
    EXPECT_NE(help.find("(" + script_key_names(" ") + ")"), std::string::npos) << help;
    for (const char *other : {"Q", "z", "\x7F", "10", " "}) {
        std::optional<ScriptCommand> c;
        EXPECT_EQ(script_parse(std::string("up \"") + other + "\"", c).rfind("unknown key", 0), 0u)
            << other;
    }
}

// Each button's key stands for that button, and every stick has an up and
// a down key.
TEST(Script, TheControlsKeysCoverEveryControl) {
    int buttons = 0;
    for (const ControlKey &k : kControlKeys)
        if (k.control == Control::Button) {
            EXPECT_EQ(controls_button(k.key), k.value);
            EXPECT_EQ(controls_button_key(k.value), k.key);
            ++buttons;
        }
    EXPECT_EQ(buttons, 10);
    for (const Control c :
         {Control::Throttle, Control::Rudder, Control::Elevator, Control::Aileron}) {
        int up = 0, down = 0;
        for (const ControlKey &k : kControlKeys)
            if (k.control == c) (k.value > 0 ? up : down) += 1;
        EXPECT_EQ(up, 1) << controls_name(c);
        EXPECT_EQ(down, 1) << controls_name(c);
    }
    EXPECT_EQ(script_key_names(", "), "1 ... 9, 0, q, a, w, s, e, d, r, f");
}

} // namespace
