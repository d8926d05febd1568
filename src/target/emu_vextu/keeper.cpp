// The keeper of checkpoints (keeper.h): the processes and their messages.
#include "target/emu_vextu/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "target/emu_vextu/sound.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/report.h"
#include "target/transmitter/session.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEEPER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KEEPER_SANITIZED 1
#endif
#ifdef KEEPER_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

KeeperRole role = KeeperRole::None;
pid_t keeper_pid = -1;

// Every process of the play sends on `sent`; the keeper alone reads `told`.
// The keeper's answer to a copy running on comes back on `sent`, which no
// other process reads.
int told = -1, sent = -1;

enum class Kind { Reached, Back, TakenOver, Ready, Go };
struct Message {
    Kind kind;
    pid_t from;
    KeeperBack back;
};

void send(Kind kind, const KeeperBack &back = {}) {
    const Message m = {kind, getpid(), back};
    // Never waits: a full queue loses news of progress, which the next brings.
    while (::send(sent, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {}
}

// Standard output and error as the program got them; /dev/null in the
// keeper and its checkpoints, which say nothing the live has not.
int out_saved = -1, err_saved = -1;

// The signals the keeper passes on to the live, their handling as the
// program had it, and its signal mask.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};
struct sigaction had[sizeof kPassedOn / sizeof *kPassedOn], had_pipe, had_child;
sigset_t had_mask;

// The live now: its id and a descriptor that reads when it ends.
volatile pid_t live = -1;
int live_fd = -1;

void pass_on(int sig, siginfo_t *info, void *) {
    // One from the terminal went to the whole process group, the live's too.
    if (info && info->si_code == SI_KERNEL) return;
    if (live > 0) kill(live, sig);
}

// A child of the keeper ends with it, however it ends.
void die_with_keeper() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != keeper_pid) _exit(1);
}

// A checkpoint: a copy stopped at `pass`, woken through `wake`.
struct Checkpoint {
    u32 pass;
    pid_t pid;
    int wake;
};
std::vector<Checkpoint> checkpoints; // oldest first
constexpr size_t kMostCheckpoints = 24;

void end_checkpoint(size_t i) {
    kill(checkpoints[i].pid, SIGKILL);
    waitpid(checkpoints[i].pid, nullptr, 0);
    close(checkpoints[i].wake);
    checkpoints.erase(checkpoints.begin() + long(i));
}

// Never more than kMostCheckpoints: pass 0 and the newest kept, and of the
// others the one whose going leaves the smallest gap for its distance from
// the newest, so that they thin out with age.
void thin_out() {
    while (checkpoints.size() > kMostCheckpoints) {
        const double newest = checkpoints.back().pass;
        size_t drop = 1;
        double least = 1e300;
        for (size_t i = 1; i + 1 < checkpoints.size(); ++i) {
            const double gap = double(checkpoints[i + 1].pass - checkpoints[i - 1].pass);
            const double rate = gap / (newest - checkpoints[i - 1].pass + kKeeperEvery);
            if (rate < least) least = rate, drop = i;
        }
        end_checkpoint(drop);
    }
}

u32 at = 0;         // the keeper's pass
u32 reached = 0;    // how far the live has got, at a boundary
bool going = false; // a checkpoint's copy is on its way
bool taken = false; // taken over: only waiting now
KeeperBack going_to{};

