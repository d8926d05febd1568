// Sessions on the real window recorded as scripts (HWTEST_RECORD) and
// replayed on the headless runner: every picture taken with F12 must come
// back bit for bit, however the input was typed. Each test runs its own
// Xvfb (-displayfd) and drives the program with xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"

// X last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string read_file(const std::string &path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

std::string test_dir() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(OUT_DIR) / "record" / info->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// This process's environment with DISPLAY, HWTEST_RECORD and HWTEST_UPDATE
// as given (left out when empty).
std::vector<std::string> environment(const std::string &display, const std::string &record) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "HWTEST_RECORD=", 14) != 0 &&
            std::strncmp(*e, "HWTEST_UPDATE=", 14) != 0)
            env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    if (!record.empty()) env.push_back("HWTEST_RECORD=" + record);
    return env;
}

// Starts a program: standard output and error into files, and `fd3` (if
// any) as its descriptor 3.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
            const std::string &out, const std::string &err, int fd3 = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
    std::vector<std::string> a = args, e = env;
    std::vector<char *> argv, envp;
    for (std::string &s : a)
        argv.push_back(s.data());
    for (std::string &s : e)
        envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The wait status once the process ends within `limit`; -1 while it runs.
int wait_for(pid_t pid, Clock::duration limit) {
    for (const auto until = Clock::now() + limit;; sleep_ms(5)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (Clock::now() > until) return -1;
    }
}

void kill_and_reap(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// An Xvfb of the test's own, on the display number it picks itself.
class VirtualDisplay {
  public:
    ~VirtualDisplay() { kill_and_reap(pid_); }

    ::testing::AssertionResult start(const std::string &dir) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe";
        const std::string log = dir + "/xvfb.txt";
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                     environment("", ""), log, log, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        for (const auto until = Clock::now() + kWait;
             pid_ > 0 && number.find('\n') == std::string::npos && Clock::now() < until;) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (pid_ <= 0 || number.find('\n') == std::string::npos)
            return ::testing::AssertionFailure() << "Xvfb did not start:\n" << read_file(log);
        name_ = ":" + number.substr(0, number.find('\n'));
        return ::testing::AssertionSuccess();
    }

    const std::string &name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// build/hwtest recording into <dir>/session.txt, driven with xdotool.
class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_dir();
        session_ = dir_ + "/pictures/session.txt";
        fs::create_directories(dir_ + "/pictures");
        ASSERT_TRUE(x_.start(dir_));
        pid_ = spawn({HWTEST_PATH}, environment(x_.name(), session_), dir_ + "/stdout.txt",
                     dir_ + "/stderr.txt");
        ASSERT_GT(pid_, 0) << "cannot start " HWTEST_PATH;
        std::string found;
        for (const auto until = Clock::now() + kWait; found.empty(); sleep_ms(20)) {
            ASSERT_LT(Clock::now(), until) << "no window; " << read_file(dir_ + "/stderr.txt");
            found = xdo_output({"search", "--onlyvisible", "--name", "Vextu hardware test"});
        }
        win_ = found.substr(0, found.find('\n'));
    }

    void TearDown() override { kill_and_reap(pid_); }

    // Runs xdotool on our display; its standard output.
    std::string xdo_output(const std::vector<std::string> &args) {
        std::vector<std::string> a = {"timeout", "10", "xdotool"};
        a.insert(a.end(), args.begin(), args.end());
        const std::string out = dir_ + "/xdotool.txt";
        pid_t p = spawn(a, environment(x_.name(), ""), out, dir_ + "/xdotool_err.txt");
        if (p <= 0) return "";
        const int status = wait_for(p, kWait);
        if (status == -1) kill_and_reap(p);
        return read_file(out);
    }
    void xdo(const std::vector<std::string> &args) {
        xdo_output(args);
        EXPECT_EQ(read_file(dir_ + "/xdotool_err.txt"), "") << args[0];
    }

    std::string session() const { return read_file(session_); }

    // Waits until the recording holds `text`.
    bool recorded(const std::string &text) {
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(10))
            if (session().find(text) != std::string::npos) return true;
        return false;
    }

    // The recording replayed from another folder: every picture in it holds.
    void replays() {
        const std::string err = dir_ + "/replay_stderr.txt";
        pid_t p = spawn({HEADLESS_PATH, session_}, environment("", ""), "/dev/null", err);
        ASSERT_GT(p, 0);
        const int status = wait_for(p, kWait);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ":\n"
            << read_file(err) << "the recording:\n"
            << session();
        EXPECT_EQ(read_file(err), "");
    }

    std::string dir_, session_, win_;
    VirtualDisplay x_;
    pid_t pid_ = -1;
};

bool same_files(const std::string &a, const std::string &b) {
    const std::vector<rec::Rgb> pa = read_png(a), pb = read_png(b);
    if (pa.empty() || pb.empty()) return false;
    for (size_t i = 0; i < pa.size(); ++i)
        if (pa[i].r != pb[i].r || pa[i].g != pb[i].g || pa[i].b != pb[i].b) return false;
    return true;
}

