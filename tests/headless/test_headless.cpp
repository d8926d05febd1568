// The program with no display, run as its own process on scripts: what it
// draws (read back from its shots and compared with the screens drawn on
// the recording display), how it ends, and how it turns down bad scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "headless_run.h"
#include "hwtest_screen.h"
#include "target.h"
#include "target/recording/recording.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kKey1 = buttons_held({0}); // button 1 held

// The shot shows the recording canvas as the window would (untouched
// pixels black). On a difference the wanted picture goes beside the shot.
::testing::AssertionResult ShotShowsCanvas(const std::string &shot) {
    // read_png fills the pixels only, so the size check below must come before the comparison. A
    // shot that is missing or of another size ends here as "cannot read", not as a pixel
    // difference.
    harness::Image got;
    got.px = read_png(shot);
    if (got.px.size() != size_t(LCD_WIDTH) * LCD_HEIGHT)
        return ::testing::AssertionFailure() << "cannot read " << shot;
    // The wanted side is whatever the recording canvas holds at this moment, so the caller has to
    // draw the expected screen first. An empty answer means the pictures agree; otherwise it says
    // how they differ. The shot's path and a dot start the names of what is written beside it.
    const std::string why =
        harness::differences(got, harness::canvas_image(), harness::kWhole, shot + ".");
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shot << ": " << why;
}

// A pass with the battery and all four sticks as given.
void draw_readings(const std::string &buttons, const char *voltage, const char *throttle,
                   const char *rudder) {
    // The order matters: draw_pass puts down a whole pass first, then the voltage line goes over
    // it at (10, 60), and the two stick lines follow from where that print ended. The throttle
    // line is given to both, so the two drawings agree on it.
    draw_pass(buttons, throttle);
    LCD_PrintStringXY(10, 60, voltage);
    LCD_PrintString(throttle);
    LCD_PrintString(rudder);
}

// One row ties a script to the drawing that its shot must equal. The script runs in the program's
// process and the drawing in the test's own, so they meet only in the picture file.
struct Screen {
    const char *name;
    const char *script; // a shot follows it
    // A plain function pointer, so the lambdas in the table can capture nothing; a screen has to
    // be built from constants alone.
    void (*draw)();
};