// The live ended: so does the program, as it did.
[[noreturn]] void end_as_live() {
    int status = 0;
    while (waitpid(live, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        kill(getpid(), sig);
        _exit(128 + sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The live ended while the keeper runs the firmware: a live that took in
// more than the script (the serial line from standard input) may have gone
// another way, one the keeper would never come back from.
void live_gone(int) {
    siginfo_t ended{};
    if (waitid(P_PID, id_t(live), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
        end_as_live();
}

void wake_newest(const Message &m) {
    if (m.from != live || going || taken) return;
    while (!checkpoints.empty()) {
        size_t i = checkpoints.size();
        while (i > 1 && checkpoints[i - 1].pass > m.back.pass)
            --i;
        const Checkpoint &c = checkpoints[i - 1];
        if (::write(c.wake, &m.back, sizeof m.back) == ssize_t(sizeof m.back)) {
            going = true;
            return;
        }
        end_checkpoint(i - 1); // gone: the next older one
    }
}

// A copy arrived: the old live ended, the copy told to go on as the live.
void arrived(const Message &m) {
    going = false;
    if (taken) {
        kill(m.from, SIGKILL);
        waitpid(m.from, nullptr, 0);
        return;
    }
    // Ended meanwhile by itself: so does the program.
    pollfd ended = {live_fd, POLLIN, 0};
    if (poll(&ended, 1, 0) > 0) end_as_live();
    sigset_t child, was;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &was);
    const pid_t old = live;
    const int old_fd = live_fd;
    live_fd = int(syscall(SYS_pidfd_open, m.from, 0));
    live = m.from;
    kill(old, SIGKILL);
    waitpid(old, nullptr, 0);
    close(old_fd);
    sigprocmask(SIG_SETMASK, &was, nullptr);
    const Message go = {Kind::Go, m.from, {}};
    while (::send(told, &go, sizeof go, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
}

// The live's news until it is further than the keeper (never, once taken
// over or with `forever`).
void serve(bool forever) {
    for (;;) {
        if (!forever && !taken && at < reached) return;
        pollfd p[2] = {{live_fd, POLLIN, 0}, {told, POLLIN, 0}};
        if (poll(p, 2, 250) < 0) continue;
        if (p[0].revents) end_as_live();
        // Without a descriptor for the live, a look now and then.
        siginfo_t ended{};
        if (live_fd < 0 && waitid(P_PID, id_t(live), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid != 0)
            end_as_live();
        Message m;
        while (recv(told, &m, sizeof m, MSG_DONTWAIT) == ssize_t(sizeof m)) {
            switch (m.kind) {
            case Kind::Reached: reached = std::max(reached, m.back.pass); break;
            case Kind::Back: wake_newest(m); break;
            case Kind::Ready: arrived(m); break;
            case Kind::TakenOver:
                taken = true;
                while (!checkpoints.empty())
                    end_checkpoint(checkpoints.size() - 1);
                break;
            case Kind::Go: break;
            }
        }
    }
}

// A checkpoint's copy made a child of the keeper: through a process that
// ends at once, so that the keeper (a subreaper) takes it on.
void run_on(const KeeperBack &to, int wake_fd) {
    const pid_t between = fork();
    if (between < 0) return;
    if (between > 0) {
        waitpid(between, nullptr, 0);
        return;
    }
    const pid_t self = getpid();
    if (fork() != 0) _exit(0);
    while (getppid() == self)
        usleep(50);
    die_with_keeper();
    close(wake_fd);
    role = KeeperRole::RunningOn;
    going_to = to;
}

// A checkpoint at the keeper's pass: stopped until woken, then (in its copy)
// on its way.
void checkpoint() {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) {
        close(wake[0]);
        close(wake[1]);
        return;
    }
    if (pid > 0) {
        close(wake[0]);
        checkpoints.push_back({at, pid, wake[1]});
        thin_out();
        return;
    }
    die_with_keeper();
    // Stopped, a checkpoint ignores what the keeper passes on: it ends with
    // the keeper.
    for (const int sig : kPassedOn)
        signal(sig, SIG_IGN);
    sigaction(SIGCHLD, &had_child, nullptr);
    sigprocmask(SIG_SETMASK, &had_mask, nullptr);
    close(told);
    close(live_fd);
    close(wake[1]);
    for (const Checkpoint &c : checkpoints)
        close(c.wake);
    checkpoints.clear();
    for (;;) {
        KeeperBack to;
        const ssize_t n = ::read(wake[0], &to, sizeof to);
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof to)) _exit(0);
        run_on(to, wake[0]);
        if (role == KeeperRole::RunningOn) return;
    }
}

// Threads of this process: a fork copies only the calling one.
int threads() {
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

} // namespace

KeeperRole keeper_role() { return role; }

const KeeperBack &keeper_going() { return going_to; }

int keeper_program_pid() { return keeper_pid > 0 ? keeper_pid : getpid(); }

KeeperRole keeper_begin() {
    if (role != KeeperRole::None || threads() != 1) return role;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return role;
    // The live's ancestors end before it when it is a checkpoint's copy.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        close(pair[0]);
        close(pair[1]);
        return role;
    }
    std::fflush(nullptr);
    keeper_pid = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        keeper_pid = -1;
        close(pair[0]);
        close(pair[1]);
        return role;
    }
    told = pair[0];
    sent = pair[1];
    if (pid == 0) {
        die_with_keeper();
        close(told);
        return role = KeeperRole::Live;
    }
    role = KeeperRole::Keeper;
    live = pid;
    live_fd = int(syscall(SYS_pidfd_open, pid, 0));
    out_saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    err_saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
#ifdef KEEPER_SANITIZED
    // A fault behind the window is said where the program's errors go.
    __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(err_saved)));
#endif
    flash_file_private();
    session_keep();
    report_quiet(true);
    sound_quiet(true);
    sigprocmask(SIG_SETMASK, nullptr, &had_mask);
    struct sigaction a = {};
    a.sa_sigaction = pass_on;
    a.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&a.sa_mask);
    sigset_t passed;
    sigemptyset(&passed);
    for (size_t i = 0; i < sizeof kPassedOn / sizeof *kPassedOn; ++i) {
        sigaction(kPassedOn[i], &a, &had[i]);
        sigaddset(&passed, kPassedOn[i]);
    }
    sigprocmask(SIG_UNBLOCK, &passed, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &had_pipe);
    struct sigaction gone = {};
    gone.sa_handler = live_gone;
    gone.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigfillset(&gone.sa_mask);
    sigaction(SIGCHLD, &gone, &had_child);
    return role;
}

