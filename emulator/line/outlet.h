// A bounded queue in front of a descriptor whose reader may stop reading:
// what the descriptor takes goes out at once, the rest waits for poll() to
// find it writable, and what would pass the limit is refused whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace emulator {

class Outlet {
public:
    // Never waits on fd: a pipe or a terminal is written through a
    // descriptor of its own opened non-blocking (fd's own flags, shared with
    // the shell and whoever else holds it, stay as they are), a socket with
    // MSG_DONTWAIT, a file as it is, since a disk holds no writer up for long.
    Outlet(int fd, std::size_t limit);
    ~Outlet();
    Outlet(const Outlet &) = delete;
    Outlet &operator=(const Outlet &) = delete;

    // Queues bytes whole and writes what the descriptor takes now; false,
    // keeping nothing of them, when they would leave less than keep_free
    // under the limit or the reader is gone.
    bool put(std::string_view bytes, std::size_t keep_free = 0);
    // Writes what the descriptor takes now.
    void flush();
    // The descriptor to poll for POLLOUT while bytes wait; -1 when none do.
    int waiting_fd() const;
    std::size_t queued() const { return m_queue.size() - m_sent; }
    // The reader went away or the descriptor failed: nothing goes out again.
    bool closed() const { return m_closed; }

private:
    int m_fd;
    bool m_own = false;
    bool m_socket = false;
    int m_shared_flags = -1; // to restore, when fd itself had to be made non-blocking
    bool m_closed = false;
    std::size_t m_limit;
    std::string m_queue;
    std::size_t m_sent = 0; // the front of m_queue already written
};

} // namespace emulator