// Each script ends in a newline because the test adds its shot command straight after it. A stick
// line's figures come from the keys: two steps of 409 put the throttle at 818, and 65535 - 818 is
// 64717, shown as FCCD.
const Screen kScreens[] = {
    {"NoPassShowsTheSignOnOnly", "passes 0\n", [] { draw_sign_on(); }},
    {"OnePassAtRest", "passes 1\n", [] { draw_pass(kNoKey); }},
    {"KeyIsSeenByItsPass", "down 1\npasses 1\n", [] { draw_pass(kKey1); }},
    // A stroke ends with a pass that sees the key let go.
    {"KeyIsLetGoAfterItsStroke", "key 1\n", [] { draw_pass(kNoKey); }},
    {"TapShorterThanAPassShowsInOneScan", "down 1\nup 1\npasses 1\n", [] { draw_pass(kKey1); }},
    {"StickStepsOnEachDown", "down q\ndown q\nup q\npasses 1\n",
     [] { draw_pass(kNoKey, "Throttle: FCCD Elevator: FFFF\n"); }},
    {"TouchAtTheFarCornerStaysAfterLift", "touch 319 239\nlift\npasses 2\n",
     [] {
         // The figures fit x scaled by 256 / 320 and y taken as it is: 319 * 256 / 320 is 255, and
         // 239 stays 239. Two passes are asked for after the lift, so the position must outlast
         // the touch itself.
         draw_pass(kNoKey);
         LCD_PrintStringXY(10, 90, "x :  255 y :  239\n");
         LCD_PrintString("z1:    0 z2:    0\n");
     }},
    // The panel keeps 16 bits of a position off the screen, as the window
    // gives it for a pointer dragged out: -1 is 65535.
    {"TouchLeftOfAndAboveTheScreenWraps", "touch -1 -1\npasses 1\n",
     [] {
         // Both figures keep only their low 8 bits: 65535 * 256 / 320 is 52428, which leaves 204
         // after 204 * 256 is taken off, and y is 65535, which leaves 255.
         draw_pass(kNoKey);
         LCD_PrintStringXY(10, 90, "x :  204 y :  255\n");
         LCD_PrintString("z1:    0 z2:    0\n");
     }},
    {"TouchAtTheFarEndsOfTheWindowsCoordinates", "touch 32767 -32768\npasses 1\n",
     [] {
         // As 16 bits, 32767 stays and -32768 becomes 32768. Then 32767 * 256 / 320 is 26213,
         // whose low 8 bits are 101, and the low 8 bits of 32768 are 0. These are the outermost
         // values the touch command takes.
         draw_pass(kNoKey);
         LCD_PrintStringXY(10, 90, "x :  101 y :    0\n");
         LCD_PrintString("z1:    0 z2:    0\n");
     }},
    {"ReleaseLetsGoOfHeldKeys", "down 1\ndown 2\npasses 1\nrelease\npasses 1\n",
     [] { draw_pass(kNoKey); }},
    // A stick reads 65535 - its position; keys step 409 from wherever it is.
    {"SticksAtAnyPosition",
     "stick throttle 1234\nstick elevator 4090\nstick rudder 0\nstick aileron 409\npasses 1\n",
     [] {
         // Traced from the script: 65535 - 1234 is FB2D, 65535 - 4090 is F005, 65535 - 0 is FFFF
         // and 65535 - 409 is FE66. So position 0 gives the highest reading and 4090, the last one
         // allowed, the lowest.
         draw_readings(kNoKey, "Voltage:  5.500\n", "Throttle: FB2D Elevator: F005\n",
                       "Rudder  : FFFF Aileron : FE66\n");
     }},
    {"KeysStepFromAPositionToTheEnds",
     "stick throttle 4000\ndown q\nstick elevator 1000\ndown d\nstick rudder 100\n"
     "down s\nstick aileron 2\ndown r\npasses 1\n",
     [] {
         // Two of the steps are cut off at an end: 4000 + 409 stops at 4090 (F005), and 100 - 409
         // stops at 0 (FFFF). The other two go their full length: 1000 - 409 is 591 (FDB0), and 2
         // + 409 is 411 (FE64).
         draw_readings(kNoKey, "Voltage:  5.500\n", "Throttle: F005 Elevator: FDB0\n",
                       "Rudder  : FFFF Aileron : FE64\n");
     }},
    // Lines 10 ... 31 have no key; b0 holds the digit key 1's line beside
    // the key: each holder lets go of its own hold only.
    {"EveryButtonLine",
     "down b10\ndown b31\nkey b17\ndown b0\ndown b9\nup b9\ndown 2\ndown b1\nup 2\npasses 2\n",
     [] {
         draw_pass(buttons_held({0, 1, 10, 31}));
     }},
    {"ButtonLineTappedShowsInOneScan", "down b20\nup b20\npasses 1\n",
     [] { draw_pass(buttons_held({20})); }},
    {"ReleaseLetsGoOfButtonLines", "down b25\npasses 1\nrelease\npasses 1\n",
     [] { draw_pass(kNoKey); }},
    {"BatteryLow", "battery 3.7\npasses 1\n",
     [] {
         draw_readings(kNoKey, "Voltage:  3.700\n", kRestThrottle,
                       "Rudder  : FFFF Aileron : FFFF\n");
     }},
    {"BatteryAtItsTop", "battery 15.999\npasses 1\n",
     [] {
         // The highest voltage the command takes; 16 is turned down in the table of bad lines.
         draw_readings(kNoKey, "Voltage: 15.999\n", kRestThrottle,
                       "Rudder  : FFFF Aileron : FFFF\n");
     }},
    {"BatteryEmpty", "battery 0\npasses 1\n",
     [] {
         draw_readings(kNoKey, "Voltage:  0.000\n", kRestThrottle,
                       "Rudder  : FFFF Aileron : FFFF\n");
     }},
    {"ByteOrderMarkAtTheStartIsSkipped",
     "\xEF\xBB\xBF"
     "down 1\npasses 1\n",
     [] { draw_pass(kKey1); }},
};

// GoogleTest finds this by the type's namespace, so it has to stay beside Screen. Without it a
// failing case would be shown as the raw bytes of the struct, which are only pointers.
void PrintTo(const Screen &s, std::ostream *os) { *os << s.name; }

class HeadlessScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(HeadlessScreen, ShotShowsIt) {
    const std::string dir = test_folder(), shot = dir + "/shot.png";
    // The base dir/run makes run_script.txt and run_stderr.txt in the test's folder, so the script
    // and the messages of a failed case can be looked at there.
    const Ran r =
        run_headless(std::string(GetParam().script) + "shot " + shot + "\n", dir + "/run");
    // Stops the case here, since after a failed run there may be no shot to compare and the
    // picture's message would hide the real reason.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Must come before the comparison, which reads the recording canvas as this call leaves it.
    GetParam().draw();
    EXPECT_TRUE(ShotShowsCanvas(shot)) << GetParam().script;
}

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Scripts, HeadlessScreen, ::testing::ValuesIn(kScreens),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(Headless, ScriptWithoutOffEndsAsOffWithStatusZero) {
    const std::string dir = test_folder();
    // Three ways for a script to end without "off": no bytes at all, no command, and a last
    // command that lacks its newline. Only the third writes a picture, so the check for a.png can
    // wait until after the loop.
    const std::vector<std::string> scripts = {"", "# nothing but a comment\n",
                                              "passes 3\nshot " + dir + "/a.png"};
    for (const std::string &script : scripts) {
        const Ran r = run_headless(script, dir + "/run");
        EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
        EXPECT_EQ(r.err, "") << script;
    }
    EXPECT_TRUE(fs::exists(dir + "/a.png")) << "a last line without a newline is still run";
}

TEST(Headless, OffEndsTheProgramBeforeTheRestOfTheScript) {
    const std::string dir = test_folder();
    const Ran r = run_headless("passes 1\noff\nshot " + dir + "/after.png\n", dir + "/run");
    EXPECT_EQ(r.status, 0) << r.err;
    // Status 0 alone would not show that "off" took effect, as a script that runs to its end gives
    // 0 too; the absent picture does.
    EXPECT_FALSE(fs::exists(dir + "/after.png"));
}

TEST(Headless, ShotIntoAMissingFolderStopsWithItsNameAndStatusOne) {
    const std::string dir = test_folder();
    const std::string missing = dir + "/no/such/folder/b.png";
    const Ran r = run_headless(
        "shot " + dir + "/a.png\nshot " + missing + "\nshot " + dir + "/c.png\n", dir + "/run");
    // Status 1 is for a script that was accepted but failed while running; a script turned down
    // before it starts gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hwtest-headless: " + missing + ": No such file or directory\n");
    EXPECT_TRUE(fs::exists(dir + "/a.png")) << "shots before it are kept";
    EXPECT_FALSE(fs::exists(dir + "/c.png")) << "the program stopped at the failed shot";
}

TEST(Headless, StandardInputThatCannotBeReadIsABadScript) {
    const std::string dir = test_folder();
    const Ran r = run_headless_on(dir, dir + "/run");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hwtest-headless: script line 1: cannot read: Is a directory\n");
}

// The message leaves out what the test adds itself: the program's name, the line number and, for
// an unknown key, the list of keys.
struct Bad {
    const char *line;
    const char *message;
};

// Kept once here and added to each message that starts with "unknown key", so a change to the
// program's set of keys is one edit in this file.
const char *const kKeys = " (keys: 1 ... 9, 0, q, a, w, s, e, d, r, f, b0 ... b31)";