// The keeper's CPU time, in ns: one thread, so the process's.
long long cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// A fork costs a few hundred microseconds (the process's mappings copied),
// more than thousands of a cheap firmware's passes: past the first few, a
// checkpoint waits until the firmware has run kRunBetween since the last,
// which bounds going back by that much running rather than by passes.
constexpr long long kRunBetween = 20000000;
constexpr size_t kFirstAlways = 4;
long long checkpointed_cpu = 0;

void keeper_at(u32 pass) {
    if (role != KeeperRole::Keeper) return;
    at = pass;
    if (!taken && pass % kKeeperEvery == 0) {
        const long long now = cpu_ns();
        if (checkpoints.size() < kFirstAlways || now - checkpointed_cpu >= kRunBetween) {
            checkpointed_cpu = now;
            checkpoint();
            if (role != KeeperRole::Keeper) return;
        }
    }
    serve(false);
}

void keeper_arrived() {
    if (role != KeeperRole::RunningOn) return;
    send(Kind::Ready, going_to);
    for (;;) {
        Message m;
        const ssize_t n = recv(sent, &m, sizeof m, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof m)) _exit(1);
        if (m.kind == Kind::Go && m.from == getpid()) break;
    }
    role = KeeperRole::Live;
    std::fflush(nullptr);
    dup2(out_saved, 1);
    dup2(err_saved, 2);
#ifdef KEEPER_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(2)));
#endif
    close(out_saved);
    close(err_saved);
    for (size_t i = 0; i < sizeof kPassedOn / sizeof *kPassedOn; ++i)
        sigaction(kPassedOn[i], &had[i], nullptr);
    sigaction(SIGPIPE, &had_pipe, nullptr);
    sigaction(SIGCHLD, &had_child, nullptr);
    sigprocmask(SIG_SETMASK, &had_mask, nullptr);
    flash_file_shared();
    session_write_again();
    report_quiet(false);
    sound_quiet(false);
}

void keeper_reached(u32 pass) {
    if (role == KeeperRole::Live && pass % kKeeperEvery == 0) send(Kind::Reached, {pass, 0, 0, 0});
}

bool keeper_back(u32 pass, int speed, int x, int y) {
    if (role != KeeperRole::Live) return false;
    send(Kind::Back, {pass, speed, x, y});
    return true;
}

void keeper_taken_over() {
    if (role == KeeperRole::Live) send(Kind::TakenOver);
}

void keeper_wait() {
    serve(true);
    _exit(1);
}
