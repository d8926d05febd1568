// The controls beyond the keys (a joystick, the on-screen controls) handed
// to the input funnel while the session records: each waits for the pass
// end like the other inputs, is written as a script line, and the
// recording replays on build/hwtest-headless to the screen the readings
// give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "headless_run.h"
#include "hwtest_screen.h"
#include "target.h"
#include "target/recording/recording.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"
#include "target/transmitter/input.h"
#include "target/transmitter/options.h"
#include "target/transmitter/picture.h"
#include "target/transmitter/script.h"
#include "target/transmitter/session.h"
#include "test_folder.h"

using namespace vextu;

// The display here: the recording canvas for the screen, whose expected
// pictures are drawn at once; a pass end is the funnel's, and the clock
// reads what a test sets, handed to the funnel as read, as the window's.
const bool target_open_from_start = true;
const char *target_name(void) { return "test_session"; }
// The program's name, as its command line gives it before main.
void named(const char *program) {
    static std::string kept;
    kept = program;
    char *argv[] = {kept.data(), nullptr};
    options_read(1, argv, {program, nullptr, 0, nullptr, nullptr});
}
void session_start_as(const char *program) {
    named(program);
    session_start();
}
void session_open_as(const char *program) {
    named(program);
    session_open();
}
void target_start(void) { rec::reset(); }
const TargetSink target_sink = {rec::draw_pixel_xy, nullptr, rec::set_draw_area, nullptr, nullptr,
                                rec::draw_pixel};
u32 clock_now;
// The screen F12's pictures show.
pic::Picture screen;
void target_pass(void) { input_pass(input_picture_waiting() ? &screen : nullptr); }
u32 target_clock_ms(void) {
    input_take(Input::clock(clock_now));
    return clock_now;
}
void target_hang(void) { std::abort(); }
void target_off(void) { std::abort(); }

namespace {

struct Readings {
    u32 buttons;
    u16 voltage, throttle, rudder, elevator, aileron;
    int touched;
    u8 x, y;
};

// Every reading once, after a pass end (so none of them ends a pass).
Readings read_all() {
    Readings r{ScanButtons(),
               PWR_ReadVoltage(),
               ReadThrottle(),
               ReadRudder(),
               ReadElevator(),
               ReadAileron(),
               SPITouch_IRQ(),
               0,
               0};
    const touch t = SPITouch_GetCoords();
    r.x = t.x;
    r.y = t.y;
    return r;
}

bool operator==(const Readings &a, const Readings &b) {
    return a.buttons == b.buttons && a.voltage == b.voltage && a.throttle == b.throttle &&
           a.rudder == b.rudder && a.elevator == b.elevator && a.aileron == b.aileron &&
           a.touched == b.touched && a.x == b.x && a.y == b.y;
}

void PrintTo(const Readings &r, std::ostream *os) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "{buttons %08X volts %04X T%04X R%04X E%04X A%04X touch %d (%u, %u)}",
                  unsigned(r.buttons), r.voltage, r.throttle, r.rudder, r.elevator, r.aileron,
                  r.touched, r.x, r.y);
    *os << text;
}

void take(const Input &in) { input_take(in); }

struct Step {
    const char *name;
    std::function<void()> inputs;
    Readings after; // the pass end that follows
    std::vector<std::string> lines;
};

