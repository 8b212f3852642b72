// Reading, locking and writing the state file and its journal.
#include "state_file.h"

#include "local_time.h"
#include "messages.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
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
// The journal may grow to the snapshot's size, and to this much at least,
// before a new snapshot: each byte of history is written a bounded number
// of times, so a command's cost does not grow with it.
constexpr off_t kJournalFloor = 64 << 10;
// Zeros written ahead of the records, so that a record's flush does not
// change the file's length.
constexpr std::size_t kRoom = 16 << 10;
constexpr std::string_view kSnapshotEnd = "\nchecksum = ";
constexpr std::string_view kRun = "run = ";
// Never follows a link, never waits on a FIFO or device, never leaks.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string folder_of(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_whole(int fd, std::string_view bytes, off_t at)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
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

std::string crc_text(std::string_view bytes)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", wire::crc32(bytes));
    return hex;
}

// A plain file of this one name: anything else, or a name that another
// file shares, is not written to.
const char *not_own_file(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return tr("is a folder");
    if (!S_ISREG(st.st_mode))
        return tr("is not a regular file");
    if (st.st_nlink != 1)
        return tr("has other names (hard links), so it may be another file");
    return nullptr;
}

} // namespace

std::string command_record(std::time_t at, std::string_view frame, std::uint32_t number)
{
    std::string out = std::string(kRun) + std::to_string(at) + " ";
    out.reserve(out.size() + frame.size() * 2 + 11);
    for (const char c : frame) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        out += pair;
    }
    return out + " " + std::to_string(number);
}

std::optional<CommandRecord> command_in(std::string_view record)
{
    if (!record.starts_with(kRun))
        return std::nullopt;
    record.remove_prefix(kRun.size());
    const auto space = record.find(' ');
    long long at = 0;
    if (space == std::string_view::npos ||
        std::from_chars(record.data(), record.data() + space, at).ptr != record.data() + space ||
        at < 0)
        return std::nullopt;
    std::string_view hex = record.substr(space + 1);
    CommandRecord out{static_cast<std::time_t>(at), {}, std::nullopt};
    // The request's number, after the frame; records from before have none.
    if (const auto last = hex.find(' '); last != std::string_view::npos) {
        const std::string_view digits = hex.substr(last + 1);
        std::uint32_t number = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        out.number = number;
        hex = hex.substr(0, last);
    }
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned byte = 0;
        if (std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16).ptr != hex.data() + i + 2)
            return std::nullopt;
        out.frame.push_back(static_cast<char>(byte));
    }
    return out;
}

std::unique_ptr<StateFile> StateFile::open(const std::string &path, bool fresh, std::string &why)
{
    std::unique_ptr<StateFile> file(new StateFile);
    file->m_path = path;
    if (!file->lock(why))
        return nullptr;
    const std::string folder = folder_of(path);
    file->m_folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
    struct stat st {};
    if (file->m_folder_fd < 0 || fstat(file->m_folder_fd, &st) != 0) {
        why = failed(tr("cannot open the folder of the state file %s"), path);
        return nullptr;
    }
    file->m_folder_dev = st.st_dev;
    file->m_folder_ino = st.st_ino;
    if (fresh && !file->move_aside(why))
        return nullptr;
    if (!file->read(why))
        return nullptr;
    return file;
}

StateFile::~StateFile()
{
    for (const int fd : {m_fd, m_folder_fd, m_lock_fd}) {
        // Closing releases the locks; the lock file stays, as removing it
        // could let two emulators lock two different files of one name.
        if (fd >= 0)
            close(fd);
    }
}

// The lock file keeps two starts apart while there is no state file yet,
// and holds the holder's process number, for the one refused.
bool StateFile::lock(std::string &why)
{
    const std::string lock_path = m_path + ".lock";
    m_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0644);
    struct stat st {};
    if (m_lock_fd < 0 || fstat(m_lock_fd, &st) != 0) {
        why = failed(tr("cannot open the lock file %s"), lock_path);
        return false;
    }
    if (const char *wrong = not_own_file(st)) {
        why = format(tr("the lock file %s %s; it is left as it is"), printable(lock_path).c_str(),
                     wrong);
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
    const std::string stamp = local_time(std::time(nullptr), "%Y%m%d-%H%M%S");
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
    const std::string shown = printable(m_path);
    m_fd = ::open(m_path.c_str(), O_RDWR | kOpenFlags);
    if (m_fd < 0) {
        if (errno == ENOENT)
            return true;
        if (errno == EISDIR)
            why = format(tr("the state file %s is a folder"), shown.c_str());
        else if (errno == ELOOP)
            why = format(tr("the state file %s is a symbolic link"), shown.c_str());
        else
            why = failed(tr("cannot read the state file %s"), m_path);
        return false;
    }
    struct stat st {};
    std::string text;
    if (fstat(m_fd, &st) != 0) {
        why = failed(tr("cannot read the state file %s"), m_path);
        return false;
    }
    if (const char *wrong = not_own_file(st)) {
        why = format(tr("the state file %s %s"), shown.c_str(), wrong);
        return false;
    }
    if (st.st_size > kLargest) {
        why = format(tr("the state file %s is too large to be a printer's state"), shown.c_str());
        return false;
    }
    // Held on the file itself: a lock file removed while this emulator runs
    // lets no second one serve the same state.
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK
                  ? format(tr("the state file %s is in use by another fiscal-emulator"),
                           shown.c_str())
                  : failed(tr("cannot lock %s"), m_path);
        return false;
    }
    if (!read_whole(m_fd, text)) {
        why = failed(tr("cannot read the state file %s"), m_path);
        return false;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_end = st.st_size;
    return split(std::move(text), why);
}

