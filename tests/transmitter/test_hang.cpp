// Hang must never return, whatever the optimiser may assume about loops:
// run it in a child and find the child still running a moment later.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "target.h"

TEST(Hang, DoesNotFallThroughAnEmptyLoopTheCompilerMayDrop) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Hang();
        _exit(3); // came back
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    EXPECT_EQ(ended, 0) << "Hang returned (status " << status << ")";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