TEST(Session, ControlsBeyondTheKeysWaitForThePassEndAndAreRecordedAsScriptLines) {
    const std::string dir = test_folder(), recording = dir + "/session.txt";
    ASSERT_EQ(setenv("HWTEST_RECORD", recording.c_str(), 1), 0);
    session_open_as("test_session");
    ASSERT_TRUE(session_recording());
    const Step steps[] = {
        {"sticks, button lines, the battery and a touch at x 120",
         [] {
             take(Input::stick_at(Control::Throttle, 1234));
             take(Input::stick_at(Control::Rudder, 5000)); // past the top: 4090
             take(Input::button(17, true));
             take(Input::button(3, true)); // a digit key's line: a holder beside the key
             take(Input::battery(0x32BC));
             take(Input::touch(120, 7)); // 120 is the power key's code: no `off`
         },
         {~((u32(1) << 17) | (u32(1) << 3)), 0x32BC, 0xFB2D, 0xF005, 0xFFFF, 0xFFFF, 1, 96, 7},
         {"stick throttle 1234", "stick rudder 4090", "down b17", "down b3", "battery 3.700",
          "touch 120 7"}},
        {"let go, below the bottom, and readings a script cannot write",
         [] {
             take(Input::button(17, false));
             take(Input::stick_at(Control::Aileron, 100));
             take(Input::stick_at(Control::Aileron, -5));
             take(Input::stick_at(Control::Aileron,
                                  0)); // where it is already: no line
             take(Input::stick_at(Control::Elevator, 2047));
             take(Input::battery(0x5FFF)); // thousandths past 999: 5.999
             take(Input::lift());
             take(Input::stick_at(Control::Button, 7)); // no stick
             take(Input::stick_at(Control::Power, 7));  // no stick
             take(Input::button(32, true));             // no line
             take(Input::button(-1, true));             // no line
             take(Input::button(31, true));
             take(Input::button(31, false)); // a tap shows in one scan
         },
         {~((u32(1) << 31) | (u32(1) << 3)), 0x53E7, 0xFB2D, 0xF005, 0xF800, 0xFFFF, 0, 96, 7},
         {"passes 1", "up b17", "stick aileron 100", "stick aileron 0", "stick elevator 2047",
          "battery 5.999", "lift", "down b31", "up b31"}},
        {"a button of the digit keys let go",
         [] { take(Input::button(3, false)); },
         {0xFFFFFFFF, 0x53E7, 0xFB2D, 0xF005, 0xF800, 0xFFFF, 0, 96, 7},
         {"passes 1", "up b3"}},
    };
    // The recording's lines after its comment.
    const auto recorded = [&recording] {
        std::ifstream in(recording);
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header.rfind("# recorded by test_session", 0), 0u) << header;
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    const Control sticks[] = {Control::Throttle, Control::Rudder, Control::Elevator,
                              Control::Aileron};
    std::vector<std::string> want;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        int at[4];
        for (int i = 0; i < 4; ++i)
            at[i] = controls_stick_position(sticks[i]);
        s.inputs();
        // Nothing reaches the controls or the recording before the pass end.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(controls_stick_position(sticks[i]), at[i]) << controls_name(sticks[i]);
        EXPECT_EQ(recorded(), want);
        EXPECT_EQ(PWR_CheckPowerSwitch(), 0);
        EXPECT_EQ(read_all(), s.after);
        want.insert(want.end(), s.lines.begin(), s.lines.end());
        EXPECT_EQ(recorded(), want);
    }

    // Replayed, the program shows those readings.
    std::stringstream script;
    script << std::ifstream(recording).rdbuf();
    const std::string shot = dir + "/replayed.png";
    const Ran r = run_headless(script.str() + "passes 1\nshot " + shot + "\n", dir + "/replay");
    ASSERT_EQ(r.status, 0) << r.err;
    draw_pass(kNoKey, "Throttle: FB2D Elevator: F800\n");
    LCD_PrintStringXY(10, 60, "Voltage:  5.999\n");
    LCD_PrintString("Throttle: FB2D Elevator: F800\n");
    LCD_PrintString("Rudder  : F005 Aileron : FFFF\n");
    // The touch's lines stay from the pass that saw it.
    LCD_PrintString("x :   96 y :    7\n");
    LCD_PrintString("z1:    0 z2:    0\n");
    harness::Image replayed;
    replayed.px = read_png(shot);
    EXPECT_EQ(harness::differences(replayed, harness::canvas_image(), harness::kWhole, shot + "."),
              "");
}

// ---- A session of its own in a child process (the session opens once) ----

