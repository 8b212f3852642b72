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

// A record's line without its end: the payload, a blank, its CRC.
bool whole(std::string_view record)
{
    const auto space = record.rfind(' ');
    return space != std::string_view::npos &&
           record.substr(space + 1) == crc_text(record.substr(0, space));
}

// What a write cut short leaves of a record: the start of one, printable
// (each begins with its lowercase key), and not a whole one with a byte in
// place of its line end, which only damage makes.
bool cut_short(std::string_view tail)
{
    return !tail.empty() && tail[0] >= 'a' && tail[0] <= 'z' &&
           std::ranges::all_of(tail, [](char c) { return c >= ' ' && c <= '~'; }) &&
           !whole(tail.substr(0, tail.size() - 1));
}

// Whether a test fails this write; errno then says how, as the system's would.
bool injected(StateFile::Write write)
{
    const int error = StateFile::fault_for_test ? StateFile::fault_for_test(write) : 0;
    errno = error;
    return error != 0;
}

// The file holds the buyers' CPF: no one else reads it, whatever the umask.
constexpr mode_t kPrivate = 0600;

// Makes fd's file 0600; true when others could read or write it before.
bool now_private(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && fchmod(fd, kPrivate) == 0;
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
    m_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | kOpenFlags, kPrivate);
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
    if (injected(Write::Aside)) {
        why = failed(tr("cannot move the state file %s aside"), m_path);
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
    struct stat left {};
    m_unfinished_snapshot = lstat((m_path + ".new").c_str(), &left) == 0 && S_ISREG(left.st_mode);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_end = st.st_size;
    return split(std::move(text), why);
}

// The snapshot ends with its checksum line; each line after it is a record
// "payload crc". A write a stop cut short leaves the last line without its
// end, running into the zeros made ahead or the file's end: never flushed
// whole, so never acknowledged, and not taken. Any other line whose checksum
// fails is damage, and the file is refused as it is.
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
        const auto stop = text.find('\n', at);
        const std::string_view record = std::string_view(text).substr(
            at, stop == std::string::npos ? std::string::npos : stop - at);
        if (stop == std::string::npos && cut_short(record)) {
            m_torn_line = line;
            break;
        }
        if (stop == std::string::npos || !whole(record)) {
            why = format(tr("the state file %s, line %d: a damaged record (its checksum does not "
                            "match); it is left as it is"),
                         printable(m_path).c_str(), line);
            return false;
        }
        m_records.push_back({line, std::string(record.substr(0, record.rfind(' ')))});
        at = stop + 1;
        m_size = static_cast<off_t>(at);
    }
    text.resize(end + 1);
    m_snapshot = std::move(text);
    return true;
}

bool StateFile::make_private()
{
    const bool lock = now_private(m_lock_fd);
    return (m_fd >= 0 && now_private(m_fd)) || lock;
}

bool StateFile::wants_snapshot() const
{
    return m_size - m_snapshot_size > std::max(m_snapshot_size, kJournalFloor);
}

// A new file made afresh at FILE.new, whatever had that name going first (a
// link's target untouched), so no FIFO, device or other file is ever
// written: text and the room after it, on disk and locked before the file
// has its name. Its descriptor, or -1, and why, with nothing left of it.
int StateFile::write_new(std::string_view text, struct stat &st, std::string &why)
{
    const std::string temporary = m_path + ".new";
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        why = failed(tr("cannot write the state file %s"), temporary);
        return -1;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, kPrivate);
    const std::string room(kRoom, '\0');
    if (fd < 0 || injected(Write::Snapshot) || !write_whole(fd, text, 0) ||
        !write_whole(fd, room, static_cast<off_t>(text.size())) || injected(Write::SnapshotSync) ||
        fdatasync(fd) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0) {
        why = failed(tr("cannot write the state file %s"), temporary);
        if (fd >= 0) {
            close(fd);
            ::unlink(temporary.c_str());
        }
        return -1;
    }
    return fd;
}

// The file's descriptor is fd from now on, holding text and the room after it.
void StateFile::now_in(int fd, const struct stat &st, std::string_view text)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_size = m_snapshot_size = static_cast<off_t>(text.size());
    m_end = m_size + kRoom;
}

