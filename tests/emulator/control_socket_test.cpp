// The control socket's file and who may use it: mode 0600, a stale socket
// replaced, a live one refused, removed on every way out, another user's
// client refused by its credentials whatever the file's mode; clients past
// the descriptors the printer may open refused, never the line's; a clock
// set acknowledged once it is kept.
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

// The sanitizers' runtime opens descriptors of its own (pipes to check
// memory, the symbolizer's) at any time: at a limit the printer is held to,
// it fails where the printer would not.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers need descriptors of their own"
#endif
#endif
#ifndef SKIP_UNDER_SANITIZERS
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// fiscal-emulator under a limit of descriptors, set in the child before it starts.
std::unique_ptr<EmulatorProcess> limited(int descriptors, const std::string &control)
{
    return std::make_unique<EmulatorProcess>(
        std::vector<std::string>{
            "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"",
            FISCAL_EMULATOR, "--control", control},
        "C.UTF-8", "/bin/sh");
}

// Each client gets one reply, a status or the refusal; how many got a status.
int served(std::vector<std::unique_ptr<ControlClient>> &clients, EmulatorProcess &p)
{
    const std::string ask = R"({"execute":"query-status"})"
                            "\n";
    int served = 0;
    for (auto &c : clients) {
        // A refusal may have closed the connection before this is sent.
        [[maybe_unused]] const ssize_t n = send(c->fd(), ask.data(), ask.size(), MSG_NOSIGNAL);
        const auto r = c->reply();
        if (!r) {
            ADD_FAILURE() << "a client left without a reply\n" << p.log();
            continue;
        }
        if (r->contains("return"))
            ++served;
        else
            EXPECT_NE(r->dump().find("too many control clients"), std::string::npos) << *r;
    }
    return served;
}

// Under few descriptors, clients past them are refused, each with a reply,
// and the line's hang-up still finds the two a new terminal takes.
TEST(ControlSocket, TheLinesDescriptorsComeBeforeClients)
{
    SKIP_UNDER_SANITIZERS();
    TempDir dir;
    const std::string path = dir / "control";
    const auto p = limited(24, path);
    ASSERT_FALSE(p->device().empty()) << p->log();
    std::vector<std::unique_ptr<ControlClient>> clients;
    for (int i = 0; i < 30; ++i)
        clients.push_back(std::make_unique<ControlClient>(path));
    EXPECT_GT(served(clients, *p), 0);
    p->type("hang-up");
    ASSERT_TRUE(p->wait_for_log("armed for the next command: hang-up", kNoHang));
    {
        FarEnd far(p->device());
        EXPECT_TRUE(far.exchange(frame("72", {"01"})).hung_up);
    }
    const std::string line = p->line_after_hang_up(kNoHang);
    ASSERT_FALSE(line.empty()) << p->log();
    FarEnd far(line);
    EXPECT_TRUE(far.exchange(frame("72", {"01"})).answer);
    EXPECT_EQ(p->wait_exit(0ms), EmulatorProcess::kStillRunning) << p->log();
}

// With not one descriptor free, a client is still taken to be refused, not
// left waiting to wake the loop again and again.
TEST(ControlSocket, WithNoDescriptorFreeAClientIsRefused)
{
    SKIP_UNDER_SANITIZERS();
    TempDir dir;
    const std::string path = dir / "control";
    // As many as the printer holds under the limit: descriptors from the
    // parent above it take no place there.
    int held = 0;
    {
        const auto first = limited(24, path);
        ASSERT_FALSE(first->device().empty()) << first->log();
        for (const auto &fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(first->pid()) + "/fd"))
            held += std::stoi(fd.path().filename()) < 24;
    }
    const auto p = limited(held, path);
    ASSERT_FALSE(p->device().empty()) << p->log();
    std::vector<std::unique_ptr<ControlClient>> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(std::make_unique<ControlClient>(path));
    EXPECT_EQ(served(clients, *p), 0);
    EXPECT_EQ(p->wait_exit(0ms), EmulatorProcess::kStillRunning) << p->log();
}

// A set-clock's reply says the clock is kept: killed right after it, or
// after a command run under it, the printer starts again on that clock.
TEST(ControlSocket, AClockSetIsKeptWhenItsReplyComes)
{
    TempDir dir;
    const std::string path = dir / "control";
    const std::string state = dir / "state";
    struct Run {
        const char *time;
        bool sale; // a command under the new clock before the kill
    };
    const char *before = nullptr;
    for (const Run run : {Run{"2031-01-02T03:04:05", true}, Run{"2032-05-06T07:08:09", false},
                          Run{"2033-09-10T11:12:13", false}}) {
        SCOPED_TRACE(run.time);
        EmulatorProcess p({"--control", path, "--state", state});
        ControlClient client(path);
        if (before) {
            // Seconds pass between the two.
            EXPECT_EQ(client.returned("query-status")["clock"].get<std::string>().substr(0, 15),
                      std::string(before).substr(0, 15));
        }
        client.returned("set-clock", {{"offset_seconds", 3600}});
        client.returned("set-clock", {{"time", run.time}});
        if (run.sale) {
            FarEnd far(p.device());
            const auto sold = far.exchange(frame("09", {"1", "CAFE", "FF", "2", "450", "0"}));
            ASSERT_TRUE(sold.answer);
            EXPECT_EQ(sold.answer->st2, 0);
        }
        kill(p.pid(), SIGKILL);
        p.wait_exit(kNoHang);
        before = run.time;
    }
    EmulatorProcess p({"--control", path, "--state", state});
    ControlClient client(path);
    const json status = client.returned("query-status");
    EXPECT_EQ(status["clock"].get<std::string>().substr(0, 15), "2033-09-10T11:1");
    EXPECT_EQ(status["counters"]["ITENS"], 1);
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