// The lines of a file.
std::vector<std::string> lines_of(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The session opens once a process: a test with a session of its own runs
// it in a process of its own, this program started again on that test
// alone with SESSION_OWN_PROCESS set. True there.
bool own_process() { return std::getenv("SESSION_OWN_PROCESS") != nullptr; }

// The running test alone in a new process recording into `recording`,
// ended with status 0.
void run_alone(const std::string &recording) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1); // gtest's lines of the second run
        setenv("SESSION_OWN_PROCESS", "1", 1);
        setenv("HWTEST_RECORD", recording.c_str(), 1);
        execl("/proc/self/exe", "test_session", filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A program's clock reads before LCD_Init (a power-up wait), then a pass
// with an input: what the runner needs to give it the same readings.
void power_up_wait() {
    session_start_as("test_session"); // before main, as the window does
    clock_now = 40;
    CLOCK_ReadMs();
    for (const u32 ms : {41, 60, 61}) {
        clock_now = ms;
        CLOCK_ReadMs(); // the second read of a pass ends it
    }
    session_open_as("test_session");
    take(Input::button(3, true));
    PWR_CheckPowerSwitch();
}

const std::vector<std::string> kPowerUpLines = {"clock 40", "passes 1", "clock 60", "passes 2",
                                                "down b3"};

TEST(SessionBeforeTheDisplay, ClockReadsAndPassesBeforeLcdInitAreRecorded) {
    if (own_process()) return power_up_wait();
    const std::string recording = test_folder() + "/session.txt";
    run_alone(recording);
    std::vector<std::string> lines = lines_of(recording);
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    EXPECT_EQ(lines, kPowerUpLines);
}

// Opened with standard input closed, the recording is descriptor 0.
TEST(SessionBeforeTheDisplay, RecordingOnDescriptorZeroKeepsItsClockLines) {
    if (own_process()) {
        close(0);
        return power_up_wait();
    }
    const std::string recording = test_folder() + "/session.txt";
    run_alone(recording);
    std::vector<std::string> lines = lines_of(recording);
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    EXPECT_EQ(lines, kPowerUpLines);
}

// A first read of 0 is the runner's own start, so it writes no line; the
// read a pass later must not join the script's top, where the runner
// would take it as the clock from the start.
TEST(SessionBeforeTheDisplay, FirstReadAtZeroKeepsTheNextClockOffTheTop) {
    if (own_process()) {
        session_start_as("test_session"); // before main, as the window does
        clock_now = 0;
        CLOCK_ReadMs();
        clock_now = 13;
        CLOCK_ReadMs();
        session_open_as("test_session");
        return;
    }
    const std::string recording = test_folder() + "/session.txt";
    run_alone(recording);
    std::vector<std::string> lines = lines_of(recording);
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    EXPECT_EQ(lines, (std::vector<std::string>{"passes 0", "clock 13"}));
}

// The header names the program's own version, and neither it nor an
// expect line is split by a line break in the program's name (which the
// pictures' names carry).
TEST(SessionHeader, NamesTheProgramsVersionAndStaysOneLineWhateverTheName) {
    if (own_process()) {
        session_open_as("test\nsession");
        take(Input::picture());
        PWR_CheckPowerSwitch();
        return;
    }
    const std::string recording = test_folder() + "/session.txt";
    run_alone(recording);
    const std::vector<std::string> lines = lines_of(recording);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("# recorded by test\\x0Asession 7.5 (VextuScreen ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("; replay with the headless build of test\\x0Asession"),
              std::string::npos)
        << lines[0];
    std::optional<ScriptCommand> expect;
    ASSERT_EQ(script_parse(lines[1], expect), "") << lines[1];
    ASSERT_TRUE(expect.has_value());
    EXPECT_EQ(*expect, (ScriptCommand{Op::Expect, 0, 0, {}, "test\nsession-1.png"})) << lines[1];
}

} // namespace
