// The bounded queue in front of the paper and the log, on a pipe whose
// reader reads only when the test says.
#include "outlet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using emulator::Outlet;

// A pipe cut to one page, so the outlet's writes fill it quickly. Its read end is non-blocking, so
// read_all returns once the pipe is empty.
struct Pipe {
    Pipe()
    {
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // The smallest a pipe can be: one page.
        EXPECT_EQ(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    std::string read_all()
    {
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }
    int fds[2];
};

// With a limit of 10000, a's 4096 bytes fill the page and nothing queues. b's 6000 cannot enter,
// so they queue. c would make 10001, and d asking 1 byte left free would leave 0, so both are
// refused whole. d alone reaches exactly 10000.
TEST(Outlet, QueuesWhatTheReaderHasNotTakenAndRefusesWholeWhatPassesTheLimit)
{
    Pipe pipe;
    Outlet out(pipe.fds[1], 10000);
    const std::string a(4096, 'a'), b(6000, 'b'), c(4001, 'c'), d(4000, 'd');
    EXPECT_TRUE(out.put(a)) << "the pipe takes it";
    EXPECT_EQ(out.queued(), 0u);
    EXPECT_EQ(out.waiting_fd(), -1);
    EXPECT_TRUE(out.put(b));
    EXPECT_EQ(out.queued(), b.size());
    EXPECT_GE(out.waiting_fd(), 0);
    EXPECT_FALSE(out.put(c)) << "past the limit";
    EXPECT_FALSE(out.put(d, 1)) << "leaving less free than asked";
    EXPECT_EQ(out.queued(), b.size());
    EXPECT_TRUE(out.put(d)) << "up to the limit";
    EXPECT_EQ(out.queued(), 10000u);
    EXPECT_EQ(fcntl(pipe.fds[1], F_GETFL) & O_NONBLOCK, 0)
        << "the descriptor shared with others still waits for them";

    std::string got;
    // Each turn empties the pipe and lets flush write more of the queue; the 100 turns bound the
    // loop if the queue never drains.
    for (int reads = 0; out.queued() > 0 && reads < 100; ++reads) {
        got += pipe.read_all();
        out.flush();
    }
    got += pipe.read_all();
    EXPECT_EQ(got, a + b + d);
    EXPECT_EQ(out.waiting_fd(), -1);
}

TEST(Outlet, AReaderGoneClosesItAndDropsWhatWaited)
{
    // Unless SIGPIPE is ignored, writing to a pipe with no reader would end the test process
    // before flush could see the failure.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    Outlet out(pipe.fds[1], 10000);
    EXPECT_TRUE(out.put(std::string(5000, 'a')));
    close(pipe.fds[0]);
    // Marks the end as closed so the destructor does not close that descriptor number again.
    pipe.fds[0] = -1;
    out.flush();
    EXPECT_TRUE(out.closed());
    EXPECT_EQ(out.queued(), 0u);
    EXPECT_EQ(out.waiting_fd(), -1);
    EXPECT_FALSE(out.put("more"));
}

} // namespace
