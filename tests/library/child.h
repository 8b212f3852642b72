// Runs a piece of a test in a child process: what it does to the library's
// state, the locale or the working directory stays there, and a crash or a
// hang is seen as such instead of ending the test program. Waits are bounded.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace library_test {

struct ChildEnd {
    // The exit status, 128 + the signal that ended it, or -1 when it was
    // still running at the deadline (and was killed).
    int status = -1;
    // What it wrote to standard error.
    std::string err;
};

// body's result is the child's exit status.
inline ChildEnd in_child(const std::function<int()> &body,
                         std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    ChildEnd end;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
        return end;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        _exit(body());
    }
    close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{err[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0)
            break;
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        end.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(err[0]);
    int status = 0;
    // waitpid has no time-out; the child's end raises no descriptor here.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return end;
        }
        usleep(5000);
    }
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

} // namespace library_test
