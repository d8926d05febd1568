// Scripts played on the real window (--play), against the headless
// runner on the same script: the window's screen after each step, and
// where a play at a speed is paused, is the runner's shot at that pass
// (the hardware test, and a loop that draws its clock and a counter); a
// failed expect pauses the play and names its picture; a play taken over
// half-way and recorded on (HWTEST_RECORD) replays headless to the
// window's last screen; the devices' lines (serial, wait-serial,
// expect-tone) as on the runner. On this process's private X server,
// driven over XTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(20); // bound on every wait

// A program built for the window and headless.
struct Subject {
    const char *name; // its name, in its title and pictures
    std::string window, headless;
    const char *title; // its window's title, not playing
};

const Subject kHwtest = {"hwtest", HWTEST_PATH, HEADLESS_PATH, "Vextu hardware test"};
const Subject kCounter = {"loop_clock_counter", LOOPS_DIR "/loop_clock_counter",
                          LOOPS_DIR "/loop_clock_counter-headless", "loop_clock_counter"};

std::string name_of(const ::testing::TestParamInfo<Subject> &p) { return p.param.name; }

void write(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The script with a pass a line, a shot of each pass before it is run:
// `passes N` and `wait MS` as that many `passes 1`, `key K` as its down, a
// pass, its up and a pass, `key K MS` with MS passes held (as the runner
// runs them), so that the headless run leaves p<N>.png, the screen at the
// end of pass N, for each pass (or for pass `only` alone). Its expects are
// left out.
std::string shot_every_pass(const std::string &script, long only = -1) {
    std::istringstream in(script);
    std::string line, out;
    long pass = 1;
    const auto shot = [&] {
        if (only < 0 || only == pass) out += "shot p" + std::to_string(pass) + ".png\n";
    };
    const auto one_pass = [&] {
        shot();
        out += "passes 1\n";
        ++pass;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op, arg, ms;
        words >> op >> arg >> ms;
        if (op == "passes" || op == "wait") {
            for (long n = std::stol(arg); n > 0; --n)
                one_pass();
        } else if (op == "key") {
            out += "down " + arg + "\n";
            for (long n = ms.empty() ? 1 : std::max(1L, std::stol(ms)); n > 0; --n)
                one_pass();
            out += "up " + arg + "\n";
            one_pass();
        } else if (op != "off" && op != "expect") {
            out += line + "\n";
        }
    }
    shot();
    return out;
}

// Runs a program to its end (bounded): its exit status, -1 for none.
int run(const std::vector<std::string> &args, const std::string &err,
        const std::vector<std::string> &env = {}) {
    Spawn s;
    s.args = args;
    s.env = environment(env, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_REPORT", "HWTEST_MOVIE"});
    s.err = err;
    return harness::run(s, kWait).code();
}

long pass_in(const std::string &title) {
    std::smatch m;
    static const std::regex pass(", pass ([0-9]+),");
    return std::regex_search(title, m, pass) ? std::stol(m[1]) : -1;
}

class Play : public ::testing::TestWithParam<Subject> {
  protected:
    void SetUp() override {
        d_ = private_display();
        ASSERT_NE(d_, nullptr) << "no private X server";
        dir_ = test_folder();
    }
    void TearDown() override { p_.stop(); }

    // The script played on the window from <dir>/play/, with more
    // arguments and variables.
    void start(const std::string &script, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {}) {
        write(dir_ + "/play/s.txt", script);
        Program::Options o;
        o.path = GetParam().window;
        o.args = {"--play", "s.txt"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = env;
        o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE", "HWTEST_RECORD",
                   "HWTEST_REPORT", "HWTEST_MOVIE", "HWTEST_WATCHDOG"};
        o.dir = dir_ + "/play";
        o.out_base = dir_ + "/";
        o.title = "";
        o.wait = kWait;
        ASSERT_EQ(p_.start(d_, o), "");
        ASSERT_EQ(p_.focus(), "");
    }

    // The headless runner's screen at every pass of the script (or, with
    // `only`, at that pass alone), in <dir>/headless/p<N>.png.
    void headless_shots(const std::string &script, long only = -1) {
        script_ = script;
        const std::string name = dir_ + "/headless/s" + std::to_string(only) + ".txt";
        write(name, shot_every_pass(script, only));
        const std::string err = dir_ + "/headless/stderr.txt";
        ASSERT_EQ(run({GetParam().headless, name}, err), 0) << file_text(err);
    }
    // The runner's screen at the end of that pass, shot if not yet.
    Image headless_at(long pass) {
        if (!fs::exists(dir_ + "/headless/p" + std::to_string(pass) + ".png"))
            headless_shots(script_, pass);
        Image img;
        EXPECT_EQ(pic::read(dir_ + "/headless/p" + std::to_string(pass) + ".png", img),
                  pic::Read::Ok)
            << "no headless shot of pass " << pass;
        return img;
    }

    std::string title() const {
        char *name = nullptr;
        std::string t;
        if (XFetchName(d_, p_.window(), &name) && name) t = name;
        if (name) XFree(name);
        return t;
    }
    // Waits until the title holds `part`; the title then.
    std::string title_with(const std::string &part) const {
        std::string t;
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5))
            if ((t = title()).find(part) != std::string::npos) break;
        return t;
    }

    // Waits until the play is paused at another pass than `before`; the
    // title then.
    std::string paused_after(long before) const {
        std::string t;
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5)) {
            t = title();
            if (t.find("paused") != std::string::npos && pass_in(t) != before) break;
        }
        return t;
    }

    // Right, and the title says the next pass, paused.
    void step() {
        const long now = pass_in(title());
        p_.tap("Right");
        const std::string want = ", pass " + std::to_string(now + 1) + ",";
        ASSERT_NE(title_with(want).find(want), std::string::npos) << title();
    }

    // The window now against the headless shot of the title's pass.
    void shows_headless_pass() {
        const long pass = pass_in(title());
        ASSERT_GE(pass, 1) << title();
        Image got;
        ASSERT_TRUE(p_.grab(got));
        EXPECT_EQ(differences(got, headless_at(pass), kWhole,
                              dir_ + "/pass" + std::to_string(pass) + "-"),
                  "")
            << "at pass " << pass << ": " << title();
    }

    Display *d_ = nullptr;
    std::string dir_, script_;
    Program p_;
};

