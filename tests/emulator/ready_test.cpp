// The ready signal: READY=1 on NOTIFY_SOCKET once the line answers and the
// control socket is at its path, none when the start fails; and no control
// socket at its path before then.
#include "control_client.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>

namespace emulator_test::ready {
namespace {

// A datagram socket of the test's own, named as NOTIFY_SOCKET names it: a
// path, or "@name" for an abstract one.
class Notify {
public:
    explicit Notify(const std::string &name) : m_name(name)
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        name.copy(at.sun_path, sizeof at.sun_path - 1);
        socklen_t size = sizeof at;
        if (name[0] == '@') {
            at.sun_path[0] = '\0';
            size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        }
        if (bind(m_fd, reinterpret_cast<sockaddr *>(&at), size) != 0)
            throw std::runtime_error("cannot bind " + name);
    }
    ~Notify() { close(m_fd); }

    // The next datagram, or nullopt when none came within wait.
    std::optional<std::string> next(std::chrono::milliseconds wait)
    {
        if (!readable(m_fd, Clock::now() + wait))
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // A printer started meanwhile is told to send here; later ones are not.
    std::unique_ptr<EmulatorProcess> start(const std::vector<std::string> &args,
                                           const char *program)
    {
        setenv("NOTIFY_SOCKET", m_name.c_str(), 1);
        auto p = std::make_unique<EmulatorProcess>(args, "C.UTF-8", program);
        unsetenv("NOTIFY_SOCKET");
        return p;
    }

private:
    std::string m_name;
    int m_fd = -1;
};

struct Case {
    const char *name;
    const char *program;
    bool abstract;
};
using named_rows::PrintTo;

class Ready : public testing::TestWithParam<Case> {
protected:
    std::string notify_name(const TempDir &dir) const
    {
        if (GetParam().abstract)
            return "@fiscal-ready-test-" + std::to_string(getpid());
        return dir / "notify";
    }
};

// When READY=1 comes, the line and the control socket answer at once.
TEST_P(Ready, ComesOnceTheLineAndTheSocketAnswer)
{
    TempDir dir;
    Notify notify(notify_name(dir));
    const std::string link = dir / "line";
    const std::string control = dir / "control";
    const std::string state = dir / "printer.state";
    const auto p =
        notify.start({"--link", link, "--control", control, "--state", state}, GetParam().program);
    ASSERT_EQ(notify.next(kNoHang), "READY=1") << p->log();
    ControlClient client(control);
    FarEnd far(link);
    const auto reply = far.exchange(frame("14"));
    ASSERT_TRUE(reply.answer) << p->log();
    EXPECT_EQ(client.returned("query-status")["paper_left"], 3000);
    EXPECT_EQ(notify.next(0ms), std::nullopt);
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait_exit(kNoHang), 0) << p->log();
}

// A state it refuses ends the start: no READY=1, and no control socket made
// even for a moment (the folder's events say so).
TEST_P(Ready, NeverComesWhenTheStartFails)
{
    TempDir dir;
    Notify notify(notify_name(dir));
    const std::string folder = dir / "sockets";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    const std::string state = dir / "printer.state";
    put(state, "not a printer's state\n");
    const auto p =
        notify.start({"--control", folder + "/control", "--state", state}, GetParam().program);
    EXPECT_EQ(p->wait_exit(kNoHang), 1) << p->log();
    EXPECT_NE(p->log().find("is not a fiscal-emulator state file"), std::string::npos) << p->log();
    EXPECT_EQ(content_of(state), "not a printer's state\n");
    // Sent before it ended, a datagram or an event would be waiting now.
    EXPECT_EQ(notify.next(0ms), std::nullopt) << p->log();
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the control socket was made";
    close(watch);
}

INSTANTIATE_TEST_SUITE_P(ControlSocket, Ready,
                         testing::Values(Case{"EmulatorOnAPath", FISCAL_EMULATOR, false},
                                         Case{"EmulatorOnAnAbstractName", FISCAL_EMULATOR, true},
                                         Case{"WindowOnAPath", FISCAL_PRINTER, false}),
                         named_rows::ByName());

// A NOTIFY_SOCKET that names no socket is said, and the printer serves.
TEST(ReadySignal, ABadNotifySocketIsSaidAndServed)
{
    TempDir dir;
    setenv("NOTIFY_SOCKET", "relative/notify", 1);
    EmulatorProcess p({"--control", dir / "control"});
    unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(p.wait_for_log("NOTIFY_SOCKET relative/notify is not a socket's path", kNoHang))
        << p.log();
    FarEnd far(p.device());
    EXPECT_TRUE(far.exchange(frame("14")).answer) << p.log();
    ControlClient client(dir / "control");
    client.returned("query-status");
}

} // namespace
} // namespace emulator_test::ready