// The snapshot ends with its checksum line; each line after it is a record
// "payload crc". Only the last may be cut short: it was never flushed, so
// never acknowledged. A bad record with any line after it is damage.
bool StateFile::split(std::string text, std::string &why)
{
    // The room made ahead for records is zeros.
    text.resize(text.find_last_not_of('\0') + 1);
    m_size = m_snapshot_size = static_cast<off_t>(text.size());
    const auto mark = text.find(kSnapshotEnd);
    const auto end =
        mark == std::string::npos ? std::string::npos : text.find('\n', mark + kSnapshotEnd.size());
    if (end == std::string::npos) {
        m_snapshot = std::move(text);
        return true;
    }
    int line = static_cast<int>(std::count(text.begin(), text.begin() + end + 1, '\n'));
    std::size_t at = end + 1;
    m_snapshot_size = m_size = static_cast<off_t>(at);
    while (at < text.size()) {
        ++line;
        if (m_torn_line != 0) {
            why = format(tr("the state file %s, line %d: a damaged record before others"),
                         printable(m_path).c_str(), m_torn_line);
            return false;
        }
        const auto stop = text.find('\n', at);
        const std::string_view record = std::string_view(text).substr(
            at, stop == std::string::npos ? std::string::npos : stop - at);
        const auto space = record.rfind(' ');
        if (stop != std::string::npos && space != std::string_view::npos &&
            record.substr(space + 1) == crc_text(record.substr(0, space))) {
            m_records.push_back({line, std::string(record.substr(0, space))});
            at = stop + 1;
            m_size = static_cast<off_t>(at);
        } else {
            m_torn_line = line;
            at = stop == std::string::npos ? text.size() : stop + 1;
        }
    }
    text.resize(end + 1);
    m_snapshot = std::move(text);
    return true;
}

bool StateFile::wants_snapshot() const
{
    return m_size - m_snapshot_size > std::max(m_snapshot_size, kJournalFloor);
}

bool StateFile::write_snapshot(std::string_view text, std::string &why)
{
    const std::string temporary = m_path + ".new";
    // Whatever has that name goes, a link's target untouched; the new file
    // is made afresh, so no FIFO, device or other file is ever written.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        why = failed(tr("cannot write the state file %s"), temporary);
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0644);
    struct stat st {};
    const std::string room(kRoom, '\0');
    // On disk before the name points at it; locked before it has the name.
    if (fd < 0 || !write_whole(fd, text, 0) ||
        !write_whole(fd, room, static_cast<off_t>(text.size())) || fdatasync(fd) != 0 ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0) {
        why = failed(tr("cannot write the state file %s"), temporary);
        if (fd >= 0)
            close(fd);
        return false;
    }
    // And the name on disk before the answer goes out.
    if (rename(temporary.c_str(), m_path.c_str()) != 0 || fsync(m_folder_fd) != 0) {
        why = failed(tr("cannot write the state file %s"), m_path);
        close(fd);
        return false;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_size = m_snapshot_size = static_cast<off_t>(text.size());
    m_end = m_size + kRoom;
    return still_ours(why);
}

bool StateFile::append(std::string_view payload, std::string &why)
{
    if (m_fd < 0) {
        why = format(tr("the state file %s has no snapshot to add to"), printable(m_path).c_str());
        return false;
    }
    std::string line(payload);
    line += ' ' + crc_text(payload) + '\n';
    // Written over zeros already on disk, the length unchanged, fdatasync
    // has no metadata to commit; when the room runs out, more is made with
    // the record. The name is on disk since the snapshot.
    const off_t after = m_size + static_cast<off_t>(line.size());
    const bool more = after > m_end;
    if (more)
        line.append(kRoom, '\0');
    if (!write_whole(m_fd, line, m_size) || fdatasync(m_fd) != 0) {
        why = failed(tr("cannot write the state file %s"), m_path);
        return false;
    }
    m_size = after;
    if (more)
        m_end = after + kRoom;
    return still_ours(why);
}

// What was flushed is reachable: the file is still at its path in the
// folder flushed, not removed, renamed or its folder made anew.
bool StateFile::still_ours(std::string &why) const
{
    struct stat file {};
    struct stat folder {};
    const bool same = stat(m_path.c_str(), &file) == 0 && file.st_dev == m_dev &&
                      file.st_ino == m_ino && stat(folder_of(m_path).c_str(), &folder) == 0 &&
                      folder.st_dev == m_folder_dev && folder.st_ino == m_folder_ino;
    if (!same)
        why = format(tr("the state file %s or its folder was removed, moved or replaced while in "
                        "use; the last command is not acknowledged"),
                     printable(m_path).c_str());
    return same;
}

} // namespace emulator
