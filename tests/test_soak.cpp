// The whole program for a long while on a virtual display of its own: a
// seeded stream of random keys, key-repeat bursts, clicks and drags that
// leave the window goes in through XTest while the test watches.
//
//  - It keeps redrawing: a patch painted over the screen from outside is
//    painted back, again and again.
//  - At checkpoints and at the end the window shows exactly the screen the
//    inputs imply: no button held, the stick readings of a model of the
//    keys, the last touch. The expected screen is drawn by the screen
//    library on the recording display.
//  - The heap it holds does not grow between an early and a late sample,
//    with the locale set or not.
//  - Key x still ends it, with status 0.
// And when its X server goes away under it, it ends on its own with a
// message and a failing status.
//
// SOAK_SECONDS sets the length (default 75, 30 in sanitizer builds);
// SOAK_SEED repeats a run's inputs. Each run starts its own Xvfb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hwtest_screen.h"
#include "target.h"
#include "target/recording/recording.h"

// X last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "xscreen.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait
constexpr int kW = rec::kWidth, kH = rec::kHeight;
// The window is moved to the middle of a 1024 x 768 screen, so the pointer
// can leave it on every side.
constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kLeft = (kScreenW - kW) / 2, kTop = (kScreenH - kH) / 2;
// Autorepeat of the virtual keyboard: a held key repeats every 20 ms
// after 200 ms.
constexpr int kRepeatDelay = 200, kRepeatInterval = 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
constexpr int kDefaultSeconds = 30;
#else
constexpr bool kSanitized = false;
constexpr int kDefaultSeconds = 75;
#endif
// Heap growth allowed between the early and the late sample.
constexpr long kHeapSlack = 64 * 1024;

int env_number(const char *name, long fallback) {
    const char *v = std::getenv(name);
    return v && *v ? int(std::strtol(v, nullptr, 10)) : int(fallback);
}

std::string out_path(const std::string &what) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(OUT_DIR) + "/soak_" + (info ? info->name() : "run") + "_" + what;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// ---------------------------------------------------------------- processes

// Starts argv[0] with the given environment, stdout to /dev/null and stderr
// to a file; dup2s `keep` to descriptor 3 when it is not -1.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
            const std::string &err_path, int keep = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keep >= 0) posix_spawn_file_actions_adddup2(&fa, keep, 3);
    std::vector<char *> argv, envp;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return err == 0 ? pid : -1;
}

// Waits up to `limit` for the process to end; its wait status, or -1 if it
// is still running.
int wait_for(pid_t pid, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (Clock::now() > until) return -1;
        sleep_ms(5);
    }
}

void kill_and_reap(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::vector<std::string> environment_with_display(const std::string &display) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    return env;
}

std::string describe_status(int status) {
    if (status == -1) return "still running";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// An Xvfb of our own on a free display number (it picks one and reports it).
class VirtualDisplay {
  public:
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(pid_, kWait) == -1) kill_and_reap(pid_);
    }

    ::testing::AssertionResult start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe";
        log_ = out_path("xvfb.txt");
        const std::string screen =
            std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                      "-ardelay", std::to_string(kRepeatDelay), "-arinterval",
                      std::to_string(kRepeatInterval)},
                     environment_with_display(""), log_, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = Clock::now() + kWait;
        while (pid_ > 0 && number.find('\n') == std::string::npos && Clock::now() < until) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (pid_ <= 0 || number.find('\n') == std::string::npos)
            return ::testing::AssertionFailure() << "Xvfb did not start (is it installed?):\n"
                                                 << read_file(log_);
        name_ = ":" + number.substr(0, number.find('\n'));
        return ::testing::AssertionSuccess();
    }

    const std::string &name() const { return name_; }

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

// ------------------------------------------------------------ the screens

const int kStickKeys[4][2] = {{'q', 'a'}, {'w', 's'}, {'e', 'd'}, {'r', 'f'}};

// What the inputs so far imply for the screen.
struct Model {
    int step[4] = {}; // throttle, rudder, elevator, aileron
    bool touched = false;
    int touch_x = 0, touch_y = 0; // pointer at the last press or drag, window coordinates

    void key_down(int key) {
        for (int s = 0; s < 4; ++s) {
            if (key == kStickKeys[s][0]) step[s] = std::min(step[s] + 1, 10);
            if (key == kStickKeys[s][1]) step[s] = std::max(step[s] - 1, 0);
        }
    }
    static unsigned reading(int s) { return 0xFFFFu - 409u * unsigned(s); }
};