INSTANTIATE_TEST_SUITE_P(Programs, Play, ::testing::Values(kHwtest, kCounter), name_of);

// Keys, the sticks, the touch panel, a clock set and a wait: every kind of
// line that takes passes.
const char kSteps[] = "passes 2\n"
                      "down 1\n"
                      "key q\n"
                      "passes 3\n"
                      "stick rudder 2000\n"
                      "touch 100 120\n"
                      "passes 2\n"
                      "lift\n"
                      "clock 5000\n"
                      "key e 3\n"
                      "up 1\n"
                      "wait 4\n"
                      "off\n";

// Started paused at pass 0 (the screen black, as nothing has been drawn),
// each Right runs one pass: the screen after each is the runner's. F12
// while paused saves that screen, and the play recorded replays.
TEST_P(Play, EachStepShowsTheHeadlessShotOfItsPass) {
    headless_shots(kSteps);
    fs::create_directories(dir_ + "/rec");
    const std::string session = dir_ + "/rec/session.txt";
    start(kSteps, {"--paused"}, {"HWTEST_RECORD=" + session});
    EXPECT_EQ(title_with("pass 0,"),
              std::string(GetParam().name) + ": play s.txt line 1 of 13, pass 0, speed 1, paused");
    Image got;
    ASSERT_TRUE(p_.grab(got));
    EXPECT_EQ(differences(got, Image{}), "") << "pass 0 is before the first pass";
    // A pass past the last line's: the script has ended there.
    const std::string picture = std::string(GetParam().name) + "-1.png";
    for (int pass = 1; pass <= 18; ++pass) {
        step();
        if (HasFatalFailure()) return;
        shows_headless_pass();
        // F12 while paused: the screen of this pass, now.
        if (pass != 5) continue;
        p_.tap("F12");
        EXPECT_NE(p_.wait_for_output(true, picture).find(picture), std::string::npos);
        Image saved;
        ASSERT_EQ(pic::read(dir_ + "/rec/" + picture, saved), pic::Read::Ok);
        EXPECT_EQ(differences(saved, headless_at(5)), "");
    }
    EXPECT_EQ(title(),
              std::string(GetParam().name) + ": play s.txt line 13 of 13, pass 18, speed 1, ended");
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    // The play recorded, its picture at the pass it was taken: it replays.
    const std::string err = dir_ + "/replay_stderr.txt";
    EXPECT_EQ(run({GetParam().headless, session}, err), 0) << file_text(err) << "the recording:\n"
                                                           << file_text(session);
}

