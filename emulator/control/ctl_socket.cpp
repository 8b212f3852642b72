/*
 * Checks a control socket's path before the tool connects to it, and turns each reason for
 * refusing into a message on standard error. untrusted maps the PathDoubt from doubt_of to text,
 * and reach_printer connects only when that text is empty.
 */
#include "ctl_socket.h"

#include "dial.h"
#include "folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emulator::control {
namespace {

// Why the socket at path is not trusted, or cannot be; empty when it is.
std::string untrusted(const std::string &path)
{
    const PathDoubt d = doubt_of(path);
    const std::string &where = d.where;
    // Each kind returns its own message, except own_folder, which breaks out to the message after
    // the switch.
    switch (d.kind) {
    case PathDoubt::Kind::none:
        return {};
    case PathDoubt::Kind::unreachable:
        return "cannot follow the path at " + where + ": " + std::strerror(d.error);
    case PathDoubt::Kind::owner:
        return "not trusted: " + where + " belongs to user " + std::to_string(d.owner) +
               ", who could put another socket in its place";
    case PathDoubt::Kind::writable:
        return "not trusted: others may write to the folder " + where +
               " and it is not sticky: they could put another socket in its place";
    case PathDoubt::Kind::own_folder:
        break;
    }
    return "not trusted: the socket's folder " + where +
           " is not a folder of this user that only this user may write to";
}

} // namespace

int reach_printer(const std::string &path, std::chrono::steady_clock::time_point deadline)
{
    // The path is judged before dial, so nothing is sent to a socket whose path another user could
    // change.
    if (const std::string why = untrusted(path); !why.empty()) {
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n", path.c_str(), why.c_str());
        return -1;
    }
    const int fd = dial(path, deadline);
    if (fd >= 0)
        return fd;
    // EAGAIN (a full listen queue) gets its own message, which says nothing was sent.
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