const Bad kBad[] = {
    {"frobnicate", "unknown command \"frobnicate\""},
    {"Passes 1", "unknown command \"Passes\""},
    {"passes", "passes: wrong number of arguments (usage: passes N)"},
    {"passes 1 2", "passes: wrong number of arguments (usage: passes N)"},
    {"key", "key: wrong number of arguments (usage: key K or key K MS)"},
    {"key 1 2 3", "key: wrong number of arguments (usage: key K or key K MS)"},
    {"key 1 -2", "key: MS -2 is out of range (0 ... 4294967295)"},
    {"key x 20", "unknown key \"x\""},
    {"passes +5", "passes: \"+5\" is not a number"},
    {"touch 5", "touch: wrong number of arguments (usage: touch X Y)"},
    {"lift 1", "lift: wrong number of arguments (usage: lift)"},
    {"off now", "off: wrong number of arguments (usage: off)"},
    {"shot", "shot: wrong number of arguments (usage: shot FILE or shot FILE X Y W H)"},
    {"shot a.png b.png", "shot: wrong number of arguments (usage: shot FILE or shot FILE X Y W H)"},
    {"passes ten", "passes: \"ten\" is not a number"},
    {"passes 1.5", "passes: \"1.5\" is not a number"},
    {"touch 0x10 0", "touch: \"0x10\" is not a number"},
    {"passes -1", "passes: N -1 is out of range (0 ... 2147483647)"},
    {"passes 2147483648", "passes: N 2147483648 is out of range (0 ... 2147483647)"},
    {"passes 99999999999999999999",
     "passes: N 99999999999999999999 is out of range (0 ... 2147483647)"},
    {"touch 32768 0", "touch: X 32768 is out of range (-32768 ... 32767)"},
    {"touch -32769 0", "touch: X -32769 is out of range (-32768 ... 32767)"},
    {"touch 0 32768", "touch: Y 32768 is out of range (-32768 ... 32767)"},
    {"release 1", "release: wrong number of arguments (usage: release)"},
    {"down x", "unknown key \"x\""},
    {"up Q", "unknown key \"Q\""},
    {"key 10", "unknown key \"10\""},
    {"down", "down: wrong number of arguments (usage: down K)"},
    // Script text in a message is safe to print, and short.
    {"pass\x1B[2Jes 1", "unknown command \"pass\\x1B[2Jes\""},
    {"key \x7F", "unknown key \"\\x7F\""},
    {"passes \xC3\xA9", "passes: \"\\xC3\\xA9\" is not a number"},
    {"abcdefghijklmnopqrstuvwxyzabcdefghijklmn",
     "unknown command \"abcdefghijklmnopqrstuvwxyzabcdefghijklmn\""},
    {"abcdefghijklmnopqrstuvwxyzabcdefghijklmno",
     "unknown command \"abcdefghijklmnopqrstuvwxyzabcdefghijklmn...\""},
    {"passes 1000000000000000000000000000000000000000000",
     "passes: N 1000000000000000000000000000000000000000... is out of range (0 ... 2147483647)"},
    {"\xEF\xBB\xBFpasses 1", "unknown command \"\\xEF\\xBB\\xBFpasses\""},
    {"shot \"open.png", "a quote is not closed"},
    {"shot \"a\\\"", "a quote is not closed"},
    {"shot \"a\\qb.png\"", "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH"},
    {"shot a\\qb.png", "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH"},
    {"serial \\x4", "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH"},
    {"serial \\xZZ", "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH"},
    {"serial ab\\", "a backslash must be \\n, \\r, \\t, \\\\, \\\" or \\xHH"},
    {"serial", "serial: wrong number of arguments (usage: serial TEXT)"},
    {"serial \"\"", "serial: an empty TEXT"},
    {"serial a b", "serial: wrong number of arguments (usage: serial TEXT)"},
    {"wait-serial", "wait-serial: wrong number of arguments (usage: wait-serial TEXT or "
                    "wait-serial TEXT MS)"},
    {"wait-serial \"\" 5", "wait-serial: an empty TEXT"},
    {"wait-serial ok -1", "wait-serial: MS -1 is out of range (0 ... 4294967295)"},
    {"shot \"\"", "shot: an empty file name"},
    {"passes \"1 2\"", "passes: \"1 2\" is not a number"},
    {"down b32", "unknown key \"b32\""},
    {"up b07", "unknown key \"b07\""},
    {"key b", "unknown key \"b\""},
    {"down B1", "unknown key \"B1\""},
    {"down b-1", "unknown key \"b-1\""},
    {"stick", "stick: wrong number of arguments (usage: stick NAME POS)"},
    {"stick throttle", "stick: wrong number of arguments (usage: stick NAME POS)"},
    {"stick yaw 5", "stick: unknown stick \"yaw\" (throttle, rudder, elevator, aileron)"},
    {"stick Throttle 5", "stick: unknown stick \"Throttle\" (throttle, rudder, elevator, aileron)"},
    {"stick q 5", "stick: unknown stick \"q\" (throttle, rudder, elevator, aileron)"},
    {"stick throttle 4091", "stick: POS 4091 is out of range (0 ... 4090)"},
    {"stick elevator -1", "stick: POS -1 is out of range (0 ... 4090)"},
    {"stick aileron 1.5", "stick: \"1.5\" is not a number"},
    {"battery", "battery: wrong number of arguments (usage: battery VOLTS)"},
    {"battery 16", "battery: VOLTS 16 is out of range (0 ... 15.999)"},
    {"battery 100", "battery: VOLTS 100 is out of range (0 ... 15.999)"},
    {"battery -1", "battery: VOLTS -1 is out of range (0 ... 15.999)"},
    {"battery 5.5555", "battery: VOLTS 5.5555 has more than three decimals"},
    {"battery 5,5", "battery: \"5,5\" is not a number"},
    {"battery 5.", "battery: \"5.\" is not a number"},
    {"battery .5", "battery: \".5\" is not a number"},
    {"battery 5.5.5", "battery: \"5.5.5\" is not a number"},
    {"battery 0x5", "battery: \"0x5\" is not a number"},
    {"battery +5", "battery: \"+5\" is not a number"},
};