// Back a pass, twice, and back to the start (the program runs again from
// its start, in the same process, on a new window), then on again: each
// screen is the straight play's, the counter and the clock included, at
// the speed it had.
TEST_P(Play, BackAPassAndToTheStartThenOnShowsTheStraightPlaysScreens) {
    headless_shots(kSteps);
    start(kSteps, {"--paused"});
    p_.tap("Down");
    for (int pass = 1; pass <= 8; ++pass) {
        step();
        if (HasFatalFailure()) return;
    }
    const auto back = [&](const char *key, long to) {
        p_.tap(key);
        const std::string want = ", pass " + std::to_string(to) + ", speed 1/2, paused";
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(10))
            if (p_.find_window_again() && title().find(want) != std::string::npos) break;
        ASSERT_NE(title().find(want), std::string::npos) << title();
        ASSERT_EQ(p_.focus(), "");
    };
    back("Left", 7);
    shows_headless_pass();
    back("Left", 6);
    shows_headless_pass();
    back("Home", 0);
    Image got;
    ASSERT_TRUE(p_.grab(got));
    EXPECT_EQ(differences(got, Image{}), "") << "pass 0 is before the first pass";
    for (int pass = 1; pass <= 12; ++pass) {
        step();
        if (HasFatalFailure()) return;
        shows_headless_pass();
    }
    p_.tap("space");
    EXPECT_NE(title_with("ended").find("line 13 of 13, pass 18, speed 1/2, ended"),
              std::string::npos)
        << title();
    shows_headless_pass();
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
}