// The screen the program shows once the inputs have been taken and no key
// or mouse button is held: what its loop last printed on each line.
void draw_expected(const Model &m) {
    draw_sign_on();
    LCD_PrintStringXY(10, 40, "Buttons:\n");
    LCD_PrintString("00000000000000000000000000000000");
    LCD_PrintStringXY(10, 60, "Voltage:  5.500\n");
    char line[80];
    std::snprintf(line, sizeof line, "Throttle: %04X Elevator: %04X\n", Model::reading(m.step[0]),
                  Model::reading(m.step[2]));
    LCD_PrintString(line);
    std::snprintf(line, sizeof line, "Rudder  : %04X Aileron : %04X\n", Model::reading(m.step[1]),
                  Model::reading(m.step[3]));
    LCD_PrintString(line);
    if (m.touched) {
        // The panel's sample of the pointer, each coordinate cut to 16 bits.
        const unsigned x = uint16_t(m.touch_x) * 256u / 320u & 0xFF, y = uint16_t(m.touch_y) & 0xFF;
        std::snprintf(line, sizeof line, "x : %4u y : %4u\n", x, y);
        LCD_PrintString(line);
        LCD_PrintString("z1:    0 z2:    0\n");
    }
}

struct Region {
    int x, y, w, h;
};
constexpr Region kWhole = {0, 0, kW, kH};
constexpr Region kStickLines = {10, 70, 29 * 9, 18};
constexpr Region kTouchLines = {10, 90, 17 * 9, 18};

// ------------------------------------------------------------ the program

// build/hwtest on a virtual display, driven and read back over X.
class Program {
  public:
    ~Program() { stop(); }

    // With `c_locale`, no locale setting reaches the program, as on a fresh
    // login of a stock Debian image.
    ::testing::AssertionResult start(const std::string &display, bool c_locale = false) {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) return ::testing::AssertionFailure() << "cannot open " << display;
        XSetErrorHandler(count_x_errors);
        err_ = out_path("hwtest_stderr.txt");
        std::vector<std::string> env = environment_with_display(display);
        if (c_locale)
            env.erase(std::remove_if(env.begin(), env.end(),
                                     [](const std::string &e) {
                                         return e.rfind("LANG", 0) == 0 || e.rfind("LC_", 0) == 0;
                                     }),
                      env.end());
        if (kSanitized) {
            // The sanitizer's quarantine holds every freed block back, which
            // would swell the resident peak with Xlib's passing allocations.
            // The program itself frees nothing after start-up, so nothing is
            // lost.
            auto it = std::find_if(env.begin(), env.end(), [](const std::string &e) {
                return e.rfind("ASAN_OPTIONS=", 0) == 0;
            });
            if (it == env.end()) it = env.insert(env.end(), "ASAN_OPTIONS=");
            *it += ":quarantine_size_mb=0";
        }
        pid_ = spawn({HWTEST_PATH}, env, err_);
        if (pid_ <= 0) return ::testing::AssertionFailure() << "cannot start " << HWTEST_PATH;

