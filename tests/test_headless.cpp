// The program with no display, run as its own process on scripts: what it
// draws (read back from its shots and compared with the screens drawn on
// the recording display), how it ends, and how it turns down bad scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "headless_run.h"
#include "hwtest_screen.h"
#include "target.h"
#include "target/recording/recording.h"

namespace fs = std::filesystem;

namespace {

// Each test puts a script together, has `run_headless` run it as a separate process, and then
// checks the exit status, the exact error text and the picture files left in a folder from
// `test_dir`. For scripts that should draw, the test draws the expected screen on the recording
// canvas in its own process and compares the shot with it. Scripts that should be refused come
// from a table of lines and messages, and each is placed between good lines to show that nothing
// ran. Status 0 is a normal end, 1 a shot that failed while running, and 2 a script that was
// turned down.
const char *const kKey1 = "10000000000000000000000000000000";

// An empty folder of the test's own.
std::string test_dir() {
    // Set only while a test is running, so `test_dir` has to be called from a test body.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would otherwise make nested folders:
    // "Scripts/HeadlessScreen" with "ShotShowsIt/OnePassAtRest" becomes
    // "Scripts_HeadlessScreen_ShotShowsIt_OnePassAtRest".
    for (char &c : name)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(OUT_DIR) / "headless" / name;
    // A picture left by an earlier run would make the checks for existing and absent files
    // meaningless.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// The shot shows the recording canvas as the window would (untouched
// pixels black). On a difference the wanted picture goes beside the shot.
::testing::AssertionResult ShotShowsCanvas(const std::string &shot) {
    // The canvas is read at the time of the call, so the expected screen must be drawn first. A
    // file that cannot be read and one with the wrong number of pixels give the same failure,
    // before any pixel is compared.
    harness::Image got;
    got.px = read_png(shot);
    if (got.px.size() != size_t(rec::kWidth) * rec::kHeight)
        return ::testing::AssertionFailure() << "cannot read " << shot;
    const std::string why =
        harness::differences(got, harness::canvas_image(), harness::kWhole, shot + ".");
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shot << ": " << why;
}

struct Screen {
    const char *name;
    // Has to end in a newline, because the test appends its "shot" line directly.
    const char *script; // a shot follows it
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*draw)();
};

// Expected values are worked out by hand. Two downs of q lower the throttle by 0x199 each, from
// FFFF to FCCD. A touch shows the low 8 bits of x * 256 / 320 and of y: 319 gives 255, 65535 gives
// 52428 and so 204, and 32767 gives 26213 and so 101. The byte order mark is a separate literal
// because the "d" of "down" would otherwise be read as part of its last hex escape.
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
         draw_pass(kNoKey);
         LCD_PrintStringXY(10, 90, "x :  255 y :  239\n");
         LCD_PrintString("z1:    0 z2:    0\n");
     }},
    // The panel keeps 16 bits of a position off the screen, as the window
    // gives it for a pointer dragged out: -1 is 65535.
    {"TouchLeftOfAndAboveTheScreenWraps", "touch -1 -1\npasses 1\n",
     [] {
         draw_pass(kNoKey);
         LCD_PrintStringXY(10, 90, "x :  204 y :  255\n");
         LCD_PrintString("z1:    0 z2:    0\n");
     }},
    {"TouchAtTheFarEndsOfTheWindowsCoordinates", "touch 32767 -32768\npasses 1\n",
     [] {
         draw_pass(kNoKey);
         LCD_PrintStringXY(10, 90, "x :  101 y :    0\n");
         LCD_PrintString("z1:    0 z2:    0\n");
     }},
    {"ReleaseLetsGoOfHeldKeys", "down 1\ndown 2\npasses 1\nrelease\npasses 1\n",
     [] { draw_pass(kNoKey); }},
    {"ByteOrderMarkAtTheStartIsSkipped", "\xEF\xBB\xBF"
                                         "down 1\npasses 1\n", [] { draw_pass(kKey1); }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Screen`; without it a failure would print the raw bytes of the struct.
void PrintTo(const Screen &s, std::ostream *os) { *os << s.name; }

class HeadlessScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(HeadlessScreen, ShotShowsIt) {
    const std::string dir = test_dir(), shot = dir + "/shot.png";
    const Ran r =
        run_headless(std::string(GetParam().script) + "shot " + shot + "\n", dir + "/run");
    // Fatal, since after a failed run there may be no shot to compare.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    GetParam().draw();
    EXPECT_TRUE(ShotShowsCanvas(shot)) << GetParam().script;
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, HeadlessScreen, ::testing::ValuesIn(kScreens),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(Headless, ScriptWithoutOffEndsAsOffWithStatusZero) {
    const std::string dir = test_dir();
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
    const std::string dir = test_dir();
    // The shot after "off" must itself be a valid line: the whole script is checked first, and a
    // bad line would end the run with status 2 instead.
    const Ran r = run_headless("passes 1\noff\nshot " + dir + "/after.png\n", dir + "/run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/after.png"));
}

TEST(Headless, ShotIntoAMissingFolderStopsWithItsNameAndStatusOne) {
    const std::string dir = test_dir();
    const std::string missing = dir + "/no/such/folder/b.png";
    // The missing folder does not make the script bad. It shows only when the shot is written, so
    // the first picture already exists and the status is 1, not 2.
    const Ran r = run_headless(
        "shot " + dir + "/a.png\nshot " + missing + "\nshot " + dir + "/c.png\n", dir + "/run");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hwtest-headless: " + missing + ": No such file or directory\n");
    EXPECT_TRUE(fs::exists(dir + "/a.png")) << "shots before it are kept";
    EXPECT_FALSE(fs::exists(dir + "/c.png")) << "the program stopped at the failed shot";
}

TEST(Headless, StandardInputThatCannotBeReadIsABadScript) {
    const std::string dir = test_dir();
    const Ran r = run_headless_on(dir, dir + "/run");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hwtest-headless: script line 1: cannot read: Is a directory\n");
}

struct Bad {
    const char *line;
    // Without the program name and line number, and for an unknown key without the list of keys;
    // the test adds these.
    const char *message;
};

const char *const kKeys = " (keys: 1 ... 9, 0, q, a, w, s, e, d, r, f)";

const Bad kBad[] = {
    {"frobnicate", "unknown command \"frobnicate\""},
    {"Passes 1", "unknown command \"Passes\""},
    {"passes", "passes: wrong number of arguments (usage: passes N)"},
    {"passes 1 2", "passes: wrong number of arguments (usage: passes N)"},
    {"key", "key: wrong number of arguments (usage: key K)"},
    {"touch 5", "touch: wrong number of arguments (usage: touch X Y)"},
    {"lift 1", "lift: wrong number of arguments (usage: lift)"},
    {"off now", "off: wrong number of arguments (usage: off)"},
    {"shot", "shot: wrong number of arguments (usage: shot FILE)"},
    {"shot a.png b.png", "shot: wrong number of arguments (usage: shot FILE)"},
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
};

void PrintTo(const Bad &b, std::ostream *os) { *os << '"' << b.line << '"'; }

class HeadlessBadScript : public ::testing::TestWithParam<Bad> {};

// Good lines with a shot before the bad one, and one after: the whole
// script is checked before anything runs, so neither picture is written.
TEST_P(HeadlessBadScript, StopsWithTheLineAndStatusTwoAndWritesNothing) {
    const std::string dir = test_dir();
    const std::string script = "# a comment, then a blank line\n\nshot " + dir +
                               "/early.png\n  passes 1   # comment after a command\n" +
                               GetParam().line + "\nshot " + dir + "/late.png\n";
    const Ran r = run_headless(script, dir + "/run");
    std::string message = GetParam().message;
    // True only when the message starts with these words, so "unknown command" messages get no key
    // list.
    if (message.rfind("unknown key", 0) == 0) message += kKeys;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hwtest-headless: script line 5: " + message + "\n");
    EXPECT_FALSE(fs::exists(dir + "/early.png"));
    EXPECT_FALSE(fs::exists(dir + "/late.png"));
}

// With no name generator the cases are numbered from 0, as the script lines would not be valid
// test names; `PrintTo` shows the line itself when a case fails.
INSTANTIATE_TEST_SUITE_P(Lines, HeadlessBadScript, ::testing::ValuesIn(kBad));

} // namespace
