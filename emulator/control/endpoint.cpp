#include "endpoint.h"

#include "dial.h"
#include "folders.h"
#include "messages.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator::control {
namespace {

// A printer still taking the probe's connection after this long is taken as
// listening (Linux answers at once; the bound is for what does not).
constexpr std::chrono::seconds kProbeWait{1};

std::string name_of(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

std::string folder_of(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why another user could swap the socket under path; empty when none could.
std::string doubted(const std::string &path)
{
    const PathDoubt d = doubt_of(path);
    const std::string where = printable(d.where);
    const auto owner = static_cast<unsigned>(d.owner);
    switch (d.kind) {
    case PathDoubt::Kind::none:
        return {};
    case PathDoubt::Kind::unreachable:
        return format(tr("cannot follow the control socket's path at %s"), where.c_str()) + ": " +
               std::strerror(d.error);
    case PathDoubt::Kind::owner:
        return format(tr("%s on the control socket's path belongs to user %u, who could put "
                         "another socket in its place"),
                      where.c_str(), owner);
    case PathDoubt::Kind::writable:
        return format(tr("others may write to the folder %s on the control socket's path and "
                         "it is not sticky: they could put another socket in its place"),
                      where.c_str());
    case PathDoubt::Kind::own_folder:
        break;
    }
    return format(tr("the control socket's folder %s is not a folder of this user that "
                     "only this user may write to"),
                  where.c_str());
}

// Why a socket there may not be replaced; empty when nobody listens on it.
std::string listened(const std::string &path)
{
    const std::string shown = printable(path);
    const int probe = dial(path, std::chrono::steady_clock::now() + kProbeWait);
    if (probe >= 0) {
        close(probe);
        return format(tr("another printer listens on the control socket %s"), shown.c_str());
    }
    if (errno == EAGAIN || errno == ETIMEDOUT)
        return format(tr("another printer listens on the control socket %s but is busy or "
                         "stopped (its queue is full); it is left alone"),
                      shown.c_str());
    if (errno != ECONNREFUSED && errno != ENOENT)
        return failed(tr("cannot tell whether a printer listens on the control socket %s"), path);
    return {};
}

// The socket's folder, held open, once path is found free for a socket of
// this user's; -1, and why, when not. A stale socket there is left for the
// caller to remove, and said in stale.
int free_folder(const std::string &path, bool &stale, std::string &why)
{
    const std::string shown = printable(path);
    sockaddr_un to;
    if (!address_of(path, to)) {
        why = format(tr("the control socket's name %s is empty or longer than %zu bytes"),
                     shown.c_str(), sizeof to.sun_path - 1);
        return -1;
    }
    // Another user must not be able to swap the socket under a test.
    why = doubted(path);
    if (!why.empty())
        return -1;
    const int folder = ::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        why = failed(tr("cannot listen on the control socket %s"), path);
        return -1;
    }
    struct stat there {};
    if (fstatat(folder, name_of(path).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(there.st_mode))
            why = format(tr("%s is there and is not a socket; it is left as it is"), shown.c_str());
        else
            why = listened(path);
        if (!why.empty()) {
            close(folder);
            return -1;
        }
        stale = true;
    }
    return folder;
}

} // namespace

bool Endpoint::free(const std::string &path, std::string &why)
{
    bool stale = false;
    const int folder = free_folder(path, stale, why);
    if (folder < 0)
        return false;
    close(folder);
    return true;
}

std::unique_ptr<Endpoint> Endpoint::open(const std::string &path, std::string &why)
{
    bool stale = false;
    const int folder = free_folder(path, stale, why);
    if (folder < 0)
        return nullptr;
    const std::string name = name_of(path);
    if (stale)
        unlinkat(folder, name.c_str(), 0);
    sockaddr_un to;
    address_of(path, to);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Made 0600 from the start: no moment when another user may connect.
    const mode_t mask = umask(0177);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    umask(mask);
    struct stat made {};
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0 ||
        fstatat(folder, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
        why = failed(tr("cannot listen on the control socket %s"), path);
        if (bound)
            unlinkat(folder, name.c_str(), 0);
        if (fd >= 0)
            close(fd);
        close(folder);
        return nullptr;
    }
    return std::unique_ptr<Endpoint>(
        new Endpoint(fd, path, folder, name, made.st_dev, made.st_ino));
}

Endpoint::~Endpoint()
{
    struct stat there {};
    if (fstatat(m_folder, m_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == m_dev && there.st_ino == m_ino)
        unlinkat(m_folder, m_name.c_str(), 0);
    close(m_folder);
    close(m_fd);
}

} // namespace emulator::control
