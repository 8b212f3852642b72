// fiscal-printer-ctl run as a shell runs it, for the tests that check what
// it prints and its exit status.
#pragma once

#include "emulator_process.h"

#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace emulator_test {

// Exit status, standard output and error of fiscal-printer-ctl; 128 + signal,
// or -1 with the child killed when it ran past kNoHang.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

inline Ran run_ctl(const TempDir &dir, const std::vector<std::string> &args)
{
    const std::string out = dir / "ctl.out", err = dir / "ctl.err";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(FISCAL_PRINTER_CTL)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    for (const auto deadline = Clock::now() + kNoHang; waitpid(pid, &status, WNOHANG) != pid;) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return {-1, bytes_of(out), bytes_of(err)};
        }
        usleep(5000); // waitpid has no time-out
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), bytes_of(out),
            bytes_of(err)};
}

} // namespace emulator_test
