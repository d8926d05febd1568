// build/hwtest (or another firmware program built for the window) as its
// own process on an X server, driven over XTest and read back. Include it
// after the other headers: Xlib's macros clash with names elsewhere.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "canvas_image.h"
#include "process.h"
#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace harness {

// build/hwtest as its own process on a display, driven over XTest and read
// back, its standard output and error kept in files.
class Program {
  public:
    static constexpr const char *kTitle = "Vextu hardware test";

    struct Options {
        std::string path;               // the program
        std::vector<std::string> args;  // its arguments
        std::vector<std::string> env;   // NAME=value changes to this environment
        std::vector<std::string> unset; // and variables left out of it
        std::string dir;                // where it runs, if not here
        std::string out_base;           // <out_base>stdout.txt, stderr.txt; none kept when empty
        bool input_closed = false;      // started with no standard input
        std::string input;              // the file on its standard input, if not /dev/null
        int scale = 1;                  // the zoom its HWTEST_SCALE makes
        std::string title = kTitle;     // its window's: a program's own name but for hwtest; "" any
        Clock::duration wait = std::chrono::seconds(10); // bound on every wait
    };

    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { stop(); }

    // "" once its window is on the display, else why not.
    std::string start(Display *d, const Options &o) {
        d_ = d;
        o_ = o;
        Spawn s;
        s.args = {o.path};
        s.args.insert(s.args.end(), o.args.begin(), o.args.end());
        std::vector<std::string> env = o.env;
        env.push_back(std::string("DISPLAY=") + DisplayString(d));
        s.env = environment(env, o.unset);
        const bool kept = !o.out_base.empty();
        s.out = out_ = kept ? o.out_base + "stdout.txt" : "/dev/null";
        s.err = err_ = kept ? o.out_base + "stderr.txt" : "/dev/null";
        s.dir = o.dir;
        if (o.input_closed) s.in = "-";
        if (!o.input.empty()) s.in = o.input;
        std::string why;
        pid_ = spawn(s, &why);
        if (pid_ <= 0) return "cannot start " + o.path + ": " + why;
        const auto until = Clock::now() + o.wait;
        while (!find_window(d_, DefaultRootWindow(d_), pid_,
                            o.title.empty() ? nullptr : o.title.c_str(), win_)) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return o.path + " ended before showing its window:\n" + stderr_text();
            }
            if (Clock::now() > until) return "no window titled \"" + o.title + "\" appeared";
            sleep_ms(10);
        }
        // The key map is out before the window shows.
        start_lines_ = file_text(err_).size();
        return "";
    }

    // Its window looked for again (it may have started itself again in the
    // same process, on a new window): whether one is there.
    bool find_window_again() {
        const char *title = o_.title.empty() ? nullptr : o_.title.c_str();
        return find_window(d_, DefaultRootWindow(d_), pid_, title, win_);
    }

    // Lets go of what is held and kills the program if it still runs.
    void stop() {
        release_all();
        kill_and_reap(pid_);
    }

    Display *display() const { return d_; }
    Window window() const { return win_; }
    pid_t pid() const { return pid_; }
    int scale() const { return o_.scale; }
    const std::string &stdout_path() const { return out_; }
    const std::string &stderr_path() const { return err_; }
    // The lines on standard error before the window showed (the key map),
    // and standard error after them.
    std::string start_text() const { return file_text(err_).substr(0, start_lines_); }
    std::string stderr_text() const { return file_text(err_).substr(start_lines_); }
    // Standard output: what the firmware sent on the serial line.
    std::string stdout_text() const { return file_text(out_); }

    // Still running: not ended, and not yet reaped either.
    bool running() const {
        siginfo_t info{};
        return pid_ > 0 && waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Waits for the program to end; its wait status, or -1 if it runs on.
    int ended() {
        const int status = wait_for(pid_, o_.wait);
        if (status != -1) pid_ = -1;
        return status;
    }
    // Its exit status once it has ended, or -1 on a timeout or a signal.
    int exit_status() {
        const int status = ended();
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits until standard output or error (after the start-up lines) holds
    // `want`; all of it then.
    std::string wait_for_output(bool error, const std::string &want) const {
        std::string got;
        for (auto until = Clock::now() + o_.wait; Clock::now() < until; sleep_ms(5))
            if ((got = error ? stderr_text() : stdout_text()).find(want) != std::string::npos)
                break;
        return got;
    }

    // Its resident memory in kB, from /proc; 0 when it cannot be read.
    long rss_kb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }

    // The bytes it holds on the heap, as it tells them when asked; -1 when
    // no answer comes.
    long heap_bytes() const {
        const std::string tag = "hwtest: heap in use: ";
        const size_t seen = stderr_text().size();
        kill(pid_, SIGUSR1);
        for (auto until = Clock::now() + o_.wait; Clock::now() < until; sleep_ms(5)) {
            const std::string err = stderr_text();
            const size_t at = err.find(tag, seen);
            if (at != std::string::npos && err.find('\n', at) != std::string::npos)
                return std::strtol(err.c_str() + at + tag.size(), nullptr, 10);
        }
        return -1;
    }

    // ---- input

    KeyCode code(const char *keysym) const { return XKeysymToKeycode(d_, XStringToKeysym(keysym)); }
    void key(KeyCode k, bool down) {
        XTestFakeKeyEvent(d_, k, down, CurrentTime);
        XSync(d_, False);
        held_keys_.erase(std::remove(held_keys_.begin(), held_keys_.end(), k), held_keys_.end());
        if (down) held_keys_.push_back(k);
    }
    void key(const char *keysym, bool down) { key(code(keysym), down); }
    void tap(const char *keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // Press and release sent together, so both arrive in one event check.
    void quick_tap(KeyCode k) {
        XTestFakeKeyEvent(d_, k, True, CurrentTime);
        XTestFakeKeyEvent(d_, k, False, CurrentTime);
        XSync(d_, False);
    }
    // The pointer to a point given in window coordinates (anywhere on the
    // screen, inside the window or not).
    void move(int x, int y) {
        int rx, ry;
        Window child;
        XTranslateCoordinates(d_, win_, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(d_, DefaultScreen(d_), rx, ry, CurrentTime);
        XSync(d_, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(d_, b, down, CurrentTime);
        XSync(d_, False);
        held_button_ = down ? b : 0;
    }
    // The first mouse button pressed or let go at a point of the window.
    void touch(int x, int y, bool down) {
        move(x, y);
        button(1, down);
    }
    void quick_click(int x, int y) {
        move(x, y);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    void release_all() {
        if (!d_) return;
        for (KeyCode k : held_keys_)
            XTestFakeKeyEvent(d_, k, False, CurrentTime);
        held_keys_.clear();
        if (held_button_) XTestFakeButtonEvent(d_, held_button_, False, CurrentTime);
        held_button_ = 0;
        XSync(d_, False);
    }
    // The keyboard to the window, as a window manager would give it.
    // "" once it has it, else why not.
    std::string focus() const {
        Spawn s;
        s.args = {"timeout", "10", "xdotool", "windowfocus", "--sync", std::to_string(win_)};
        s.env = environment({std::string("DISPLAY=") + DisplayString(d_)});
        const pid_t pid = spawn(s);
        const int status = pid > 0 ? wait_for(pid, std::chrono::seconds(15)) : -1;
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
        return "xdotool windowfocus: " + describe_status(status);
    }
    // The connection is going away with its server: forget it unclosed.
    void disconnect() { d_ = nullptr; }

    // ---- output

    bool grab(Image &img) const { return grab_window(d_, win_, img, o_.scale); }

    // Paints over LCD pixels from outside, whatever the zoom.
    void paint(const Area &r, uint16_t color) const {
        const int n = o_.scale;
        paint_window(d_, win_, r.x * n, r.y * n, r.w * n, r.h * n, color);
    }

    // Polls the window until the region shows `want` (the loop redraws
    // continually): "" then, else how it differs, the pictures saved as
    // <base>got.png and so on.
    std::string shows(const Image &want, const Area &r, const std::string &base) const {
        Image got;
        bool grabbed = false;
        const auto until = Clock::now() + o_.wait;
        do {
            grabbed = grab(got);
            if (grabbed && differences(got, want, r).empty()) return "";
            sleep_ms(5);
        } while (Clock::now() < until);
        if (!grabbed) return "the window is gone";
        return differences(got, want, r, base);
    }

  private:
    Display *d_ = nullptr;
    Options o_;
    pid_t pid_ = -1;
    Window win_ = 0;
    std::string out_, err_;
    size_t start_lines_ = 0; // bytes of standard error before the window showed
    std::vector<KeyCode> held_keys_;
    unsigned held_button_ = 0;
};

} // namespace harness
