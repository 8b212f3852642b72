/*
 * Opens the emulator's end of a serial line, either a new pseudo-terminal or an existing tty
 * device, raw at a given speed. A Line holds up to two descriptors: fd_, handed to the caller, and
 * keep_, the terminal side opened by name. keep_ is -1 for a device, and that is how unread(),
 * hang_up() and raise() tell the two kinds apart. A pseudo-terminal may also be named by a
 * symbolic link, which the destructor removes only while it still points at path_.
 */
#include "line.h"

#include "line_speed.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace emulator {
namespace {

// Appends the text for the current errno, so it must come right after the call that failed.
std::string failed(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Sets 8 data bits, no parity, one stop bit and no hardware or input software flow control; CLOCAL
// ignores the modem lines, and VMIN 1 with VTIME 0 makes a read return as soon as one byte is
// there.
bool make_raw(int fd, int baud)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_iflag &= ~(IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *wire::speed_code(baud)); // checked with the options
    cfsetospeed(&t, *wire::speed_code(baud));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

std::string read_link(const std::string &path)
{
    char target[PATH_MAX];
    // readlink adds no terminating NUL. A missing link gives an empty string, which never equals
    // the non-empty path_ it is compared with.
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

} // namespace

std::unique_ptr<Line> Line::pseudo_terminal(const std::string &link, std::string &why)
{
    std::unique_ptr<Line> line(new Line);
    line->link_ = link;
    struct stat st {};
    // A missing link or an existing symbolic link is accepted and replaced later; any other file
    // there is refused before a terminal is made.
    if (!link.empty() && lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        why = link + " exists and is not a symbolic link";
        return nullptr;
    }
    if (!line->open_pseudo_terminal(why))
        return nullptr;
    return line;
}

bool Line::open_pseudo_terminal(std::string &why)
{
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        why = failed("cannot make a pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(fd_, name, sizeof name) != 0) {
        why = failed("cannot name the pseudo-terminal");
        return false;
    }
    path_ = name;
    keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep_ < 0) {
        why = failed("cannot open " + path_);
        return false;
    }
    // grantpt leaves it writable by the tty group; nobody else has business there.
    if (fchmod(keep_, S_IRUSR | S_IWUSR) != 0 || !make_raw(keep_, 9600)) {
        why = failed("cannot set up " + path_);
        return false;
    }
    if (!link_.empty()) {
        // Replaced in one step, so the library never finds the link missing.
        const std::string fresh = link_ + ".new";
        // symlink fails on a name that already exists, so a leftover .new is cleared first.
        unlink(fresh.c_str());
        if (symlink(path_.c_str(), fresh.c_str()) != 0 ||
            rename(fresh.c_str(), link_.c_str()) != 0) {
            why = failed("cannot link " + link_);
            return false;
        }
    }
    return true;
}

std::unique_ptr<Line> Line::device(const std::string &path, int baud, std::string &why)
{
    std::unique_ptr<Line> line(new Line);
    line->path_ = path;
    // O_NONBLOCK keeps the open from waiting on the modem lines and leaves fd_ ready for poll().
    line->fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd_ < 0) {
        why = failed("cannot open " + path);
        return nullptr;
    }
    if (!isatty(line->fd_)) {
        why = path + " is not a serial port";
        return nullptr;
    }
    // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK instead of waiting.
    if (flock(line->fd_, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? path + " is in use by another program"
                                   : failed("cannot lock " + path);
        return nullptr;
    }
    if (!make_raw(line->fd_, baud)) {
        why = failed("cannot set up " + path);
        return nullptr;
    }
    // Discards bytes queued in either direction before the line was set up.
    tcflush(line->fd_, TCIOFLUSH);
    return line;
}

Line::~Line()
{
    close_all();
    if (!link_.empty() && !path_.empty() && read_link(link_) == path_)
        unlink(link_.c_str());
}

void Line::close_all()
{
    if (keep_ >= 0)
        ::close(keep_);
    if (fd_ >= 0)
        ::close(fd_);
    keep_ = fd_ = -1;
}

int Line::unread() const
{
    // With keep_ open, FIONREAD counts bytes written to fd_ that the terminal side has not read;
    // for a device, TIOCOUTQ counts its untransmitted output. If the ioctl fails, the count stays
    // 0.
    int count = 0;
    if (keep_ >= 0)
        ioctl(keep_, FIONREAD, &count);
    else
        ioctl(fd_, TIOCOUTQ, &count);
    return count;
}

bool Line::hang_up(std::string &why)
{
    if (keep_ < 0) {
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIC, &lines);
        return true;
    }
    // The new terminal is made before the old one closes, so it cannot take
    // the old one's number and a stale name never reaches it.
    const int old_fd = fd_;
    const int old_keep = keep_;
    fd_ = keep_ = -1;
    const bool opened = open_pseudo_terminal(why);
    ::close(old_keep);
    ::close(old_fd);
    return opened;
}

void Line::raise()
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (keep_ < 0)
        ioctl(fd_, TIOCMBIS, &lines);
}

} // namespace emulator
