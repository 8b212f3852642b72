// fiscal-printer-ctl against the real fiscal-emulator: what it prints, where,
// and its exit status, for a shell script to rely on.
#include "control_client.h"
#include "ctl_run.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/wait.h>

namespace emulator_test {
namespace {

// One run of fiscal-printer-ctl and what it must show. Because `find("")` returns 0, an empty
// `out` or `err` accepts any text on that stream.
struct Row {
    const char *name;
    std::vector<std::string> args; // "SOCKET" stands for the printer's socket
    int status;
    std::string out; // a part of standard output
    std::string err; // a part of standard error
};

// One printer, the rows in order: each may see what the ones before it did.
TEST(Ctl, PrintsTheReplyAndExitsByItsKind)
{
    // The temporary directory holds the control socket and the `ctl.out` and `ctl.err` files.
    // `run_ctl` truncates those files on every run.
    TempDir dir;
    const std::string socket = dir / "control";
    EmulatorProcess printer({"--control", socket});
    // An empty device name means the emulator did not start, so its log is shown and the test
    // stops.
    ASSERT_FALSE(printer.device().empty()) << printer.log();
    // The order matters. "Trigger" sets paper-low, and "ArmedForLater" arms a NAK for command 3.
    // "Status" then reads both back. "Reset" clears them, and "StatusAfterReset" shows none.
    // "NoPrinter" points at a path nothing listens on.
    const std::vector<Row> rows = {
        {"Help", {"--help"}, 0, "usage: fiscal-printer-ctl", ""},
        {"NoCommand", {"SOCKET"}, 2, "", "usage: fiscal-printer-ctl"},
        {"UnknownCommand", {"SOCKET", "ink"}, 2, "", "no command \"ink\""},
        {"AfterNotANumber", {"SOCKET", "trigger", "nak", "x"}, 2, "", "AFTER is a number"},
        {"Trigger", {"SOCKET", "trigger", "paper-low"}, 0, "", ""},
        {"ArmedForLater", {"SOCKET", "trigger", "nak", "3"}, 0, "", ""},
        {"Status", {"SOCKET", "status"}, 0, "conditions: paper-low\narmed: nak (command 3)", ""},
        {"UnknownTrigger", {"SOCKET", "trigger", "ink-out"}, 1, "", "BadArguments"},
        {"Raw", {"--json", "SOCKET", "status"}, 0, "{\"return\":{", ""},
        {"Clock", {"SOCKET", "clock", "2027-01-01T00:00:00"}, 0, "2027-01-01T00:00:0", ""},
        {"BadClock", {"SOCKET", "clock", "tomorrow"}, 1, "", "BadArguments"},
        {"WaitTimesOut", {"SOCKET", "wait", "1", "100"}, 1, "", "Timeout"},
        {"Reset", {"SOCKET", "reset"}, 0, "a new printer\n", ""},
        {"StatusAfterReset", {"SOCKET", "status"}, 0, "conditions: none\narmed: none", ""},
        {"ResetTimeOutNotANumber", {"SOCKET", "reset", "soon"}, 2, "", "MS is a number"},
        {"NoPrinter", {dir / "nobody", "status"}, 1, "", "No such file or directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows are const, so each run works on a copy where "SOCKET" becomes the real socket
        // path.
        std::vector<std::string> args = row.args;
        for (auto &a : args)
            a = a == "SOCKET" ? socket : a;
        const Ran ran = run_ctl(dir, args);
        EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
        // These checks are substring checks, as the `Row` fields say, so a row only names the part
        // a script would look for.
        EXPECT_NE(ran.out.find(row.out), std::string::npos) << ran.out;
        EXPECT_NE(ran.err.find(row.err), std::string::npos) << ran.err;
        // A success must leave standard error wholly empty, not just contain the empty expected
        // part.
        if (row.status == 0) {
            EXPECT_EQ(ran.err, "");
        }
    }
}

// A socket of the test's own in the printer's place: it takes one request
// line, answers with reply, then streams endless bytes with no LF when
// endless, and closes.
class Scripted {
public:
    // The socket is bound and listening before the thread starts, so a client started right after
    // construction finds it. `copy` stops one byte short of `sun_path`, and the zeroed address
    // keeps a terminator.
    Scripted(const std::string &path, std::string reply, bool endless = false)
        : m_reply(std::move(reply)), m_endless(endless)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        path.copy(at.sun_path, sizeof at.sun_path - 1);
        // This throws before the thread exists, so no server runs for a path that could not be
        // bound.
        if (bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(m_fd, 4) != 0)
            throw std::runtime_error("cannot listen at " + path);
        // The thread keeps `this`, which is why copying is deleted below.
        m_thread = std::thread([this] { serve(); });
    }
    // Joining blocks until `serve` returns: either after its one connection or once the 30 s
    // deadline passes with none.
    ~Scripted()
    {
        m_thread.join();
        close(m_fd);
    }
    Scripted(const Scripted &) = delete;
    Scripted &operator=(const Scripted &) = delete;

private:
    // Serves exactly one connection and then returns.
    void serve()
    {
        // Past the client's own limit: it is gone by then.
        const auto deadline = Clock::now() + 30s;
        // With no client by the deadline, nothing is accepted and the destructor's join returns.
        if (!readable(m_fd, deadline))
            return;
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        std::string in;
        char buffer[4096];
        // Reads until a newline arrives, the peer closes or fails (`n <= 0`), or the deadline
        // passes. What the request says is never checked.
        while (in.find('\n') == std::string::npos && readable(fd, deadline)) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        // `MSG_NOSIGNAL` turns a write to a client that has already gone into an error instead of
        // a SIGPIPE that would end the test. An empty reply sends nothing.
        send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        const std::string more(65536, 'x');
        // Keeps writing 64 KiB chunks until the client stops reading and closes (`send` fails) or
        // the deadline passes. This drives the client into its line limit.
        while (m_endless && Clock::now() < deadline &&
               send(fd, more.data(), more.size(), MSG_NOSIGNAL) > 0) {
        }
        close(fd);
    }

    int m_fd = -1;
    std::string m_reply;
    bool m_endless;
    std::thread m_thread;
};

// A reply sent verbatim to the client, the ctl command that asks for it, and the expected outcome.
struct ReplyRow {
    const char *name;
    std::string reply;
    std::string command;
    int status;
    std::string err; // a part of standard error
    bool endless = false;
};

// Whatever the socket answers, the client exits 0, 1 or 2 with a short
// reason, and reads a bounded line.
TEST(Ctl, AReplyItCannotReadIsAnErrorWithAShortReason)
{
    // "LineOverTheLimit" sends 200000 bytes before its LF, past the 131072 in the message.
    // "EndlessLine" starts a JSON object and never ends the line. "AClock" is the only row that
    // succeeds.
    const std::vector<ReplyRow> rows = {
        {"ReturnNotAnObject", "{\"return\":[]}\n", "status", 1, "another shape than status"},
        {"ReturnWithoutMembers", "{\"return\":{}}\n", "status", 1, "another shape"},
        {"ConditionNotABoolean",
         R"({"return":{"conditions":{"paper-out":"yes"},"armed":[],"document":null,)"
         R"("paper_left":1,"clock":"x","counters":{}}})"
         "\n",
         "status", 1, "another shape"},
        {"LogRowNotAnObject", "{\"return\":{\"rows\":[1]}}\n", "log", 1, "another shape"},
        {"ErrorNotAnObject", "{\"error\":\"x\"}\n", "status", 1, "not a reply: {\"error\":\"x\"}"},
        {"ErrorWithoutDesc", "{\"error\":{\"class\":\"X\"}}\n", "status", 1, "not a reply"},
        {"Greeting",
         R"({"QMP":{"version":{"qemu":{"micro":0}},"capabilities":[]}})"
         "\n",
         "status", 1, "not a reply"},
        {"ReturnAndError",
         R"({"return":{},"error":{"class":"X","desc":"y"}})"
         "\n",
         "wait", 1, "not a reply"},
        {"NotJson", "hello\n", "status", 1, "not a reply: hello"},
        {"EmptyLine", "\n", "status", 1, "not a reply"},
        {"ClosedWithoutAReply", "", "status", 1, "closed without a reply"},
        {"LineOverTheLimit", std::string(200000, 'x') + "\n", "status", 1, "longer than 131072"},
        {"EndlessLine", "{\"return\":", "status", 1, "longer than 131072", true},
        {"AnError",
         R"({"error":{"class":"Timeout","desc":"late"}})"
         "\n",
         "status", 1, "Timeout: late"},
        {"AClock",
         R"({"return":{"clock":"2027-01-01T00:00:00"}})"
         "\n",
         "clock", 0, ""},
    };
    for (const ReplyRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh directory, so binding `printer.sock` never meets the previous
        // row's socket file.
        TempDir dir;
        const std::string path = dir / "printer.sock";
        std::vector<std::string> args = {path, row.command};
        // `clock` and `wait` need an argument to get past the client's own argument checks.
        if (row.command == "clock")
            args.push_back("2027-01-01T00:00:00");
        if (row.command == "wait")
            args.push_back("1");
        Ran ran;
        {
            Scripted printer(path, row.reply, row.endless);
            ran = run_ctl(dir, args);
        }
        EXPECT_EQ(ran.status, row.status) << ran.err;
        EXPECT_NE(ran.err.find(row.err), std::string::npos) << ran.err;
        // Under 200 bytes even for a 200000-byte reply, so the client must not echo what it could
        // not read.
        EXPECT_LT(ran.err.size(), 200u) << "a short reason";
        // Only the success row prints, and it prints the clock line; every failure leaves standard
        // output empty.
        if (row.status == 0)
            EXPECT_EQ(ran.out, "2027-01-01T00:00:00\n");
        else
            EXPECT_EQ(ran.out, "");
    }
}

} // namespace
} // namespace emulator_test
