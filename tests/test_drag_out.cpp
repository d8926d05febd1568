// A pointer dragged out of the real window, and the headless program's
// `touch` at the same positions: the same picture. build/hwtest runs on an
// Xvfb of the test's own (-displayfd), driven by xdotool and read back over
// X; build/hwtest-headless runs the script the drag stands for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "target/recording/recording.h"

// X last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "xscreen.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait
// The window in the middle of the screen, so the pointer can leave it on
// every side.
constexpr int kScreenW = 1024, kScreenH = 768;
// Added to window pixels, these give screen positions: the window's own (0, 0) lies at (kLeft,
// kTop) once SetUpTestSuite has moved it there.
constexpr int kLeft = (kScreenW - rec::kWidth) / 2, kTop = (kScreenH - rec::kHeight) / 2;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Needs a running test, since current_test_info() is null outside one. A parameterised name holds
// a '/', so each drag gets a folder nested under the test's name, emptied first so that no picture
// of an earlier run is left in it.
std::string dir_of_test() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(OUT_DIR) / "drag_out" / info->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Our environment with DISPLAY set to `display` (or unset when empty).
std::vector<std::string> env_with(const std::string &display) {
    std::vector<std::string> env;
    // The eight characters compared include the '=', so a variable whose name merely begins with
    // DISPLAY is kept. Dropping the old entry leaves no second DISPLAY beside the one added below.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

// argv[0] found on PATH, output to files in `dir`; `keep` becomes fd 3.
pid_t spawn(const std::vector<std::string> &args, const std::string &display,
            const std::string &dir, const std::string &tag, int keep = -1) {
    // The child carries out these actions in the order they are added, so the change of folder
    // comes before the output files are opened.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (tag + "_stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (tag + "_stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pipe's own descriptors are close-on-exec. The copy made at 3 is not, so it is the end
    // that stays open in the started program.
    if (keep >= 0) posix_spawn_file_actions_adddup2(&fa, keep, 3);
    // argv and envp hold bare pointers into args and env, so both must outlive the posix_spawnp
    // call and stay unchanged until then.
    std::vector<std::string> env = env_with(display);
    std::vector<char *> argv, envp;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return err == 0 ? pid : -1;
}

// Polls every 5 ms for up to kWait. True means the child has been reaped and *status is filled in;
// after false the caller still has to deal with the process, as stop() does with SIGKILL.
bool ended_in_time(pid_t pid, int *status) {
    for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5))
        if (waitpid(pid, status, WNOHANG) == pid) return true;
    return false;
}

void stop(pid_t &pid) {
    // Minus one marks a process that was not started. Passed to kill(), it would signal every
    // process this user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    if (!ended_in_time(pid, &status)) {
        // SIGKILL cannot be caught or ignored, so the wait after it needs no time limit.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// One Xvfb and one hwtest on it for all the drags.
class DragOut : public ::testing::Test {
  protected:
    // The order matters: the server must report its number before a connection can be opened, and
    // the program needs that display's name. The window must be in place before any drag, because
    // the pointer positions are reckoned from kLeft and kTop.
    static void SetUpTestSuite() {
        dir_ = std::string(OUT_DIR) + "/drag_out";
        fs::create_directories(dir_);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const std::string screen =
            std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, "",
                      dir_, dir_ + "/xvfb", fds[1]);
        // With our copy of the write end closed, a server that dies makes read() return 0, which
        // ends the loop below at once instead of at the deadline.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The number may arrive in pieces, so reading goes on until its newline: "5\n" becomes
        // ":5". The 100 ms poll keeps the deadline checked while nothing comes.
        for (const auto until = Clock::now() + kWait;
             xvfb_ > 0 && number.find('\n') == std::string::npos && Clock::now() < until;) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
        display_ = ":" + number.substr(0, number.find('\n'));
        dpy_ = XOpenDisplay(display_.c_str());
        ASSERT_TRUE(dpy_) << "cannot open " << display_;
        // Xlib's default handler ends the process on an X error, and a window may vanish between
        // being listed and being read.
        XSetErrorHandler(count_x_errors);

        program_ = spawn({HWTEST_PATH}, display_, dir_, dir_ + "/hwtest");
        ASSERT_GT(program_, 0) << "cannot start " HWTEST_PATH;
        const Atom pid_atom = XInternAtom(dpy_, "_NET_WM_PID", False);
        // Zero means not found yet, so the assignment is also the loop's test.
        for (const auto until = Clock::now() + kWait; !(win_ = find_window(pid_atom)); sleep_ms(10))
            ASSERT_LT(Clock::now(), until) << "no window appeared";
        // No window manager: the test places the window itself.
        XMoveWindow(dpy_, win_, kLeft, kTop);
        XSync(dpy_, False);
        for (const auto until = Clock::now() + kWait; !placed(); sleep_ms(10))
            ASSERT_LT(Clock::now(), until) << "the window was not moved";
    }

    static void TearDownTestSuite() {
        // Closed while the server still runs: Xlib ends the process when it finds the connection
        // broken.
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        stop(program_);
        stop(xvfb_);
    }

    // Looks at the root's direct children, which is enough because no window manager puts the
    // window inside a frame.
    static Window find_window(Atom pid_atom) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            // Xlib returns a property of format 32 as an array of long, whatever the size of long,
            // hence the cast. A window without the property leaves data null and is passed over.
            if (XGetWindowProperty(dpy_, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &count, &after, &data) == Success &&
                data && count == 1 && *reinterpret_cast<const long *>(data) == program_)
                found = kids[i];
            if (data) XFree(data);
        }
        if (kids) XFree(kids);
        return found;
    }

    static bool placed() {
        Window child;
        int x = 0, y = 0;
        // Maps the window's top-left corner to root coordinates, which shows where the server
        // really has it.
        XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return x == kLeft && y == kTop;
    }

    // xdotool on our display, in window coordinates.
    static ::testing::AssertionResult xdotool(const std::vector<std::string> &args) {
        std::vector<std::string> cmd = {"xdotool"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        pid_t pid = spawn(cmd, display_, dir_, dir_ + "/xdotool");
        int status = 0;
        if (pid <= 0 || !ended_in_time(pid, &status) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            stop(pid);
            return ::testing::AssertionFailure() << "xdotool failed (is it installed?)";
        }
        return ::testing::AssertionSuccess();
    }

    static std::string dir_, display_;
    static pid_t xvfb_, program_;
    static Display *dpy_;
    static Window win_;
};