// The cases have numbers for names, so this is what tells the reader of a failure which line was
// tried.
void PrintTo(const Bad &b, std::ostream *os) { *os << '"' << b.line << '"'; }

class HeadlessBadScript : public ::testing::TestWithParam<Bad> {};

// Good lines with a shot before the bad one, and one after: the whole
// script is checked before anything runs, so neither picture is written.
TEST_P(HeadlessBadScript, StopsWithTheLineAndStatusTwoAndWritesNothing) {
    const std::string dir = test_folder();
    const std::string script = "# a comment, then a blank line\n\nshot " + dir +
                               "/early.png\n  passes 1   # comment after a command\n" +
                               GetParam().line + "\nshot " + dir + "/late.png\n";
    const Ran r = run_headless(script, dir + "/run");
    std::string message = GetParam().message;
    // rfind from position 0 can match only at the very start, so this asks whether the message
    // begins with these words. "unknown command" and "unknown stick" messages get no list of keys.
    if (message.rfind("unknown key", 0) == 0) message += kKeys;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hwtest-headless: script line 5: " + message + "\n");
    // This shot stands before the bad line, so its absence is what proves the check comes first; a
    // program that ran line by line would have written it.
    EXPECT_FALSE(fs::exists(dir + "/early.png"));
    EXPECT_FALSE(fs::exists(dir + "/late.png"));
}

// No name function is given, so the cases are numbered in table order; the lines hold blanks,
// quotes and control bytes, which a test name cannot. Adding a row in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Lines, HeadlessBadScript, ::testing::ValuesIn(kBad));

// A quoted word holds what a bare one cannot, and a backslash stands for
// its byte in either; the file gets exactly it.
TEST(Headless, QuotedFileNamesAreWrittenAsTheyRead) {
    const std::string dir = test_folder();
    // The word is script text as typed and the file is the name expected on disk. In
    // "bare\x41.png" the escape is the byte 0x41, so the file is bareA.png. A # inside quotes
    // belongs to the name, while one after the closing quote and a blank starts a comment.
    const struct {
        const char *word, *file;
    } cases[] = {
        {"\"before edit.png\"", "before edit.png"},
        {"\"a#b.png\" # a comment after it", "a#b.png"},
        {"\"say \\\"hi\\\".png\"", "say \"hi\".png"},
        {"\"back\\\\slash.png\"", "back\\slash.png"},
        {"bare\\\\kept.png", "bare\\kept.png"},
        {"bare\\x41.png", "bareA.png"},
        {"two\" \"parts\".png\"", "two parts.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        // The word follows the folder's path with no blank between, so a quote here opens in the
        // middle of a word, and the quoted and bare parts must join into one name.
        const Ran r = run_headless("passes 1\nshot " + dir + "/" + c.word + "\n", dir + "/run");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir + "/" + c.file));
    }
}