// A window of the test's own on the display, to take the keyboard focus.
class FocusThief {
  public:
    explicit FocusThief(const std::string &display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 600, 500, 50, 50, 0, 0, 0);
        XSelectInput(d_, w_, StructureNotifyMask);
        XMapWindow(d_, w_);
        for (XEvent e; XNextEvent(d_, &e), e.type != MapNotify;) {}
    }
    ~FocusThief() {
        if (d_) XCloseDisplay(d_);
    }
    bool take() {
        if (!d_) return false;
        XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
        XSync(d_, False);
        return true;
    }

  private:
    Display *d_;
    ::Window w_ = 0;
};

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One session with every kind of input, then x: the recording replays
// with both pictures equal, and it says what happened in the runner's words.
TEST_F(Recording, SessionOfEveryKindOfInputReplaysWithEveryPictureEqual) {
    // Off the screen's corner, so that the pointer can leave it on every side;
    // with no window manager the keys follow the pointer.
    xdo({"windowmove", "--sync", win_, "100", "100"});
    xdo({"mousemove", "--window", win_, "160", "120"});
    xdo({"key", "--delay", "0", "1", "2", "3", "0"});           // quick taps
    xdo({"key", "--delay", "0", "q", "q", "q", "q", "e", "r"}); // stick keys, no delay
    xdo({"keydown", "4"});                                      // a held key ...
    xdo({"keydown", "w"});                                      // ... and a held stick key
    sleep_ms(700);                                              // past the auto-repeat delay
    xdo({"keyup", "w"});
    xdo({"key", "F12"});
    ASSERT_TRUE(recorded("expect "));
    xdo({"keyup", "4"});

    // A drag out of the window's left edge, let go outside it.
    xdo({"mousedown", "1"});
    xdo({"mousemove", "--window", win_, "40", "60"});
    xdo({"mousemove", "--window", win_, "--", "-25", "300"});
    xdo({"mouseup", "1"});
    xdo({"mousemove", "--window", win_, "100", "100"});

    // Focus loss with a key held: the window lets go of it.
    xdo({"windowfocus", "--sync", win_});
    xdo({"keydown", "7"});
    sleep_ms(100);
    FocusThief thief(x_.name());
    ASSERT_TRUE(thief.take());
    sleep_ms(100);
    xdo({"keyup", "7"});
    xdo({"windowfocus", "--sync", win_});
    xdo({"key", "--delay", "0", "a", "F12", "x"});
    const int status = wait_for(pid_, kWait);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir_ + "/stderr.txt");

    const std::string s = session();
    EXPECT_EQ(s.rfind("# recorded by hwtest ", 0), 0u) << s;
    EXPECT_EQ(count(s, "\nexpect hwtest-"), 2u) << s;
    EXPECT_GE(count(s, "\ndown w\n"), 2u) << "auto-repeat steps the stick\n" << s;
    EXPECT_NE(s.find("\ntouch -"), std::string::npos) << "the drag left the window\n" << s;
    EXPECT_NE(s.find("\nrelease\n"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 5), "\noff\n") << s;
    EXPECT_FALSE(same_files(dir_ + "/pictures/hwtest-1.png", dir_ + "/pictures/hwtest-2.png"));
    replays();
}

// Killed mid-session, the program leaves a script whole up to its last
// input, which replays with its pictures.
TEST_F(Recording, CutShortBySigkillReplaysUpToItsLastLine) {
    xdo({"mousemove", "--window", win_, "160", "120"});
    xdo({"key", "--delay", "0", "q", "q", "5", "F12"});
    ASSERT_TRUE(recorded("expect hwtest-1.png\n"));
    xdo({"keydown", "3"});
    ASSERT_TRUE(recorded("down 3\n"));
    kill_and_reap(pid_);
    const std::string s = session();
    EXPECT_EQ(s.back(), '\n') << "the last line is whole";
    EXPECT_EQ(s.find("off"), std::string::npos) << s;
    replays();
    xdo({"keyup", "3"});
}

// A recording that cannot be made stops the program before it opens its
// display (there is none here: that would be status 1).
TEST(RecordingFile, ThatCannotBeCreatedStopsWithItsNameAndStatusTwo) {
    const std::string dir = test_dir();
    const std::string cases[][2] = {
        {dir + "/no/such/folder/s.txt", "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const auto &c : cases) {
        pid_t p = spawn({HWTEST_PATH}, environment("", c[0]), dir + "/out.txt", dir + "/err.txt");
        ASSERT_GT(p, 0);
        const int status = wait_for(p, kWait);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c[0] << ": " << status;
        EXPECT_EQ(read_file(dir + "/err.txt"),
                  "hwtest: cannot create the recording " + c[0] + ": " + c[1] + "\n");
        EXPECT_EQ(read_file(dir + "/out.txt"), "") << "nothing started";
    }
}

} // namespace
