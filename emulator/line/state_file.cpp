// Reading, locking and writing the state file.
#include "state_file.h"

#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator {
namespace {

// No state comes near it; anything larger is not one.
constexpr off_t kLargest = off_t{256} << 20;

std::string folder_of(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_whole(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_whole(int fd, std::string &into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

std::unique_ptr<StateFile> StateFile::open(const std::string &path, bool fresh, std::string &why)
{
    std::unique_ptr<StateFile> file(new StateFile);
    file->m_path = path;
    if (!file->lock(why))
        return nullptr;
    file->m_folder_fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->m_folder_fd < 0) {
        why = failed(tr("cannot open the folder of the state file %s"), path);
        return nullptr;
    }
    if (fresh && !file->move_aside(why))
        return nullptr;
    if (!file->read(why))
        return nullptr;
    return file;
}

StateFile::~StateFile()
{
    if (m_folder_fd >= 0)
        close(m_folder_fd);
    // Closing releases the lock; the lock file stays, as removing it could
    // let two emulators lock two different files of one name.
    if (m_lock_fd >= 0)
        close(m_lock_fd);
}

// The lock file holds the holder's process number, for the one refused.
bool StateFile::lock(std::string &why)
{
    const std::string lock_path = m_path + ".lock";
    m_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_lock_fd < 0) {
        why = failed(tr("cannot open the lock file %s"), lock_path);
        return false;
    }
    if (flock(m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            why = failed(tr("cannot lock %s"), lock_path);
            return false;
        }
        std::string holder;
        read_whole(m_lock_fd, holder);
        holder = holder.substr(0, holder.find_first_not_of("0123456789"));
        why = holder.empty() ? format(tr("the state file %s is in use by another fiscal-emulator"),
                                      printable(m_path).c_str())
                             : format(tr("the state file %s is in use by another fiscal-emulator "
                                         "(process %s)"),
                                      printable(m_path).c_str(), holder.c_str());
        return false;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(m_lock_fd, 0) != 0 || pwrite(m_lock_fd, pid.data(), pid.size(), 0) < 0) {
        why = failed(tr("cannot write to the lock file %s"), lock_path);
        return false;
    }
    return true;
}

// Renames the file there to path.YYYYMMDD-HHMMSS (then -2, -3...), never over another.
bool StateFile::move_aside(std::string &why)
{
    struct stat st {};
    if (lstat(m_path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        why = failed(tr("cannot look at the state file %s"), m_path);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 1; n < 1000; ++n) {
        std::string aside = m_path + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            fsync(m_folder_fd);
            m_moved_to = std::move(aside);
            return true;
        }
        if (errno != EEXIST) {
            why = failed(tr("cannot move the state file %s aside"), m_path);
            return false;
        }
    }
    why = format(tr("cannot move the state file %s aside: too many old states of this second"),
                 printable(m_path).c_str());
    return false;
}

bool StateFile::read(std::string &why)
{
    // Non-blocking: a FIFO there must not stall the start.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        why = failed(tr("cannot read the state file %s"), m_path);
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode))
        why = format(tr("the state file %s is a folder"), printable(m_path).c_str());
    else if (ok && !S_ISREG(st.st_mode))
        why = format(tr("the state file %s is not a regular file"), printable(m_path).c_str());
    else if (ok && st.st_size > kLargest)
        why = format(tr("the state file %s is too large to be a printer's state"),
                     printable(m_path).c_str());
    else if (!ok || !read_whole(fd, text))
        why = failed(tr("cannot read the state file %s"), m_path);
    else
        m_text = std::move(text);
    close(fd);
    return m_text.has_value();
}

bool StateFile::write(std::string_view text, std::string &why)
{
    const std::string temporary = m_path + ".new";
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        why = failed(tr("cannot write the state file %s"), temporary);
        return false;
    }
    // On disk before the name points at it, and the name on disk before
    // the answer goes out.
    if (!write_whole(fd, text) || fsync(fd) != 0) {
        why = failed(tr("cannot write the state file %s"), temporary);
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        why = failed(tr("cannot write the state file %s"), temporary);
        return false;
    }
    if (rename(temporary.c_str(), m_path.c_str()) != 0 || fsync(m_folder_fd) != 0) {
        why = failed(tr("cannot write the state file %s"), m_path);
        return false;
    }
    return true;
}

} // namespace emulator