// A script of a few seconds played at 1/16 and at 64, then paused: the
// screen is the runner's at the pass the title says, and the play never ran
// ahead of its pace.
TEST_P(Play, PausedAtASpeedShowsTheHeadlessShotOfItsPass) {
    const std::string script = std::string(kSteps).substr(0, sizeof kSteps - 5) + "wait 3000\n";
    script_ = script;
    start(script, {"--paused"});
    for (int i = 0; i < 4; ++i)
        p_.tap("Down");
    EXPECT_NE(title_with("speed 1/16, paused").find("pass 0,"), std::string::npos) << title();
    const auto from = Clock::now();
    p_.tap("space");
    sleep_ms(500);
    p_.tap("space");
    const std::string slow = paused_after(0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
    EXPECT_NE(slow.find(", speed 1/16, paused"), std::string::npos) << slow;
    EXPECT_LE(pass_in(slow), ms.count() / 16 + 1) << "16 ms a pass at 1/16: " << slow;
    shows_headless_pass();
    step();
    shows_headless_pass();

    for (int i = 0; i < 10; ++i)
        p_.tap("Up");
    const long before = pass_in(title_with("speed 64, paused"));
    p_.tap("space");
    sleep_ms(20);
    p_.tap("space");
    const std::string fast = paused_after(before);
    EXPECT_NE(fast.find("speed 64, paused"), std::string::npos) << fast;
    EXPECT_GT(pass_in(fast), before + 1) << fast;
    shows_headless_pass();
    // Played on to the end of the script: its last screen, paused there.
    p_.tap("space");
    const std::string end = title_with("ended");
    EXPECT_NE(end.find("line 13 of 13, pass 3018, speed 64, ended"), std::string::npos) << end;
    shows_headless_pass();
    send_close_request(d_, p_.window());
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
}

// Played at 64, faster than the hardware test runs, the play never waits
// between passes: the title still follows it while it plays (one that
// froze said pass 0 for as long as the play ran). How fast the passes go
// depends on the machine: a bound of 10 s, generous even under load.
TEST_P(Play, PlayedFasterThanTheProgramRunsTheTitleFollows) {
    start("wait 100000000\n", {"--paused"});
    for (int i = 0; i < 6; ++i)
        p_.tap("Up");
    title_with("speed 64, paused");
    p_.tap("space");
    std::string t;
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (; Clock::now() < until; sleep_ms(5))
        if ((t = title()).find("playing") != std::string::npos && pass_in(t) > 200) break;
    EXPECT_NE(t.find("speed 64, playing"), std::string::npos) << t;
    EXPECT_GT(pass_in(t), 200) << t;
}

// A failed expect pauses the play there, names its picture and leaves its
// pictures as headless; played on, the script ends, and the program ends
// with the runner's status for the script, 1, its report written.
TEST_P(Play, FailedExpectPausesNamesItsPictureAndTheRunEndsWithStatusOne) {
    const std::string make = "key q\npasses 3\nshot good.png\nkey q\npasses 3\n";
    write(dir_ + "/play/make.txt", make);
    const std::string err = dir_ + "/make_stderr.txt";
    ASSERT_EQ(run({GetParam().headless, dir_ + "/play/make.txt"}, err), 0) << file_text(err);
    fs::copy_file(dir_ + "/play/good.png", dir_ + "/play/bad.png");
    const std::string script =
        "key q\npasses 3\nexpect good.png\nkey q\npasses 3\nexpect bad.png\nwait 20\noff\n";
    headless_shots(script);
    write(dir_ + "/headless/s.txt", script);
    for (const char *golden : {"good.png", "bad.png"})
        fs::copy_file(dir_ + "/play/" + golden, dir_ + "/headless/" + golden);
    EXPECT_EQ(run({GetParam().headless, dir_ + "/headless/s.txt"}, err), 1) << file_text(err);

    start(script, {}, {"HWTEST_REPORT=" + dir_ + "/report"});
    const std::string failed = title_with("failed");
    EXPECT_EQ(failed, std::string(GetParam().name) +
                          ": play s.txt line 6 of 8, pass 11, speed 1, failed: bad.png");
    sleep_ms(200);
    EXPECT_EQ(title(), failed) << "paused at the failure";
    shows_headless_pass();
    Image got, shown;
    ASSERT_EQ(pic::read(dir_ + "/play/bad.got.png", got), pic::Read::Ok);
    ASSERT_TRUE(p_.grab(shown));
    EXPECT_EQ(differences(got, shown), "") << "bad.got.png is the screen";
    EXPECT_TRUE(fs::exists(dir_ + "/play/bad.diff.png"));
    EXPECT_FALSE(fs::exists(dir_ + "/play/good.got.png"));
    p_.tap("space");
    EXPECT_NE(title_with("ended").find("line 8 of 8, pass 31, speed 1, ended"), std::string::npos)
        << title();
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 1);
    EXPECT_NE(p_.stderr_text().find("script line 6: expect bad.png: "), std::string::npos)
        << p_.stderr_text();
    // The run's report, as headless writes it: one expect passed, one failed.
    const std::string summary = file_text(dir_ + "/report/summary.md");
    EXPECT_NE(summary.find("bad.png"), std::string::npos) << summary;
    EXPECT_NE(summary.find("1 passed"), std::string::npos) << summary;
    EXPECT_TRUE(fs::exists(dir_ + "/report/index.html"));
}

