/*
 * Opens a local serial device for the port, refusing anything that is not a real serial line. It
 * takes the device with flock and TIOCEXCL, saves its termios, sets it raw at the configured speed
 * and framing, and checks that the device kept them. Reads and writes are non-blocking calls that
 * wait in poll until a deadline. The destructor discards queued bytes, puts back the saved termios
 * and drops exclusivity before closing. Once the SerialPort object exists, open relies on that
 * destructor to undo a half-finished setup.
 */
#include "serial_port.h"

#include "messages.h"
#include "trace.h"

#include "line_speed.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd64kv32 {
namespace {

// Suggests joining the device's group only when that group may both read and write it and is not
// group 0; every other case, a failing stat included, gets the udev or chmod advice.
std::string permission_remedy(const std::string &device)
{
    struct stat st {};
    if (stat(device.c_str(), &st) == 0 && (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP)) {
        if (const group *g = getgrgid(st.st_gid); g && st.st_gid != 0) {
            return format(tr("permission denied; add yourself to the %s group (sudo usermod -aG "
                             "%s $USER) and log in again"),
                          g->gr_name, g->gr_name);
        }
    }
    return tr("permission denied; the device is not open to your user (a udev rule or chmod "
              "can open it)");
}

std::string open_failure(const std::string &device, int error)
{
    switch (error) {
    case ENOENT:
        return tr("no such device; check the name or that the adapter is plugged in");
    case ENXIO:
    case ENODEV:
        return tr("no hardware behind this device");
    case EBUSY:
        return tr("in use by another program");
    case EACCES:
    case EPERM:
        return permission_remedy(device);
    default:
        // Any other errno is reported with the system's own text.
        return std::strerror(error);
    }
}

void configure(termios &t, const Settings &s)
{
    cfmakeraw(&t);
    // cfmakeraw leaves these on, and either would swallow envelope bytes.
    t.c_iflag &= ~(IXOFF | IXANY);
    // Clears every field set below, so only the configured framing and flow control remain.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    const wire::Framing &f = s.character;
    // Any data_bits other than 5, 6 or 7 gives 8.
    t.c_cflag |= f.data_bits == 5 ? CS5 : f.data_bits == 6 ? CS6 : f.data_bits == 7 ? CS7 : CS8;
    if (f.parity != 'N') {
        t.c_cflag |= PARENB | (f.parity == 'O' ? PARODD : 0);
        // A byte with a parity error is dropped; the checksum then fails.
        t.c_iflag |= INPCK | IGNPAR;
    }
    if (f.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    if (s.rtscts)
        t.c_cflag |= CRTSCTS;
    // With O_NONBLOCK, VMIN 1 makes an empty read EAGAIN, so 0 means hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *wire::speed_code(s.baud)); // checked when read
    cfsetospeed(&t, *wire::speed_code(s.baud));
}

bool same_line_settings(const termios &a, const termios &b)
{
    // Only the output speed and the size, parity, stop and flow bits are compared. A driver that
    // quietly drops one of them shows up here even though tcsetattr returned 0.
    constexpr tcflag_t kLine = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    return cfgetospeed(&a) == cfgetospeed(&b) && (a.c_cflag & kLine) == (b.c_cflag & kLine);
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const Settings &settings, std::string &why)
{
    // O_NONBLOCK keeps open from waiting on the line's carrier and stays on for every read and
    // write; O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = ::open(settings.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = open_failure(settings.device, errno);
        return nullptr;
    }
    // Used only before the SerialPort exists; from then on its destructor closes fd.
    auto fail = [&](std::string reason) {
        why = std::move(reason);
        ::close(fd);
        return nullptr;
    };

    if (!isatty(fd))
        return fail(tr("not a serial port"));
    // /dev/ptmx and /dev/pts/ptmx hand out a new terminal's master side at
    // every open, which passes isatty but has nobody at its far end.
    if (int number = 0; ioctl(fd, TIOCGPTN, &number) == 0)
        return fail(tr("not a serial port but a new pseudo-terminal's master; name its other "
                       "end, a /dev/pts/ device"));
    // TIOCEXCL keeps out other users' opens but not root's; flock covers
    // every program that locks the port, root included.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? tr("in use by another program") : std::strerror(errno));
    // Read before any change, so the destructor can restore exactly these settings.
    termios saved{};
    if (tcgetattr(fd, &saved) != 0)
        return fail(format(tr("cannot read its settings: %s"), std::strerror(errno)));
    if (ioctl(fd, TIOCEXCL) != 0)
        return fail(format(tr("cannot take it exclusively: %s"), std::strerror(errno)));

    // From here, a nullptr return destroys port, whose destructor restores saved, drops TIOCEXCL
    // and closes fd.
    std::unique_ptr<SerialPort> port(new SerialPort(fd, saved, settings));
    termios wanted = saved;
    configure(wanted, settings);
    termios taken{};
    if (tcsetattr(fd, TCSANOW, &wanted) != 0 || tcgetattr(fd, &taken) != 0 ||
        !same_line_settings(wanted, taken)) {
        why = format(tr("the device does not take %s"), settings.framing().c_str());
        return nullptr;
    }
    // Drops bytes that arrived, or were waiting to go out, under the old settings.
    tcflush(fd, TCIOFLUSH);
    return port;
}

SerialPort::SerialPort(int fd, const termios &saved, Settings settings)
    : m_fd(fd), m_saved(saved), m_settings(std::move(settings))
{
}

SerialPort::~SerialPort()
{
    // Unsent output would hold close() for the driver's closing wait (30 s
    // on a stalled UART); after an exchange there is none left to lose.
    tcflush(m_fd, TCIOFLUSH);
    // Restores the settings found at open, then gives up exclusivity before closing.
    tcsetattr(m_fd, TCSANOW, &m_saved);
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

void SerialPort::discard_input()
{
    tcflush(m_fd, TCIFLUSH);
}

Io SerialPort::wait(short events, Clock::time_point deadline) const
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return Io::TimedOut;
        // Rounded up so poll does not wake just before the deadline and loop once more for
        // nothing; clamped to fit poll's int.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd p{m_fd, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
        if (ready > 0) {
            // Waking with none of the wanted events, for example only POLLERR or POLLHUP, counts
            // as failure.
            if (p.revents & events)
                return Io::Done;
            return Io::Failed;
        }
        if (ready < 0 && errno != EINTR)
            return Io::Failed;
    }
}

