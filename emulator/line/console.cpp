#include "console.h"

#include "messages.h"
#include "outlet.h"
#include "server.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace emulator::console {
namespace {

// Enough for many printouts while a slow reader catches up, and far more
// than any single one.
constexpr std::size_t kPaperLimit = 256 * 1024;
constexpr std::size_t kLogLimit = 64 * 1024;
constexpr std::chrono::milliseconds kFinishWait{1000};

struct Queues {
    // One queue for both when they are one file (2>&1), so that a log line
    // never lands inside a printout; the paper then leaves the log its room.
    std::shared_ptr<Outlet> paper;
    std::shared_ptr<Outlet> log;
    std::size_t paper_keeps_free = 0;
    std::size_t paper_dropped = 0; // bytes, since the paper last went out whole
    std::size_t log_dropped = 0;   // lines
};

// One standard output and one standard error a process.
Queues &queues()
{
    static Queues q;
    return q;
}

// Once all paper that waited has gone out, says how much was lost before.
void paper_read_again()
{
    Queues &q = queues();
    if (q.paper_dropped == 0 || q.paper->queued() > 0 || q.paper->closed())
        return;
    say(format(tr("standard output is read again; %zu bytes of paper were dropped"),
               q.paper_dropped));
    q.paper_dropped = 0;
}

void log_dropped_lines()
{
    Queues &q = queues();
    if (q.log_dropped == 0)
        return;
    const std::string note =
        "fiscal-emulator: " +
        format(tr("%zu lines of the log were dropped: standard error was not read"),
               q.log_dropped) +
        "\n";
    if (q.log->put(note))
        q.log_dropped = 0;
}

} // namespace

void start()
{
    Queues &q = queues();
    struct stat out {
    }, err{};
    const bool one_file = fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
                          out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    q.paper = std::make_shared<Outlet>(STDOUT_FILENO, kPaperLimit + (one_file ? kLogLimit : 0));
    q.log = one_file ? q.paper : std::make_shared<Outlet>(STDERR_FILENO, kLogLimit);
    q.paper_keeps_free = one_file ? kLogLimit : 0;
}

void paper(std::string_view utf8)
{
    Queues &q = queues();
    if (!q.paper) {
        write_all(STDOUT_FILENO, utf8);
        return;
    }
    paper_read_again();
    if (q.paper_dropped == 0 && q.paper->put(utf8, q.paper_keeps_free))
        return;
    if (q.paper_dropped == 0)
        say(tr("standard output is not read: paper is dropped until it is"));
    q.paper_dropped += utf8.size();
}

void log(std::string_view line)
{
    Queues &q = queues();
    if (!q.log) {
        write_all(STDERR_FILENO, line);
        return;
    }
    log_dropped_lines();
    if (q.log_dropped > 0 || !q.log->put(line))
        ++q.log_dropped;
}

void watch(pollfd &paper, pollfd &log)
{
    const Queues &q = queues();
    paper = {q.paper ? q.paper->waiting_fd() : -1, POLLOUT, 0};
    log = {q.log && q.log != q.paper ? q.log->waiting_fd() : -1, POLLOUT, 0};
}

void flush()
{
    Queues &q = queues();
    if (!q.paper)
        return;
    q.paper->flush();
    paper_read_again();
    q.log->flush();
    log_dropped_lines();
}

void finish()
{
    const auto deadline = std::chrono::steady_clock::now() + kFinishWait;
    for (;;) {
        flush();
        pollfd fds[2];
        watch(fds[0], fds[1]);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if ((fds[0].fd < 0 && fds[1].fd < 0) || left.count() <= 0)
            return;
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return;
    }
}

} // namespace emulator::console
