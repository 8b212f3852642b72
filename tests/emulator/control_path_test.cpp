// The way to the control socket: no connect that waits on a printer that
// does not take it.
#include "control_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace emulator_test::paths {
namespace {

// Exit status, standard output and error of fiscal-printer-ctl; 128 + signal,
// or -1 with the child killed when it ran past kNoHang.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

Ran ctl(const TempDir &dir, const std::vector<std::string> &args)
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

// A socket of the test's own at path, listening with a queue of backlog;
// -1 when one cannot be bound there.
int listener(const std::string &path, int backlog = 16)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    path.copy(to.sun_path, sizeof to.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool exists(const std::string &path)
{
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

// A listener whose queue is full, as a printer stopped with SIGSTOP leaves
// it: another printer at its path and fiscal-printer-ctl both decide at once.
TEST(ControlSocket, AFullQueueIsBusyOrStoppedNotAHang)
{
    TempDir dir;
    const std::string path = dir / "p.sock";
    const int stopped = listener(path, 0);
    ASSERT_GE(stopped, 0);
    std::vector<int> queued;
    for (int fd = 0; fd >= 0;) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        path.copy(to.sun_path, sizeof to.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ASSERT_EQ(errno, EAGAIN) << "the queue fills";
            close(fd);
            fd = -1;
        } else {
            queued.push_back(fd);
        }
        ASSERT_LT(queued.size(), 100u) << "the queue never filled";
    }

    EmulatorProcess second({"--control", path});
    EXPECT_EQ(second.wait_exit(kNoHang), 1) << second.log();
    EXPECT_NE(second.log().find("another printer listens on the control socket " + path +
                                " but is busy or stopped"),
              std::string::npos)
        << second.log();
    EXPECT_TRUE(exists(path)) << "left alone";

    const Ran ran = ctl(dir, {path, "status"});
    EXPECT_EQ(ran.status, 1) << "-1: it hung";
    EXPECT_NE(ran.err.find("busy or stopped"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("nothing was sent"), std::string::npos) << ran.err;

    for (const int fd : queued)
        close(fd);
    close(stopped);
}

} // namespace
} // namespace emulator_test::paths