bool StateFile::write_snapshot(std::string_view text, std::string &why)
{
    if (m_broken) {
        why = format(tr("the state file %s could not be written before; nothing more is kept"),
                     printable(m_path).c_str());
        return false;
    }
    // Nothing more is written once a write fails: what is on disk may not
    // be what was acknowledged.
    m_broken = true;
    const std::string temporary = m_path + ".new";
    struct stat st {};
    const int fd = write_new(text, st, why);
    if (fd < 0)
        return false;
    if (injected(Write::Rename) || rename(temporary.c_str(), m_path.c_str()) != 0) {
        why = failed(tr("cannot write the state file %s"), m_path);
        close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // The name points at the new file now, on disk or not yet.
    now_in(fd, st, text);
    // And the name on disk before the answer goes out.
    if (injected(Write::FolderSync) || fsync(m_folder_fd) != 0) {
        why = failed(tr("cannot write the state file %s"), m_path);
        return false;
    }
    m_broken = false;
    return still_ours(why);
}

// The new file is whole on disk before the old one leaves the path, and the
// old one is at its path or set aside at every step, never removed: a stop
// partway leaves either printer, or no file, which starts a new one.
bool StateFile::start_anew(std::string_view text, std::string &moved_to, std::string &why)
{
    if (m_broken) {
        why = format(tr("the state file %s could not be written before; nothing more is kept"),
                     printable(m_path).c_str());
        return false;
    }
    const std::string temporary = m_path + ".new";
    struct stat st {};
    const int fd = write_new(text, st, why);
    if (fd < 0)
        return false;
    m_moved_to.clear();
    if (!move_aside(why)) {
        close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool renamed = !injected(Write::Rename) && rename(temporary.c_str(), m_path.c_str()) == 0;
    if (!renamed || injected(Write::FolderSync) || fsync(m_folder_fd) != 0) {
        why = failed(tr("cannot write the state file %s"), renamed ? m_path : temporary);
        // Over the new file, when it got the name.
        if (!m_moved_to.empty() &&
            (::rename(m_moved_to.c_str(), m_path.c_str()) != 0 || fsync(m_folder_fd) != 0)) {
            why += format(tr("; and the old state could not be put back from %s, so nothing "
                             "more is kept"),
                          printable(m_moved_to).c_str());
            m_broken = true;
        }
        close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    now_in(fd, st, text);
    moved_to = m_moved_to;
    m_broken = !still_ours(why);
    return !m_broken;
}

bool StateFile::append(std::string_view payload, std::string &why)
{
    const char *not_kept = tr("; the last command is not acknowledged, nor kept");
    if (m_broken) {
        why = format(tr("the state file %s could not be written before; nothing more is kept"),
                     printable(m_path).c_str());
        return false;
    }
    if (m_fd < 0) {
        why = format(tr("the state file %s has no snapshot to add to"), printable(m_path).c_str());
        return false;
    }
    std::string line(payload);
    line += ' ' + crc_text(payload) + '\n';
    const off_t after = m_size + static_cast<off_t>(line.size());
    // The room first, flushed: the record then only goes over zeros already
    // on disk, so a full disk fails before a byte of it is written, and its
    // fdatasync, the length unchanged, has no metadata to commit. The name
    // is on disk since the snapshot.
    if (after > m_end) {
        const std::string room(static_cast<std::size_t>(after + kRoom - m_end), '\0');
        if (injected(Write::Room) || !write_whole(m_fd, room, m_end) || fdatasync(m_fd) != 0) {
            why = failed(tr("cannot write the state file %s"), m_path) + not_kept;
            m_broken = true;
            return false;
        }
        m_end = after + kRoom;
    }
    if (injected(Write::Record) || !write_whole(m_fd, line, m_size) ||
        injected(Write::RecordSync) || fdatasync(m_fd) != 0) {
        why = failed(tr("cannot write the state file %s"), m_path) + not_kept;
        take_back(m_size, after, why);
        return false;
    }
    m_size = after;
    return still_ours(why);
}

// Zeros again over a record that failed: whatever of it reached the disk
// was never acknowledged, and the next start must not take it.
void StateFile::take_back(off_t from, off_t to, std::string &why)
{
    m_broken = true;
    const std::string zeros(static_cast<std::size_t>(to - from), '\0');
    if (!write_whole(m_fd, zeros, from) || fdatasync(m_fd) != 0)
        why += tr("; but its record could not be taken out again, so the next start may find it");
}

bool StateFile::keep(std::string_view record, const std::function<std::string()> &snapshot,
                     std::string &why)
{
    if (!append(record, why))
        return false;
    // The record is on disk, so the change is kept whatever becomes of the
    // snapshot: the old file with its journal and the new one hold the same.
    if (wants_snapshot() && !write_snapshot(snapshot(), why))
        why += tr("; the last command is kept, the next will not be");
    return true;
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