        const Atom pid_atom = XInternAtom(dpy_, "_NET_WM_PID", False);
        const auto until = Clock::now() + kWait;
        while (!find_window(pid_atom)) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return ::testing::AssertionFailure() << "hwtest ended at once:\n" << stderr_text();
            }
            if (Clock::now() > until) return ::testing::AssertionFailure() << "no window appeared";
            sleep_ms(10);
        }
        // No window manager: move it to the middle ourselves, and give it
        // the keyboard for good.
        XMoveWindow(dpy_, win_, kLeft, kTop);
        XSync(dpy_, False);
        while (origin() != std::make_pair(kLeft, kTop)) {
            if (Clock::now() > until) return ::testing::AssertionFailure() << "window not moved";
            sleep_ms(10);
        }
        XSetInputFocus(dpy_, win_, RevertToPointerRoot, CurrentTime);
        XSync(dpy_, False);
        return ::testing::AssertionSuccess();
    }

    void stop() {
        release_all();
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        kill_and_reap(pid_);
    }

    // Closes our connection without a word to the server: it is going away.
    void disconnect() {
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }

    pid_t pid() const { return pid_; }
    std::string stderr_text() const { return read_file(err_); }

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
    long heap_bytes() {
        const std::string tag = "hwtest: heap in use: ";
        const size_t seen = stderr_text().size();
        kill(pid_, SIGUSR1);
        const auto until = Clock::now() + kWait;
        do {
            const std::string err = stderr_text();
            const size_t at = err.find(tag, seen);
            if (at != std::string::npos && err.find('\n', at) != std::string::npos)
                return std::strtol(err.c_str() + at + tag.size(), nullptr, 10);
            sleep_ms(5);
        } while (Clock::now() < until);
        return -1;
    }

    // Waits for the program to end; its wait status, or -1.
    int ended(Clock::duration limit = kWait) {
        const int status = wait_for(pid_, limit);
        if (status != -1) pid_ = -1;
        return status;
    }

    // ---- input

    KeyCode code(const char *keysym) const {
        return XKeysymToKeycode(dpy_, XStringToKeysym(keysym));
    }
    void key(const char *keysym, bool down) {
        const KeyCode k = code(keysym);
        XTestFakeKeyEvent(dpy_, k, down, CurrentTime);
        XSync(dpy_, False);
        if (down)
            held_keys_.push_back(k);
        else
            held_keys_.erase(std::remove(held_keys_.begin(), held_keys_.end(), k),
                             held_keys_.end());
    }
    void tap(const char *keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // The pointer to a point given in window coordinates (anywhere on the screen).
    void move(int x, int y) {
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), kLeft + x, kTop + y, CurrentTime);
        XSync(dpy_, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(dpy_, b, down, CurrentTime);
        XSync(dpy_, False);
        if (down)
            held_button_ = b;
        else
            held_button_ = 0;
    }
    void release_all() {
        if (!dpy_) return;
        for (KeyCode k : held_keys_)
            XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
        held_keys_.clear();
        if (held_button_) XTestFakeButtonEvent(dpy_, held_button_, False, CurrentTime);
        held_button_ = 0;
        XSync(dpy_, False);
    }

    // ---- output

    bool grab(Image &img) { return grab_window(dpy_, win_, img); }

    void paint(const Region &r, uint16_t color) {
        paint_window(dpy_, win_, r.x, r.y, r.w, r.h, color);
    }

    // Polls until the region of the window shows the recording canvas. On a
    // timeout the last picture and the wanted one are saved.
    ::testing::AssertionResult Shows(const std::string &what, const Region &r = kWhole) {
        const Image want = canvas_image();
        Image got;
        bool grabbed = false;
        const auto until = Clock::now() + kWait;
        do {
            grabbed = grab(got);
            if (grabbed && differ(got, want, r) == 0) return ::testing::AssertionSuccess();
            sleep_ms(5);
        } while (Clock::now() < until);
        if (!grabbed)
            return ::testing::AssertionFailure() << "window gone before it showed " << what;
        const std::string gp = out_path("got.png"), wp = out_path("want.png");
        rec::write_rgb_png(gp, got.px);
        rec::write_rgb_png(wp, want.px);
        return ::testing::AssertionFailure()
               << "the window does not show " << what << ": " << differ(got, want, r)
               << " pixel(s) differ in (" << r.x << ", " << r.y << ") " << r.w << " x " << r.h
               << "\n  got:  " << gp << "\n  want: " << wp;
    }

    // The loop still runs: a patch over the voltage line's first glyph is
    // painted back once the window is exposed there. An unchanged screen
    // sends nothing, so the repaint comes from the exposure, which only
    // the loop's display calls handle.
    ::testing::AssertionResult Redraws() {
        const Region v = {10, 60, 8, 8};
        paint(v, 0x07E0);
        XClearArea(dpy_, win_, v.x, v.y, unsigned(v.w), unsigned(v.h), True);
        XSync(dpy_, False);
        return Shows("the voltage line painted back", v);
    }

  private:
    static int differ(const Image &got, const Image &want, const Region &r) {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += !same(got.at(x, y), want.at(x, y));
        return n;
    }

    bool find_window(Atom pid_atom) {
        ::Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n)) return false;
        for (unsigned i = 0; i < n && !win_; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *prop = nullptr;
            if (XGetWindowProperty(dpy_, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &count, &after, &prop) == Success &&
                prop && count == 1 && pid_t(*reinterpret_cast<unsigned long *>(prop)) == pid_)
                win_ = kids[i];
            if (prop) XFree(prop);
        }
        if (kids) XFree(kids);
        return win_ != 0;
    }

    std::pair<int, int> origin() {
        int x = 0, y = 0;
        ::Window child;
        XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return {x, y};
    }

    Display *dpy_ = nullptr;
    ::Window win_ = 0;
    pid_t pid_ = -1;
    std::string err_;
    std::vector<KeyCode> held_keys_;
    unsigned held_button_ = 0;
};

// ------------------------------------------------------------ the inputs

