#include "ctl_socket.h"

#include "dial.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emulator::control {

int reach_printer(const std::string &path, std::chrono::steady_clock::time_point deadline)
{
    const int fd = dial(path, deadline);
    if (fd >= 0)
        return fd;
    if (errno == EAGAIN)
        std::fprintf(stderr,
                     "fiscal-printer-ctl: %s: the printer is busy or stopped (its queue is "
                     "full); nothing was sent\n",
                     path.c_str());
    else
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
}

} // namespace emulator::control
