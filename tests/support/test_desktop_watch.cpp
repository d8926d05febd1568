// The watcher that proves the tests leave a user's desktop alone: it must
// catch every way a command can touch the display DISPLAY names, even one
// undone at once, and pass a command that keeps to an X server of its own.
// This program is also the command it watches: `test_desktop_watch do WHAT`
// does one thing to the display DISPLAY names. And the private servers the
// tests start end with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "window_harness.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <unistd.h>

namespace {

using namespace harness;

std::string self;

// Gone, or ended and not yet reaped by whoever adopted it.
bool gone(pid_t pid) {
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// A private server with a client on it, like a test with its program
// running, that then waits to be killed: the server's name and the
// client's id on standard output.
[[noreturn]] void start_and_wait() {
    if (!private_display()) std::exit(2);
    Spawn client;
    client.args = {self, "do", "client"};
    const pid_t pid = spawn(client);
    std::printf("%s\n%d\n", std::getenv("DISPLAY"), int(pid));
    std::fflush(stdout);
    for (;;)
        pause();
}

// One thing done to the display DISPLAY names (or, for "private", to a
// server of this process's own); false when it cannot.
bool act(const std::string &what) {
    if (what == "wait") start_and_wait();
    if (what == "client") {
        // Until the server goes: Xlib then ends the program.
        Display *d = XOpenDisplay(nullptr);
        for (XEvent e; d;)
            XNextEvent(d, &e);
        return false;
    }
    Display *own = what == "private" ? private_display() : nullptr;
    Display *d = own ? own : XOpenDisplay(nullptr);
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    if (what == "map" || what == "private") {
        const Window w = XCreateSimpleWindow(d, root, 10, 10, 50, 50, 0, 0, 0);
        XMapWindow(d, w);
        XSync(d, False);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_a), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_a), False, CurrentTime);
        XDestroyWindow(d, w);
    } else if (what == "keymap") {
        // A layout switched and switched back.
        const KeyCode k = XKeysymToKeycode(d, XK_q);
        int per = 0;
        KeySym *was = XGetKeyboardMapping(d, k, 1, &per);
        std::vector<KeySym> other(size_t(per), XK_a);
        XChangeKeyboardMapping(d, k, per, other.data(), 1);
        XSync(d, False);
        XChangeKeyboardMapping(d, k, per, was, 1);
        XFree(was);
    } else if (what == "focus") {
        Window focus;
        int revert;
        XGetInputFocus(d, &focus, &revert);
        XSetInputFocus(d, None, RevertToNone, CurrentTime);
        XSync(d, False);
        XSetInputFocus(d, focus, revert, CurrentTime);
    } else if (what == "pointer") {
        XWarpPointer(d, None, root, 0, 0, 0, 0, 7, 7);
        XSync(d, False);
        XWarpPointer(d, None, root, 0, 0, 0, 0, 512, 384);
    } else if (what == "key") {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
    } else if (what == "click") {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    } else {
        return false;
    }
    XSync(d, False);
    if (!own) XCloseDisplay(d);
    return true;
}

struct Case {
    const char *command; // `do` this, or a shell command
    int status;          // the watcher's
    const char *says;    // on its standard error or output
};

const Case kCases[] = {
    {"true", 0, "was left as it was"},
    {"exit 3", 3, "exit status 3"},
    {"do private", 0, "was left as it was"},
    {"do map", 1, "a window was mapped on it"},
    {"do keymap", 1, "its keyboard map changed"},
    {"do focus", 1, "its keyboard focus moved"},
    {"do pointer", 1, "the pointer moved on it"},
    {"do key", 1, "a key was pressed on it"},
    {"do click", 1, "a mouse button was pressed on it"},
};

TEST(DesktopWatch, CatchesEveryTouchOfTheDesktopAndPassesAServerOfItsOwn) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.command);
        const std::string out = std::string(OUT_DIR) + "/desktop_watch_out.txt";
        Spawn s;
        s.args = {DESKTOP_WATCH, "sh", "-c",
                  std::strncmp(c.command, "do ", 3) == 0 ? "\"$0\" " + std::string(c.command)
                                                         : std::string(c.command),
                  self};
        s.out = s.err = out;
        // Whatever display the tests were given is never the one watched.
        s.env = environment({"DISPLAY=:nowhere"});
        const pid_t pid = spawn(s);
        ASSERT_GT(pid, 0);
        const int status = wait_for(pid, std::chrono::seconds(30));
        ASSERT_NE(status, -1) << "the watcher did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status)
            << describe_status(status) << "\n"
            << file_text(out);
        EXPECT_NE(file_text(out).find(c.says), std::string::npos) << file_text(out);
    }
}

// A test killed outright takes its server with it, and the programs it
// had started on it: nothing of it runs on.
TEST(PrivateDisplay, EndsWithTheTestThatStartedItAndTakesItsProgramsAlong) {
    const std::string out = std::string(OUT_DIR) + "/private_display_out.txt";
    Spawn s;
    s.args = {self, "do", "wait"};
    s.out = out;
    pid_t test = spawn(s);
    ASSERT_GT(test, 0);
    std::string said;
    auto lines_said = [&] {
        said = file_text(out);
        return std::count(said.begin(), said.end(), '\n');
    };
    for (auto until = Clock::now() + std::chrono::seconds(15);
         lines_said() < 2 && Clock::now() < until;)
        sleep_ms(10);
    std::istringstream lines(said);
    std::string name;
    int client = 0;
    lines >> name >> client;
    ASSERT_GT(client, 0) << "the test did not start: " << said;
    Display *d = XOpenDisplay(name.c_str());
    ASSERT_NE(d, nullptr) << "no server at " << name;
    // Marked, so that another test's server that takes the number once
    // this one is gone is not taken for it.
    const std::string mark = std::to_string(getpid()) + " " + name;
    const Atom mark_atom = XInternAtom(d, "HWTEST_PRIVATE_DISPLAY_MARK", False);
    XChangeProperty(d, DefaultRootWindow(d), mark_atom, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(mark.data()), int(mark.size()));
    XSync(d, False);
    XCloseDisplay(d);

    kill_and_reap(test);
    bool ended = false;
    for (auto until = Clock::now() + std::chrono::seconds(10); !ended && Clock::now() < until;
         sleep_ms(20))
        ended = gone(pid_t(client));
    EXPECT_TRUE(ended) << "the program on the server runs on";
    d = XOpenDisplay(name.c_str());
    bool marked = false;
    if (d) {
        const Atom atom = XInternAtom(d, "HWTEST_PRIVATE_DISPLAY_MARK", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char *value = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 256, False, XA_STRING, &type,
                               &format, &items, &left, &value) == Success &&
            value) {
            marked = std::string(reinterpret_cast<char *>(value), items) == mark;
            XFree(value);
        }
        XCloseDisplay(d);
    }
    EXPECT_FALSE(marked) << "the server at " << name << " runs on";
}

} // namespace

int main(int argc, char **argv) {
    self = argv[0];
    if (argc == 3 && std::strcmp(argv[1], "do") == 0) return act(argv[2]) ? 0 : 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