// A NUL byte would cut the line short in the C calls: anywhere, it is an
// error naming its line, and nothing runs.
TEST(Headless, NulByteAnywhereIsAnErrorNamingItsLine) {
    const std::string dir = test_folder();
    using namespace std::string_literals;
    // The s suffix keeps the full length; as plain C strings these would end at the NUL. "passes
    // 1\0" and "2" are written apart because "\02" would be read as one octal escape, the byte 2.
    const std::string lines[] = {"passes 1\0"
                                 "2"s,
                                 "shot " + dir + "/a\0b.png"s, "# a\0comment"s, "\0"s};
    for (const std::string &l : lines) {
        SCOPED_TRACE(::testing::PrintToString(l));
        const Ran r = run_headless("shot " + dir + "/early.png\n" + l + "\n", dir + "/run");
        EXPECT_EQ(r.status, 2);
        // The line with the NUL is the second one, after the early shot, and the number holds even
        // when the byte sits inside a comment.
        EXPECT_EQ(r.err, "hwtest-headless: script line 2: a NUL byte in the line\n");
        EXPECT_FALSE(fs::exists(dir + "/early.png"));
        // This is the name the shot would have got had its path been cut at the NUL: "/a\0b.png"
        // would become "/a".
        EXPECT_FALSE(fs::exists(dir + "/a"));
    }
}

// Standard input that never ends stops the program before it has taken
// the machine's memory.
TEST(Headless, ScriptLargerThan64MiBStopsWithStatusTwo) {
    const std::string dir = test_folder(), err = dir + "/err.txt";
    // yes writes without end, and a pipeline's status is that of its last command, here the
    // program. Only the program's standard error goes to the file, so nothing yes says can get
    // into the compared text. Once the program ends, yes is stopped by the broken pipe.
    const std::string command =
        "yes '# a comment line that never ends' | exec " HEADLESS_PATH " 2>" + err;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it has to be taken apart before the
    // 2 can be compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::stringstream got;
    got << std::ifstream(err).rdbuf();
    EXPECT_EQ(got.str(), "hwtest-headless: the script is larger than 64 MiB\n");
}

// A shot whose file is a FIFO, a device or a folder stops at once with its
// name and why, instead of blocking on the FIFO or writing over it.
TEST(Headless, ShotOntoAFifoADeviceOrAFolderStopsWithItsNameAndStatusOne) {
    const std::string dir = test_folder();
    // Nobody reads this FIFO, so a plain open for writing would wait for ever and hang the test;
    // coming back from the run at all is part of what is tested.
    ASSERT_EQ(mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
    fs::create_directory(dir + "/folder.png");
    const std::string cases[][2] = {{dir + "/fifo.png", "a FIFO, not a regular file"},
                                    {"/dev/null", "a device, not a regular file"},
                                    {dir + "/folder.png", "Is a directory"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        const Ran r =
            run_headless("passes 1\nshot " + c[0] + "\nshot " + dir + "/after.png\n", dir + "/run");
        // Status 1, not 2: the script itself is well formed, and the fault lies in the file the
        // shot names.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "hwtest-headless: " + c[0] + ": " + c[1] + "\n");
        EXPECT_FALSE(fs::exists(dir + "/after.png"));
    }
    // Also shows that the FIFO was not replaced by a regular file under the same name.
    EXPECT_EQ(fs::status(dir + "/fifo.png").type(), fs::file_type::fifo) << "left as it was";
}

// The runner's own work is no time of the program's: a program that reads
// the power switch every pass, with 3,000 shots in one pass (seconds of
// work), is not stopped by a watchdog of 1 s, and leaves no part-written file.
TEST(HeadlessWatchdog, RunnersOwnWorkIsNoTimeOfTheProgram) {
    const std::string dir = test_folder();
    std::string script = "passes 1\n";
    // All the shots come after a single pass and go to the same file, so the work piles up between
    // two passes without filling the folder.
    for (int i = 0; i < 3000; ++i)
        script += "shot " + dir + "/s.png\n";
    // The program is started with this process's environment, so the variable has to be set before
    // the run. It is removed straight after, or later tests in the same process would run with the
    // 1 s limit too.
    setenv("HWTEST_WATCHDOG", "1", 1);
    const Ran r = run_headless(script, dir + "/run");
    unsetenv("HWTEST_WATCHDOG");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The folder also holds the picture, the script and the kept standard error, so the check is
    // on the ending and not on the folder being empty.
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".part") << e.path() << " is left";
}

} // namespace