// Taken over half-way through a wait, then keys, a held button and a drag
// by hand: the recording holds the play up to there (its expect named from
// the recording's folder), then the session, and replays headless with
// every picture equal, the window's last screen among them.
TEST_P(Play, TakenOverAndRecordedOnReplaysHeadlessToTheWindowsLastScreen) {
    const std::string script = "down 1\nkey q\npasses 5\nexpect mid.png\nkey q\nwait 2000\noff\n";
    write(dir_ + "/play/make.txt", "down 1\nkey q\npasses 5\nshot mid.png\n");
    const std::string err = dir_ + "/make_stderr.txt";
    ASSERT_EQ(run({GetParam().headless, dir_ + "/play/make.txt"}, err), 0) << file_text(err);
    fs::create_directories(dir_ + "/rec");
    const std::string session = dir_ + "/rec/session.txt";
    start(script, {"--paused"}, {"HWTEST_RECORD=" + session});
    for (int pass = 1; pass <= 12; ++pass) {
        step();
        if (HasFatalFailure()) return;
    }
    // A while paused: the clock taken over goes on from the script's time,
    // not from the program's start.
    sleep_ms(1000);
    const auto taken = Clock::now();
    p_.tap("Return");
    for (const auto until = Clock::now() + kWait;
         title() != GetParam().title && Clock::now() < until;)
        sleep_ms(5);
    EXPECT_EQ(title(), GetParam().title);
    const long taking_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count();
    // By hand now: the keys and the mouse are the panel's again.
    p_.tap("e");
    p_.key("5", true);
    sleep_ms(100);
    p_.key("5", false);
    p_.touch(60, 150, true);
    sleep_ms(30);
    p_.move(90, 170);
    sleep_ms(30);
    p_.touch(120, 180, false);
    sleep_ms(100);
    p_.tap("F12");
    const std::string picture = std::string(GetParam().name) + "-1.png";
    EXPECT_NE(p_.wait_for_output(true, picture).find(picture), std::string::npos);
    Image last, saved;
    ASSERT_TRUE(p_.grab(last));
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    ASSERT_EQ(pic::read(dir_ + "/rec/" + picture, saved), pic::Read::Ok);
    // The counter's screen moves on every pass; the hardware test's stays.
    if (GetParam().name == kHwtest.name) {
        EXPECT_EQ(differences(saved, last), "") << "the picture is the window's last screen";
    }

    const std::string s = file_text(session);
    EXPECT_NE(s.find("\ndown 1\ndown q\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nexpect ../play/mid.png\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nexpect " + picture + "\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\ndown e\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\ntouch 60 150\n"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 5), "\noff\n") << s;
    // The counter reads the clock: its first line by hand goes on from the
    // 12 ms the script's clock read in pass 13.
    const size_t clock = s.find("\nclock ");
    if (GetParam().name == kCounter.name && clock != std::string::npos) {
        const long first = std::stol(s.substr(clock + 7));
        EXPECT_GE(first, 12) << s;
        EXPECT_LE(first, 12 + taking_ms + 50) << s;
    } else {
        EXPECT_NE(GetParam().name, kCounter.name) << "no clock line by hand\n" << s;
    }
    const std::string replay_err = dir_ + "/replay_stderr.txt";
    EXPECT_EQ(run({GetParam().headless, session}, replay_err), 0)
        << file_text(replay_err) << "the recording:\n"
        << s;
}