Io SerialPort::write_all(std::string_view data, std::chrono::milliseconds stall,
                         Clock::time_point until, Trace &trace)
{
    // stall bounds each wait for progress, and until bounds the whole write. Every successful
    // write moves the stall's end forward, so a 1000 ms stall lets a slow line take longer than a
    // second as long as it keeps draining.
    auto deadline = std::min(Clock::now() + stall, until);
    while (!data.empty()) {
        const ssize_t n = ::write(m_fd, data.data(), data.size());
        if (n > 0) {
            trace.bytes("tx", data.substr(0, static_cast<std::size_t>(n)));
            data.remove_prefix(static_cast<std::size_t>(n));
            deadline = std::min(Clock::now() + stall, until);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 and EAGAIN both lead to waiting for room.
        if (n < 0 && errno != EAGAIN)
            return Io::Failed;
        if (const Io io = wait(POLLOUT, deadline); io != Io::Done)
            return io;
    }
    return Io::Done;
}

std::chrono::milliseconds SerialPort::queued_output_time() const
{
    int queued = 0;
    // A failing ioctl and an empty queue both give 0 ms.
    if (ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
        return std::chrono::milliseconds(0);
    return m_settings.line_time(static_cast<std::size_t>(queued));
}

Io SerialPort::read_some(char *buffer, std::size_t size, Clock::time_point deadline,
                         std::size_t &got, Trace &trace)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            trace.bytes("rx", std::string_view(buffer, got));
            return Io::Done;
        }
        // Zero is a hang-up, as configure's VMIN setting arranges; EAGAIN alone means nothing has
        // come yet.
        if (n == 0)
            return Io::Failed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Io::Failed;
        if (const Io io = wait(POLLIN, deadline); io != Io::Done)
            return io;
    }
}

} // namespace rd64kv32
