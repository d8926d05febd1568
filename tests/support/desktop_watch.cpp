// desktop_watch COMMAND [ARG...]: runs the command with DISPLAY naming a
// stand-in desktop, an X server of the watcher's own, and fails when the
// command touched it: a window created or mapped on it, a key or button
// pressed there, its keyboard map, layout, focus or pointer changed, even
// for a moment. Tests must leave a user's desktop as it was; this is how
// the test command proves it. Exits with the command's status when that
// fails, else 1 when the desktop was touched, else 0.
#include <poll.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "window_harness.h"

#include <X11/XKBlib.h>

namespace {

using namespace harness;

// What a user would notice had changed.
struct Desktop {
    std::vector<KeySym> keymap;
    std::vector<KeyCode> modifiers;
    std::string layout; // the rules, model, layout and options in force
    Window focus = 0;
    int revert = 0;
    int pointer_x = 0, pointer_y = 0;

    bool operator==(const Desktop &o) const {
        return keymap == o.keymap && modifiers == o.modifiers && layout == o.layout &&
               focus == o.focus && revert == o.revert && pointer_x == o.pointer_x &&
               pointer_y == o.pointer_y;
    }
};

Desktop look(Display *d) {
    Desktop s;
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym *syms = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
    if (syms) {
        s.keymap.assign(syms, syms + (hi - lo + 1) * per);
        XFree(syms);
    }
    if (XModifierKeymap *m = XGetModifierMapping(d)) {
        s.modifiers.assign(m->modifiermap, m->modifiermap + 8 * m->max_keypermod);
        XFreeModifiermap(m);
    }
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *prop = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XKB_RULES_NAMES", False), 0,
                           1024, False, AnyPropertyType, &type, &format, &n, &after,
                           &prop) == Success &&
        prop) {
        s.layout.assign(reinterpret_cast<char *>(prop), n);
        XFree(prop);
    }
    XGetInputFocus(d, &s.focus, &s.revert);
    Window root, child;
    int wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &s.pointer_x, &s.pointer_y, &wx, &wy,
                  &mask);
    return s;
}

// What an event on the stand-in desktop tells of the command; "" for none
// that matters.
std::string touched(Display *d, const XEvent &e, int xkb_event) {
    switch (e.type) {
    case CreateNotify: return "a window was created on it";
    case MapNotify: return "a window was mapped on it";
    case KeyPress: return "a key was pressed on it";
    case ButtonPress: return "a mouse button was pressed on it";
    case MotionNotify: return "the pointer moved on it";
    case FocusIn:
    case FocusOut: return "its keyboard focus moved";
    case MappingNotify: return "its keyboard map changed";
    case PropertyNotify:
        if (e.xproperty.atom == XInternAtom(d, "_XKB_RULES_NAMES", False))
            return "its keyboard layout changed";
        return "";
    default:
        if (e.type == xkb_event) return "its keyboard map changed";
        return "";
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_watch COMMAND [ARG...]\n");
        return 2;
    }
    PrivateDisplay desktop;
    const std::string why = desktop.start({});
    if (!why.empty()) {
        std::fprintf(stderr, "desktop_watch: %s\n", why.c_str());
        return 2;
    }
    Display *d = nullptr;
    for (auto until = Clock::now() + std::chrono::seconds(10); !d && Clock::now() < until;
         sleep_ms(20))
        d = XOpenDisplay(desktop.name().c_str());
    if (!d) {
        std::fprintf(stderr, "desktop_watch: cannot open the stand-in desktop %s\n",
                     desktop.name().c_str());
        return 2;
    }
    int xkb_event = -1, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(d, nullptr, &xkb_event, &error, &major, &minor))
        XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XSelectInput(d, DefaultRootWindow(d),
                 SubstructureNotifyMask | KeyPressMask | ButtonPressMask | PointerMotionMask |
                     FocusChangeMask | PropertyChangeMask);
    XSync(d, False);
    const Desktop before = look(d);

    Spawn s;
    s.args.assign(argv + 1, argv + argc);
    s.env = environment({"DISPLAY=" + desktop.name()});
    s.out = s.err = ""; // the watcher's own
    std::string no;
    pid_t pid = spawn(s, &no);
    if (pid < 0) {
        std::fprintf(stderr, "desktop_watch: cannot start %s: %s\n", argv[1], no.c_str());
        return 2;
    }
    std::vector<std::string> seen;
    int status = 0;
    auto take_events = [&] {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            const std::string what = touched(d, e, xkb_event);
            if (!what.empty() && seen.size() < 20) seen.push_back(what);
        }
    };
    for (;;) {
        take_events();
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 50);
    }
    XSync(d, False);
    take_events();
    const Desktop after = look(d);
    if (!(after == before)) seen.push_back("it was left other than it was");

    if (!seen.empty()) {
        std::fprintf(stderr, "desktop_watch: %s touched the desktop it ran on (DISPLAY=%s):\n",
                     argv[1], desktop.name().c_str());
        for (const std::string &w : seen)
            std::fprintf(stderr, "  %s\n", w.c_str());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "desktop_watch: %s: %s\n", argv[1], describe_status(status).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (!seen.empty()) return 1;
    std::printf("desktop_watch: the desktop (DISPLAY=%s) was left as it was: no window mapped on "
                "it, its keyboard map, layout, focus and pointer untouched\n",
                desktop.name().c_str());
    return 0;
}