const char *const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
const char *const kSticks[] = {"q", "a", "w", "s", "e", "d", "r", "f"};
// Keys that must change nothing, Escape and the modifiers among them.
const char *const kOthers[] = {"b",    "z",      "space",   "Tab",       "minus",  "F1",
                               "KP_1", "Escape", "Shift_L", "Control_L", "Return", "y"};

class Soak {
  public:
    Soak(Program &p, uint32_t seed) : p_(p), rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    const Model &model() const { return m_; }
    long actions() const { return actions_; }

    // One random action; a failure stops the soak.
    ::testing::AssertionResult act() {
        ++actions_;
        const int what = pick(100);
        if (what < 35) return tap_keys();
        if (what < 50) return hold_digits();
        if (what < 60) return repeat_burst();
        if (what < 68) return shifted_stick();
        if (what < 80) return click();
        if (what < 95) return drag();
        return click_outside();
    }

  private:
    // A few taps of random keys, quick or slow.
    ::testing::AssertionResult tap_keys() {
        for (int n = between(1, 12); n > 0; --n) {
            const int kind = pick(3);
            const char *k = kind == 0   ? kDigits[pick(10)]
                            : kind == 1 ? kSticks[pick(8)]
                                        : kOthers[pick(12)];
            p_.tap(k);
            if (kind == 1) m_.key_down(k[0]);
            if (pick(2)) sleep_ms(pick(20));
        }
        return ::testing::AssertionSuccess();
    }

    // Digit keys held together long enough to repeat, let go in any order.
    ::testing::AssertionResult hold_digits() {
        std::vector<const char *> held;
        for (int n = between(1, 4); n > 0; --n) {
            held.push_back(kDigits[pick(10)]);
            p_.key(held.back(), true);
            sleep_ms(pick(30));
        }
        sleep_ms(between(10, 2 * kRepeatDelay));
        std::shuffle(held.begin(), held.end(), rng_);
        for (const char *k : held)
            p_.key(k, false);
        return ::testing::AssertionSuccess();
    }

    // A stick key held down: the repeats walk the stick to its end, and the
    // screen shows it there before the key is let go.
    ::testing::AssertionResult repeat_burst() {
        const int s = pick(4), dir = pick(2);
        p_.key(kSticks[2 * s + dir], true);
        m_.step[s] = dir == 0 ? 10 : 0;
        draw_expected(m_);
        auto shown = p_.Shows("a stick at its end while its key repeats", kStickLines);
        sleep_ms(pick(3 * kRepeatInterval));
        p_.key(kSticks[2 * s + dir], false);
        return shown;
    }

    // Shift held over stick keys: they act as themselves.
    ::testing::AssertionResult shifted_stick() {
        p_.key("Shift_L", true);
        for (int n = between(1, 5); n > 0; --n) {
            const char *k = kSticks[pick(8)];
            p_.tap(k);
            m_.key_down(k[0]);
        }
        p_.key("Shift_L", false);
        return ::testing::AssertionSuccess();
    }

    // Press with the pointer at (x, y), wait until the touch lines show it,
    // let go there.
    ::testing::AssertionResult touched_at(int x, int y, const char *what) {
        m_.touched = true;
        m_.touch_x = x;
        m_.touch_y = y;
        draw_expected(m_);
        return p_.Shows(what, kTouchLines);
    }

    ::testing::AssertionResult click() {
        const int x = pick(kW), y = pick(kH);
        const unsigned b = unsigned(between(1, 3));
        p_.move(x, y);
        p_.button(b, true);
        auto shown = touched_at(x, y, "the touch lines of a click");
        p_.button(b, false);
        return shown;
    }

    // Pressed inside, dragged through a few points, mostly ending outside
    // the window (left of or above it the position wraps to 16 bits).
    ::testing::AssertionResult drag() {
        const unsigned b = unsigned(between(1, 3));
        p_.move(pick(kW), pick(kH));
        p_.button(b, true);
        int x = 0, y = 0;
        for (int n = between(2, 8); n > 0; --n) {
            x = between(-kLeft + 1, kW + kLeft - 2);
            y = between(-kTop + 1, kH + kTop - 2);
            p_.move(x, y);
            sleep_ms(pick(10));
        }
        auto shown = touched_at(x, y, "the touch lines where a drag ended");
        p_.button(b, false);
        return shown;
    }

    // A click beside the window reaches nothing.
    ::testing::AssertionResult click_outside() {
        p_.move(kW + between(5, 300), between(-kTop + 1, kH + kTop - 2));
        const unsigned b = unsigned(between(1, 3));
        p_.button(b, true);
        p_.button(b, false);
        return ::testing::AssertionSuccess();
    }

