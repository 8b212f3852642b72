// The notify protocol by hand, one datagram to a named or abstract socket:
// a few lines that spare the package a library only this call would use.
#include "ready.h"

#include "messages.h"
#include "server.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace emulator {

void tell_ready()
{
    const char *where = std::getenv("NOTIFY_SOCKET");
    if (!where || !*where)
        return;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const std::string_view name = where;
    if (name.size() >= sizeof to.sun_path || (name[0] != '/' && name[0] != '@')) {
        say(format(tr("NOTIFY_SOCKET %s is not a socket's path; the service manager is not "
                      "told the printer is ready"),
                   printable(where).c_str()));
        return;
    }
    name.copy(to.sun_path, name.size());
    // An abstract name starts with a NUL byte and has no terminating one.
    if (name[0] == '@')
        to.sun_path[0] = '\0';
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                             (name[0] == '@' ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    constexpr std::string_view ready = "READY=1";
    if (fd < 0 || sendto(fd, ready.data(), ready.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr *>(&to), size) < 0)
        say(failed(tr("cannot tell the service manager at %s that the printer is ready"), where));
    if (fd >= 0)
        close(fd);
}

} // namespace emulator
