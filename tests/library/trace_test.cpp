// Where RD64KV32_TRACE may point: a regular file or a terminal is written to;
// anything else is refused at once with a reason, and no call waits on it.
#include "child.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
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

std::string refusal(const std::string &shown)
{
    return "rd64kv32: cannot write the trace to " + shown + ": not a regular file or a terminal\n";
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

} // namespace
