// The control socket's file and who may use it: mode 0600, a stale socket
// replaced, a live one refused, removed on every way out, another user's
// client refused by its credentials whatever the file's mode.
#include "control_client.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace emulator_test {
namespace {

bool exists(const std::string &path)
{
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

TEST(ControlSocket, IsTheUsersAloneAndAnnounced)
{
    TempDir dir;
    const std::string path = dir / "control";
    EmulatorProcess p({"--control", path});
    struct stat s {};
    ASSERT_EQ(lstat(path.c_str(), &s), 0);
    EXPECT_TRUE(S_ISSOCK(s.st_mode));
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    EXPECT_TRUE(p.wait_for_log("FISCAL_PRINTER_CONTROL=" + path + "\n", 2s)) << p.log();
}

TEST(ControlSocket, AStaleOneIsReplaced)
{
    TempDir dir;
    const std::string path = dir / "control";
    {
        // Bound, then nobody listens: what a killed printer leaves.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        path.copy(to.sun_path, sizeof to.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        close(fd);
    }
    EmulatorProcess p({"--control", path});
    ControlClient client(path);
    EXPECT_TRUE(client.returned("query-status").contains("clock"));
}

TEST(ControlSocket, ALiveOneIsRefusedAndKeepsServing)
{
    TempDir dir;
    const std::string path = dir / "control";
    EmulatorProcess first({"--control", path});
    EmulatorProcess second({"--control", path});
    EXPECT_EQ(second.wait_exit(5s), 1);
    EXPECT_NE(second.log().find("another printer listens on the control socket " + path),
              std::string::npos)
        << second.log();
    ControlClient client(path);
    EXPECT_TRUE(client.returned("query-status").contains("clock"));
}

TEST(ControlSocket, WhatIsNotOursIsRefused)
{
    struct Case {
        const char *name;
        mode_t folder_mode;
        bool file_there;
        const char *says;
    };
    for (const Case &c : {Case{"a file in its place", 0700, true, "is not a socket"},
                          Case{"a folder others write to", 0777, false, "only this user"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        chmod(dir.path().c_str(), c.folder_mode);
        const std::string path = dir / "control";
        if (c.file_there)
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
        EmulatorProcess p({"--control", path});
        EXPECT_EQ(p.wait_exit(5s), 1);
        EXPECT_NE(p.log().find(c.says), std::string::npos) << p.log();
        EXPECT_EQ(exists(path), c.file_there);
    }
}

struct WayOut {
    const char *name;
    int signal; // 0: the end of standard input
};
using named_rows::PrintTo;

class RemovedOn : public ::testing::TestWithParam<WayOut> {};

TEST_P(RemovedOn, EveryWayOut)
{
    TempDir dir;
    const std::string path = dir / "control";
    EmulatorProcess p({"--control", path});
    {
        ControlClient client(path);
        client.returned("query-status");
    }
    ASSERT_TRUE(exists(path));
    if (GetParam().signal)
        kill(p.pid(), GetParam().signal);
    else
        p.close_input();
    EXPECT_EQ(p.wait_exit(5s), 0);
    EXPECT_FALSE(exists(path));
}

INSTANTIATE_TEST_SUITE_P(ControlSocket, RemovedOn,
                         ::testing::Values(WayOut{"EndOfInput", 0}, WayOut{"Sigterm", SIGTERM},
                                           WayOut{"Sigint", SIGINT}, WayOut{"Sighup", SIGHUP}),
                         named_rows::ByName());

// Run as root: the child drops to nobody, with the file opened wide so that
// only the printer's check of the peer can keep it out.
TEST(ControlSocket, AnotherUsersClientIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to be another user";
    TempDir dir;
    const std::string path = dir / "control";
    EmulatorProcess p({"--control", path});
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        try {
            ControlClient client(path);
            // The refusal may close the connection before this is sent.
            const std::string ask = R"({"execute":"trigger","arguments":{"name":"paper-out"}})"
                                    "\n";
            [[maybe_unused]] const ssize_t n =
                send(client.fd(), ask.data(), ask.size(), MSG_NOSIGNAL);
            const auto r = client.reply();
            const bool refused = r && r->contains("error") && !client.reply();
            _exit(refused ? 0 : 11);
        } catch (const std::exception &) {
            _exit(12);
        }
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no setuid, 11: not refused, 12: no connection";
    EXPECT_TRUE(p.wait_for_log("refused a control client of user 65534", 2s)) << p.log();
    ControlClient owner(path);
    EXPECT_FALSE(owner.returned("query-status")["conditions"]["paper-out"].get<bool>());
}

} // namespace
} // namespace emulator_test

namespace emulator_test {
namespace {

// fiscal-printer's window closes on SIGTERM, and its socket goes with it.
TEST(ControlSocket, GoesWithThePrintersWindow)
{
    TempDir dir;
    const std::string path = dir / "control";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(FISCAL_PRINTER, FISCAL_PRINTER, "--control", path.c_str(), nullptr);
        _exit(127);
    }
    std::optional<json> status;
    for (const auto deadline = Clock::now() + 10s; !status && Clock::now() < deadline;) {
        try {
            ControlClient client(path);
            status = client.returned("query-status");
        } catch (const std::runtime_error &) {
            usleep(20000); // nothing tells when the window's socket is up
        }
    }
    ASSERT_TRUE(status) << "fiscal-printer's control socket did not answer";
    kill(pid, SIGTERM);
    int exit_status = -1;
    ASSERT_EQ(waitpid(pid, &exit_status, 0), pid);
    EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0) << exit_status;
    EXPECT_FALSE(exists(path));
}

} // namespace
} // namespace emulator_test
