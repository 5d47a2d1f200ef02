// Running a piece of a test in a child process: for limits, user changes and faults that
// must not reach the test program itself.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// Runs `body` in a child process and returns its exit status (128 + the signal when a
// signal ended it).
template <class F> int InChild(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace test_support