    Program &p_;
    std::mt19937 rng_;
    Model m_;
    long actions_ = 0;
};

// Random input for `seconds`: the screen checked at checkpoints and at
// the end, the heap in use compared between an early and a late sample.
void soak_for(int seconds, bool c_locale) {
    const uint32_t seed = uint32_t(env_number("SOAK_SEED", long(std::random_device{}() >> 1)));
    std::printf("soak: %d s, seed %u (SOAK_SEED=%u repeats these inputs)\n", seconds, seed, seed);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));

    VirtualDisplay x;
    ASSERT_TRUE(x.start());
    Program p;
    ASSERT_TRUE(p.start(x.name(), c_locale));
    Soak soak(p, seed);
    draw_expected(soak.model());
    ASSERT_TRUE(p.Shows("the start screen"));

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    // Memory is sampled once every kind of input has had time to come by.
    const auto early = start + std::chrono::seconds(std::max(5, seconds / 6));
    auto next_check = start + std::chrono::seconds(10);
    long heap_early = -1, rss_peak = 0;
    while (Clock::now() < end) {
        ASSERT_TRUE(soak.act()) << "after " << soak.actions() << " actions, seed " << seed;
        rss_peak = std::max(rss_peak, p.rss_kb());
        if (Clock::now() < next_check) continue;
        // Checkpoint: everything let go, the whole screen as the model says.
        next_check = Clock::now() + std::chrono::seconds(10);
        ASSERT_TRUE(p.Redraws()) << "seed " << seed;
        draw_expected(soak.model());
        ASSERT_TRUE(p.Shows("the screen the inputs imply")) << "seed " << seed;
        if (heap_early < 0 && Clock::now() > early) heap_early = p.heap_bytes();
    }

    ASSERT_TRUE(p.Redraws());
    draw_expected(soak.model());
    ASSERT_TRUE(p.Shows("the screen the inputs imply, at the end")) << "seed " << seed;
    const long heap_late = p.heap_bytes();
    std::printf("soak: %ld actions; heap in use %ld bytes early, %ld late; resident at most %ld "
                "kB\n",
                soak.actions(), heap_early, heap_late, rss_peak);
    ::testing::Test::RecordProperty("actions", int(soak.actions()));
    ::testing::Test::RecordProperty("heap_early_bytes", int(heap_early));
    ::testing::Test::RecordProperty("heap_late_bytes", int(heap_late));
    ASSERT_GT(heap_early, 0) << "no early heap sample: the soak was too short, or it gave none";
    ASSERT_GT(heap_late, 0) << "the program did not tell its heap in use at the end";
    // Resident size is no measure here: the allocator's page use moves
    // with the locale's start-up work. The slack is Xlib's event queue,
    // which keeps the longest burst it ever held.
    EXPECT_LE(heap_late, heap_early + kHeapSlack) << "heap in use grew";

    p.tap("x");
    const int status = p.ended();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "key x: " << describe_status(status) << "\n"
        << p.stderr_text();
}

TEST(Soak, RandomInputForMinutes) { soak_for(env_number("SOAK_SECONDS", kDefaultSeconds), false); }

// A fresh machine has no LANG: the program's start-up then touches fewer
// allocator pages, and its resident size crept up through the soak.
TEST(Soak, HeapCheckPassesWithoutLocale) { soak_for(20, true); }

// The X server killed at three points of a run: right after the start
// screen, amid key and pointer input, and after a second more of it.
TEST(Soak, EndsWhenTheDisplayGoesAway) {
    for (int ms : {0, 300, 1000}) {
        SCOPED_TRACE("display killed " + std::to_string(ms) + " ms into the input");
        VirtualDisplay x;
        ASSERT_TRUE(x.start());
        Program p;
        ASSERT_TRUE(p.start(x.name()));
        draw_expected(Model{});
        ASSERT_TRUE(p.Shows("the start screen"));
        for (const auto until = Clock::now() + milliseconds(ms); Clock::now() < until;) {
            p.tap("q");
            p.move(10, 10);
            p.button(1, true);
            p.move(-50, 500);
            p.button(1, false);
        }
        p.disconnect();
        x.kill_now();
        const int status = p.ended();
        ASSERT_NE(status, -1) << "hwtest still runs " << kWait.count()
                              << " s after its display went away";
        const std::string err = p.stderr_text();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
            << describe_status(status) << "\n"
            << err;
        EXPECT_NE(err.find("lost the connection to the X display"), std::string::npos)
            << "not the message for a lost display: \"" << err << "\"";
    }
}

} // namespace
