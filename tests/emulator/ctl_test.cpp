// fiscal-printer-ctl against the real fiscal-emulator: what it prints, where,
// and its exit status, for a shell script to rely on.
#include "control_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

namespace emulator_test {
namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

Ran run_ctl(const TempDir &dir, const std::vector<std::string> &args)
{
    const std::string out = dir / "out", err = dir / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(FISCAL_PRINTER_CTL)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), bytes_of(out),
            bytes_of(err)};
}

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
    TempDir dir;
    const std::string socket = dir / "control";
    EmulatorProcess printer({"--control", socket});
    ASSERT_FALSE(printer.device().empty()) << printer.log();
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
        {"NoPrinter", {dir / "nobody", "status"}, 1, "", "No such file or directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.args;
        for (auto &a : args)
            a = a == "SOCKET" ? socket : a;
        const Ran ran = run_ctl(dir, args);
        EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
        EXPECT_NE(ran.out.find(row.out), std::string::npos) << ran.out;
        EXPECT_NE(ran.err.find(row.err), std::string::npos) << ran.err;
        if (row.status == 0) {
            EXPECT_EQ(ran.err, "");
        }
    }
}

} // namespace
} // namespace emulator_test