// Static, because SetUpTestSuite runs once and its server, program and window serve every drag.
std::string DragOut::dir_, DragOut::display_;
pid_t DragOut::xvfb_ = -1, DragOut::program_ = -1;
Display *DragOut::dpy_ = nullptr;
Window DragOut::win_ = 0;

struct Drag {
    const char *name;
    int x0, y0; // pressed here, in window pixels
    int x1, y1; // let go here, outside the window
};

// Each end point must stay on the 1024 x 768 screen, or the server would stop the pointer at the
// edge and the script's position would differ. Here x of -350 needs kLeft to be at least 350, and
// x of 660 needs it to be at most 363.
const Drag kDrags[] = {
    {"LeftAndBelow", 100, 100, -50, 300},
    {"RightAndAbove", 200, 50, 400, -20},
    {"FarUpLeft", 160, 120, -350, -260},
    {"FarDownRight", 10, 230, 660, 500},
};

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const Drag &d, std::ostream *os) { *os << d.name; }

class DragOutOf : public DragOut, public ::testing::WithParamInterface<Drag> {};

// Waits until the window shows the picture in `png`. On a timeout the
// window's picture goes beside it.
::testing::AssertionResult WindowShows(Display *dpy, Window win, const std::string &png) {
    Image want, got;
    want.px = read_png(png);
    if (want.px.empty()) return ::testing::AssertionFailure() << "no picture in " << png;
    // Stays -1 until a grab succeeds, so a window that could not be read at all is not taken for a
    // match.
    int differ = -1;
    for (const auto until = Clock::now() + kWait; differ != 0 && Clock::now() < until;
         sleep_ms(10)) {
        if (!grab_window(dpy, win, got)) continue;
        differ = 0;
        for (size_t i = 0; i < got.px.size(); ++i)
            differ += !same(got.px[i], want.px[i]);
    }
    if (differ == 0) return ::testing::AssertionSuccess();
    rec::write_rgb_png(png + ".window.png", got.px);
    return ::testing::AssertionFailure() << differ << " pixel(s) of the window differ from " << png
                                         << "; the window: " << png << ".window.png";
}

std::string touch(int x, int y) {
    return "touch " + std::to_string(x) + " " + std::to_string(y) + "\npasses 2\n";
}

// Pressed in the window, dragged out, let go out there: at each step the
// window shows what the script's touches give.
TEST_P(DragOutOf, TheWindowShowsWhatTheScriptGives) {
    const Drag &d = GetParam();
    const std::string dir = dir_of_test();
    // Each headless run starts afresh while the real window keeps its state, so a later script
    // repeats the earlier touches. For LeftAndBelow, dragged is a touch at 100 100 and then one at
    // -50 300, each followed by two passes.
    const std::string pressed = touch(d.x0, d.y0), dragged = pressed + touch(d.x1, d.y1);
    const struct Step {
        const char *name;
        std::string script;
        std::vector<std::string> xdotool;
    } steps[] = {
        {"pressed",
         pressed,
         {"mousemove", std::to_string(kLeft + d.x0), std::to_string(kTop + d.y0), "mousedown",
          "1"}},
        {"dragged",
         dragged,
         {"mousemove", std::to_string(kLeft + d.x1), std::to_string(kTop + d.y1)}},
        {"let-go", dragged + "lift\npasses 2\n", {"mouseup", "1"}},
    };
    // The steps build on each other: the button pressed in the first is held through the second
    // and released in the third. xdotool gets screen positions, the script window ones.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const std::string shot = dir + "/" + s.name + ".png";
        // Runs first, because the picture it writes is what WindowShows reads.
        const Ran r = run_headless(s.script + "shot " + shot + "\n", dir + "/" + s.name);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(xdotool(s.xdotool));
        ASSERT_TRUE(WindowShows(dpy_, win_, shot)) << s.script;
    }
}

// The drag's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Drags, DragOutOf, ::testing::ValuesIn(kDrags),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
