// A private X server for a test program, never the desktop's DISPLAY.
// Include it after the other headers: Xlib's macros clash with names
// elsewhere.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"

#include <X11/Xlib.h>

namespace harness {

// An Xvfb of its own, on the display number it picks itself (-displayfd),
// so that parallel runs never race for one, and never the display the
// user's DISPLAY names. It ends once its last client has gone
// (-terminate) or the process that started it has, so a test that crashes
// leaves no server behind.
class PrivateDisplay {
  public:
    struct Options {
        int width = 1024, height = 768;
        std::vector<std::string> extra; // further server options
        std::string log = "/dev/null";
    };

    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(pid_, std::chrono::seconds(10)) == -1) kill_and_reap(pid_);
    }

    // "" once it runs, else why not.
    std::string start(const Options &o) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
        log_ = o.log;
        Spawn s;
        // setpriv (util-linux) makes it end with this process too, taking
        // any program still on it along.
        const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x24";
        s.args = {"setpriv", "--pdeathsig", "TERM", "Xvfb",      "-displayfd", "3",
                  "-screen", "0",           screen, "-nolisten", "tcp",        "-terminate"};
        s.args.insert(s.args.end(), o.extra.begin(), o.extra.end());
        s.env = environment({}, {"DISPLAY"});
        s.err = log_;
        s.keep = fds[1];
        std::string why;
        pid_ = spawn(s, &why);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && number.find('\n') == std::string::npos && Clock::now() < until) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (pid_ <= 0) return "cannot start Xvfb (is it installed?): " + why;
        if (number.find('\n') == std::string::npos) {
            kill_and_reap(pid_);
            return "Xvfb did not start:\n" + file_text(log_);
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return "";
    }

    const std::string &name() const { return name_; }
    pid_t pid() const { return pid_; }

    // Gone at once, as after a crash; the files it leaves are removed.
    void kill_now() {
        kill_and_reap(pid_);
        const std::string n = name_.substr(1);
        unlink(("/tmp/.X" + n + "-lock").c_str());
        unlink(("/tmp/.X11-unix/X" + n).c_str());
    }

  private:
    pid_t pid_ = -1;
    std::string name_, log_;
};

// X errors so far, once count_x_errors is the error handler: a window that
// goes away mid-read is a failed read, not the end of the test.
inline int x_errors = 0;
inline int count_x_errors(Display *, XErrorEvent *) {
    ++x_errors;
    return 0;
}

// Puts this process on a private X server for good, whatever DISPLAY said,
// before anything opens a window: DISPLAY names it from here on, for this
// process and every program it starts. Returns a connection that stays
// open (a server that sees its last client go resets); the server ends by
// itself once this process is gone, however it ends. Null, with the reason
// on standard error, when no server could be started.
inline Display *private_display() {
    static Display *d = [] {
        static PrivateDisplay x;
        PrivateDisplay::Options o;
        // Room for the window zoomed 4 times, with the strip beside it
        // (--controls), and for a pointer outside it.
        o.width = 2600;
        o.height = 1200;
        const std::string why = x.start(o);
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return static_cast<Display *>(nullptr);
        }
        setenv("DISPLAY", x.name().c_str(), 1);
        Display *c = nullptr;
        for (auto until = Clock::now() + std::chrono::seconds(10); !c && Clock::now() < until;
             sleep_ms(20))
            c = XOpenDisplay(x.name().c_str());
        if (c) XSetErrorHandler(count_x_errors);
        return c;
    }();
    return d;
}

} // namespace harness
