// The emulator's end of the serial line: a new pseudo-terminal or a serial
// device, raw, and the hang-up that replaces it.
#include "line.h"

#include "line_speed.h"
#include "link.h"
#include "messages.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace emulator {
namespace {

// framing as "8N1", checked with the options.
bool make_raw(int fd, int baud, const std::string &framing)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_iflag &= ~(IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    const wire::Framing f = *wire::parse_framing(framing);
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[f.data_bits - 5] | CLOCAL | CREAD;
    t.c_cflag |= (f.parity != 'N' ? PARENB : 0) | (f.parity == 'O' ? PARODD : 0);
    t.c_cflag |= f.stop_bits == 2 ? CSTOPB : 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *wire::speed_code(baud)); // checked with the options
    cfsetospeed(&t, *wire::speed_code(baud));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

std::unique_ptr<Line> Line::pseudo_terminal(const std::string &link, std::string &why)
{
    std::unique_ptr<Line> line(new Line);
    line->m_link = link;
    if (!line->open_pseudo_terminal(why))
        return nullptr;
    return line;
}

bool Line::open_pseudo_terminal(std::string &why)
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
        why = failed(tr("cannot make a pseudo-terminal"));
        return false;
    }
    char name[128];
    if (ptsname_r(m_fd, name, sizeof name) != 0) {
        why = failed(tr("cannot name the pseudo-terminal"));
        return false;
    }
    m_path = name;
    m_keep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_keep < 0) {
        why = failed(tr("cannot open %s"), m_path);
        return false;
    }
    // grantpt leaves it writable by the tty group; nobody else has business there.
    if (fchmod(m_keep, S_IRUSR | S_IWUSR) != 0 || !make_raw(m_keep, 9600, "8N1")) {
        why = failed(tr("cannot set up %s"), m_path);
        return false;
    }
    return m_link.empty() || place_link(m_path, m_link, why);
}

std::unique_ptr<Line> Line::device(const std::string &path, int baud, const std::string &framing,
                                   std::string &why)
{
    std::unique_ptr<Line> line(new Line);
    line->m_path = path;
    line->m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->m_fd < 0) {
        why = failed(tr("cannot open %s"), path);
        return nullptr;
    }
    if (!isatty(line->m_fd)) {
        why = format(tr("%s is not a serial port"), printable(path).c_str());
        return nullptr;
    }
    // /dev/ptmx makes a new terminal at each open: nobody is at its far end,
    // and the library refuses it.
    if (int number = 0; ioctl(line->m_fd, TIOCGPTN, &number) == 0) {
        why = format(tr("%s is not a serial port but a new pseudo-terminal's master; without "
                        "--device, the emulator makes its own"),
                     printable(path).c_str());
        return nullptr;
    }
    if (flock(line->m_fd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK
                  ? format(tr("%s is in use by another program"), printable(path).c_str())
                  : failed(tr("cannot lock %s"), path);
        return nullptr;
    }
    if (!make_raw(line->m_fd, baud, framing)) {
        why = failed(tr("cannot set up %s"), path);
        return nullptr;
    }
    tcflush(line->m_fd, TCIOFLUSH);
    return line;
}

Line::~Line()
{
    close_all();
    remove_link(m_path, m_link);
}

void Line::close_all()
{
    if (m_keep >= 0)
        ::close(m_keep);
    if (m_fd >= 0)
        ::close(m_fd);
    m_keep = m_fd = -1;
}

int Line::unread() const
{
    int count = 0;
    if (m_keep >= 0)
        ioctl(m_keep, FIONREAD, &count);
    else
        ioctl(m_fd, TIOCOUTQ, &count);
    return count;
}

bool Line::hang_up(std::string &why)
{
    if (m_keep < 0) {
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(m_fd, TIOCMBIC, &lines);
        return true;
    }
    // The new terminal is made before the old one closes, so it cannot take
    // the old one's number and a stale name never reaches it.
    const int old_fd = m_fd;
    const int old_keep = m_keep;
    m_fd = m_keep = -1;
    const bool opened = open_pseudo_terminal(why);
    ::close(old_keep);
    ::close(old_fd);
    return opened;
}

void Line::raise()
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (m_keep < 0)
        ioctl(m_fd, TIOCMBIS, &lines);
}

} // namespace emulator
