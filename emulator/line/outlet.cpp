/*
 * Implements Outlet. The constructor picks a way to write without blocking from the descriptor's
 * type. put appends to one string whose written front is tracked by m_sent, flush writes until the
 * descriptor would block or fails, and waiting_fd tells poll when flush is needed again.
 */
#include "outlet.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator {

Outlet::Outlet(int fd, std::size_t limit) : m_fd(fd), m_limit(limit)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        m_closed = true;
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        m_socket = true;
        return;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return;
    // Reopening through /proc gives a new open file description, so setting O_NONBLOCK on it
    // leaves the shared one alone.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        m_fd = own;
        m_own = true;
        return;
    }
    // No /proc, or a pipe with no reader left: fd itself, until the end.
    m_shared_flags = fcntl(fd, F_GETFL);
    if (m_shared_flags >= 0)
        fcntl(fd, F_SETFL, m_shared_flags | O_NONBLOCK);
}

Outlet::~Outlet()
{
    if (m_own)
        close(m_fd);
    else if (m_shared_flags >= 0)
        fcntl(m_fd, F_SETFL, m_shared_flags);
}

bool Outlet::put(std::string_view bytes, std::size_t keep_free)
{
    // The check runs before anything is appended, so refused bytes leave no part in the queue.
    if (m_closed || queued() + bytes.size() + keep_free > m_limit)
        return false;
    // Compacts only once the written front is at least half the string, which keeps erase costs
    // low: with 100 bytes held and 60 sent, the 60 are dropped.
    if (m_sent > 0 && m_sent >= m_queue.size() / 2) {
        m_queue.erase(0, m_sent);
        m_sent = 0;
    }
    m_queue.append(bytes);
    flush();
    return !m_closed;
}

void Outlet::flush()
{
    while (!m_closed && queued() > 0) {
        const char *from = m_queue.data() + m_sent;
        // MSG_NOSIGNAL makes a socket whose reader has gone fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = m_socket ? send(m_fd, from, queued(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : write(m_fd, from, queued());
        if (n > 0) {
            m_sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            // A zero-byte write or any other error closes the outlet for good, and the queue is
            // then discarded below.
            m_closed = true;
        }
    }
    if (m_closed || queued() == 0) {
        m_queue.clear();
        m_sent = 0;
    }
}

int Outlet::waiting_fd() const
{
    return queued() > 0 ? m_fd : -1;
}

} // namespace emulator
