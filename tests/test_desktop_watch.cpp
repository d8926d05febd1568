// The watcher that proves the tests leave a user's desktop alone: it must
// catch every way a command can touch the display DISPLAY names, even one
// undone at once, and pass a command that keeps to an X server of its own.
// This program is also the command it watches: `test_desktop_watch do WHAT`
// does one thing to the display DISPLAY names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "window_harness.h"

#include <X11/keysym.h>

namespace {

using namespace harness;

std::string self;

// One thing done to the display DISPLAY names (or, for "private", to a
// server of this process's own); false when it cannot.
bool act(const std::string &what) {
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

} // namespace

int main(int argc, char **argv) {
    self = argv[0];
    if (argc == 3 && std::strcmp(argv[1], "do") == 0) return act(argv[2]) ? 0 : 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
