/*
 * Turns paths into Unix socket addresses and connects to them within a deadline. dial builds the
 * address with address_of and opens a non-blocking socket. When connect does not finish at once,
 * it polls for writability until the deadline and takes the result from SO_ERROR.
 */
#include "dial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emulator::control {

bool address_of(const std::string &path, sockaddr_un &to)
{
    to = {};
    to.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly sizeof sun_path bytes is
    // refused.
    if (path.empty() || path.size() >= sizeof to.sun_path)
        return false;
    std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int dial(const std::string &path, std::chrono::steady_clock::time_point deadline)
{
    sockaddr_un to;
    if (!address_of(path, to)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return fd;
    // Linux answers a Unix socket's connect at once; elsewhere it may take
    // its time, and the deadline holds.
    while (errno == EINPROGRESS || errno == EINTR) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        // The time left is clamped at 0, so polling after the deadline returns at once; a negative
        // timeout would make poll wait forever.
        const int n = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (n == 0) {
            errno = ETIMEDOUT;
            break;
        }
        // A poll interrupted by a signal retries with the time left recomputed; any other poll
        // error ends the loop through the while condition.
        if (n < 0)
            continue;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            break;
        if (error == 0)
            return fd;
        errno = error;
        break;
    }
    // close may change errno, so the failure's errno is kept and restored for the caller.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

} // namespace emulator::control
