// Where RD64KV32_TRACE may point: a regular file of the caller's own or a
// terminal is written to; anything else is refused at once with a reason,
// and no call waits on it. A trace that runs out of room says so.
#include "child.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using library_test::in_child;

// Two calls with the trace set: the complaint, if any, comes once.
library_test::ChildEnd trace_two_calls_to(const std::string &target)
{
    return in_child(
        [&] {
            setenv("RD64KV32_TRACE", target.c_str(), 1);
            return Retorna_ASCII(1) == 1 && Retorna_ASCII(0) == 0 ? 0 : 1;
        },
        5s);
}

std::string refusal(const std::string &shown,
                    const std::string &why = "not a regular file or a terminal")
{
    return "rd64kv32: cannot write the trace to " + shown + ": " + why + "\n";
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Trace : public testing::Test {
protected:
    Trace() : m_dir(fs::path(testing::TempDir()) / ("rd64kv32_trace_" + std::to_string(getpid())))
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~Trace() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

TEST_F(Trace, WhatNeitherAFileNorATerminalIsRefusedAtOnce)
{
    // Its name shown escaped, as every name from outside.
    const std::string fifo = m_dir / "trace\x1B[2J.fifo";
    const std::string fifo_shown = (m_dir / "trace\\x1B[2J.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string read_fifo = m_dir / "read.fifo";
    ASSERT_EQ(mkfifo(read_fifo.c_str(), 0600), 0);
    const int reader = open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const struct {
        const char *name;
        std::string target, shown;
    } cases[] = {
        // Opening one for writing with no reader waits for a reader forever.
        {"FifoWithoutAReader", fifo, fifo_shown},
        {"FifoWithAReader", read_fifo, read_fifo},
        {"Folder", m_dir, m_dir},
        {"DeviceNotATerminal", "/dev/null", "/dev/null"},
    };
    for (const auto &c : cases) {
        const auto end = trace_two_calls_to(c.target);
        EXPECT_EQ(end.status, 0) << c.name << " (-1: still waiting after 5 s)";
        EXPECT_EQ(end.err, refusal(c.shown)) << c.name;
    }
    char buffer[64];
    EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "the FIFO was written to";
    close(reader);
}

TEST_F(Trace, ATerminalIsWrittenTo)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const auto end = trace_two_calls_to(ptsname(master));
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, "");
    std::string shown;
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 1000) > 0;) {
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(n));
        if (shown.find("Retorna_ASCII(0) = 0") != std::string::npos)
            break;
    }
    close(master);
    EXPECT_NE(shown.find("Retorna_ASCII(1) = 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Retorna_ASCII(0) = 0"), std::string::npos) << shown;
}

// Opening a device can act on it: one that is not a terminal is refused
// from what its name shows, never opened. A node of the test's own is
// watched, so no other program's opening of /dev/null is seen.
TEST_F(Trace, ADeviceNotATerminalIsNeverOpened)
{
    const std::string node = m_dir / "null";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
    const auto end = trace_two_calls_to(node);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, refusal(node));
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(read(watch, event, sizeof event), 0) << "the device was opened";
    close(watch);
}

// The trace holds what the printer sent, a customer's CPF among it: a file
// another user made or may write, or a symbolic link someone put at its
// name, is refused and left as it was.
TEST_F(Trace, AFileAnotherUserCouldReachIsRefused)
{
    const std::string mine = m_dir / "mine.log";
    const struct {
        const char *name;
        void (*make)(const std::string &at, const std::string &mine);
        std::string why;
    } cases[] = {
        {"SymbolicLink",
         [](const std::string &at, const std::string &mine) { fs::create_symlink(mine, at); },
         "a symbolic link; name the file itself, or - for standard error"},
        {"DanglingSymbolicLink",
         [](const std::string &at, const std::string &mine) {
             fs::create_symlink(mine + ".new", at);
         },
         "a symbolic link; name the file itself, or - for standard error"},
        {"OthersMayWrite",
         [](const std::string &at, const std::string &) {
             std::ofstream(at) << "kept\n";
             chmod(at.c_str(), 0666);
         },
         "other users may write to it (mode 666); chmod go-w it or name another file"},
        {"GroupMayWrite",
         [](const std::string &at, const std::string &) {
             std::ofstream(at) << "kept\n";
             chmod(at.c_str(), 0620);
         },
         "other users may write to it (mode 620); chmod go-w it or name another file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(mine) << "kept\n";
        chmod(mine.c_str(), 0600);
        const std::string at = m_dir / c.name;
        c.make(at, mine);
        const auto end = trace_two_calls_to(at);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.err, refusal(at, c.why));
        EXPECT_EQ(read_file(mine), "kept\n");
        if (!fs::is_symlink(at)) {
            EXPECT_EQ(read_file(at), "kept\n");
        }
        EXPECT_FALSE(fs::exists(mine + ".new"));
        fs::remove(at);
    }
}

TEST_F(Trace, AFileAnotherUserOwnsIsRefused)
{
    const std::string theirs = m_dir / "theirs.log";
    std::ofstream(theirs) << "kept\n";
    chmod(theirs.c_str(), 0644);
    if (geteuid() != 0 || chown(theirs.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    const auto end = trace_two_calls_to(theirs);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err,
              refusal(theirs, "the file belongs to another user (65534); name a file of your own"));
    EXPECT_EQ(read_file(theirs), "kept\n");
}

// A full disk, as the file size limit makes it for one process: the line
// that did not fit is torn, one line on standard error says lines are being
// lost, and the trace says how many when there is room again.
TEST_F(Trace, LinesLostForWantOfRoomAreToldOnce)
{
    const std::string log = m_dir / "trace.log";
    const auto end = in_child(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            setenv("RD64KV32_TRACE", log.c_str(), 1);
            Retorna_ASCII(1);
            struct stat st {};
            rlimit limit{};
            if (stat(log.c_str(), &st) != 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            const rlim_t room = limit.rlim_cur;
            limit.rlim_cur = static_cast<rlim_t>(st.st_size) + 10;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 3;
            Retorna_ASCII(0);
            Retorna_ASCII(1);
            Retorna_ASCII(0);
            limit.rlim_cur = room;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 4;
            Retorna_ASCII(7);
            return 0;
        },
        5s);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, "rd64kv32: the trace to " + log +
                           " lost a line: File too large; lines are lost until there is room "
                           "again\n");
    std::istringstream lines(read_file(log));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line.size() > 27 ? line.substr(27) : "torn: " + line);
    ASSERT_EQ(seen.size(), 4u) << read_file(log);
    EXPECT_EQ(seen[0], "Retorna_ASCII(1) = 1");
    EXPECT_EQ(seen[1].size(), std::string("torn: ").size() + 10) << "the 10 bytes that fitted";
    EXPECT_EQ(seen[2], "3 trace lines were lost here: File too large");
    EXPECT_EQ(seen[3], "Retorna_ASCII(7) = 0");
}

} // namespace