// The devices' lines played on the window run as on the runner: serial
// sends, wait-serial waits for what the firmware sends (standard output
// carrying it byte for byte as headless), expect-tone checks the buzzer;
// the one that fails pauses the play, named in the title, and the program
// ends with status 1 (its message as headless where the firmware turns
// the power off).
TEST(PlayDevices, SerialAndToneLinesRunAsHeadlessAndAFailedOnePausesThePlay) {
    Display *d = private_display();
    ASSERT_NE(d, nullptr) << "no private X server";
    const struct {
        const char *loop, *script, *failed, *ended, *message;
    } cases[] = {
        {"serial_echo",
         "wait-serial !\nserial \"ping\\n\"\nwait-serial \"ping\\n\"\nserial ?\n"
         "wait-serial ms=\nwait-serial \\n\nwait-serial never 50\npasses 2\n",
         "line 7 of 8, pass 53, speed 1, failed: wait-serial \"never\"", "line 8 of 8", nullptr},
        {"beep",
         "down 1\npasses 3\nexpect-tone 440\nup 1\npasses 3\nexpect-tone 0\n"
         "expect-tone 1000\nwait 5\noff\n",
         "line 7 of 9, pass 7, speed 1, failed: expect-tone 1000", "line 9 of 9",
         "loop_beep: script line 7: expect-tone 1000: wanted 1000 Hz, the buzzer is silent\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loop);
        const std::string dir = test_folder() + "/" + c.loop;
        write(dir + "/s.txt", c.script);
        const std::string program = std::string(LOOPS_DIR "/loop_") + c.loop;
        Spawn headless;
        headless.args = {program + "-headless", dir + "/s.txt"};
        headless.env = environment({"SDL_AUDIODRIVER=dummy"}, {"HWTEST_UPDATE", "HWTEST_WATCHDOG"});
        headless.out = dir + "/headless_stdout.txt";
        headless.err = dir + "/headless_stderr.txt";
        EXPECT_EQ(harness::run(headless, kWait).code(), 1) << file_text(headless.err);

        Program p;
        Program::Options o;
        o.path = program;
        o.args = {"--play", "s.txt"};
        o.env = {"SDL_AUDIODRIVER=dummy"};
        o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE", "HWTEST_RECORD", "HWTEST_WATCHDOG"};
        o.dir = dir;
        o.out_base = dir + "/";
        o.title = "";
        o.wait = kWait;
        ASSERT_EQ(p.start(d, o), "");
        ASSERT_EQ(p.focus(), "");
        const auto title_with = [&](const std::string &part) {
            std::string t;
            for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5)) {
                char *name = nullptr;
                t = XFetchName(d, p.window(), &name) && name ? name : "";
                if (name) XFree(name);
                if (t.find(part) != std::string::npos) break;
            }
            return t;
        };
        const std::string failed = title_with("failed");
        EXPECT_EQ(failed, std::string("loop_") + c.loop + ": play s.txt " + c.failed);
        sleep_ms(200);
        EXPECT_EQ(title_with("failed"), failed) << "paused at the failure";
        p.tap("space");
        EXPECT_NE(title_with("ended").find(c.ended), std::string::npos);
        EXPECT_EQ(p.stdout_text(), file_text(headless.out)) << "sent as headless";
        if (c.message) {
            p.tap("x");
            EXPECT_EQ(p.exit_status(), 1);
            EXPECT_EQ(p.stderr_text(), c.message);
            EXPECT_EQ(file_text(headless.err),
                      std::regex_replace(c.message, std::regex("loop_beep"), "loop_beep-headless"));
        } else {
            // The echo never reads the power switch: the close button ends it.
            send_close_request(d, p.window());
            EXPECT_EQ(p.exit_status(), 1);
        }
        p.stop();
    }
}

// A wrong line stops the program with the line, status 2, before its
// window opens, as headless.
TEST(PlayScript, WithAWrongLineStopsBeforeTheWindowOpens) {
    const std::string dir = test_folder();
    write(dir + "/s.txt", "passes 1\nfrob 3\n");
    const std::string err = dir + "/stderr.txt";
    EXPECT_EQ(run({HWTEST_PATH, "--play", dir + "/s.txt"}, err, {"DISPLAY=:98765"}), 2);
    EXPECT_EQ(file_text(err), "hwtest: script line 2: unknown command \"frob\"\n");
}

// Recorded into the script it plays, the script would be lost: the
// program stops first.
TEST(PlayScript, RecordedOverItselfStopsBeforeTheWindowOpens) {
    const std::string dir = test_folder();
    write(dir + "/s.txt", "passes 1\n");
    const std::string err = dir + "/stderr.txt";
    EXPECT_EQ(run({HWTEST_PATH, "--play", dir + "/s.txt"}, err,
                  {"DISPLAY=:98765", "HWTEST_RECORD=" + dir + "/./s.txt"}),
              2);
    EXPECT_EQ(file_text(err),
              "hwtest: HWTEST_RECORD names the script it plays, " + dir + "/s.txt\n");
    EXPECT_EQ(file_text(dir + "/s.txt"), "passes 1\n");
}

} // namespace
