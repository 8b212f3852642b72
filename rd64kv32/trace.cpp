#include "trace.h"

#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace rd64kv32 {
namespace {

std::string timestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%06ld ", date, now.tv_nsec / 1000);
    return text;
}

// Whether a character device is a terminal, told without opening it: the
// kernel's tty class, or a pseudo-terminal's end (majors 136 to 143), which
// sysfs does not list. Not /dev/ptmx: opening it makes a new terminal that
// nobody reads.
bool terminal_device(dev_t device)
{
    const unsigned high = major(device), low = minor(device);
    if (high >= 136 && high <= 143)
        return true;
    if (high == 5 && low == 2)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", high, low);
    char target[256];
    const ssize_t n = readlink(link, target, sizeof target);
    return n > 0 && std::string_view(target, static_cast<std::size_t>(n)).ends_with("/tty");
}

const char *not_a_trace()
{
    return tr("not a regular file or a terminal");
}

// The trace's descriptor, or -1 with why. Only a regular file of this user's
// that no one else may write, or a terminal, is taken: a FIFO or a device
// could hold open() or a write forever, and every call with it; the trace
// holds what the printer sent (a customer's CPF among it), and a file or a
// symbolic link that another user put in a shared folder would hand it to
// them. A new trace is for its owner alone.
int open_trace(const char *target, std::string &why)
{
    const char *link = tr("a symbolic link; name the file itself, or - for standard error");
    // Looked at first, so nothing else is opened at all: opening a device can
    // act on it.
    struct stat st {};
    if (lstat(target, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            why = link;
            return -1;
        }
        if (!S_ISREG(st.st_mode) && !(S_ISCHR(st.st_mode) && terminal_device(st.st_rdev))) {
            why = not_a_trace();
            return -1;
        }
    }
    const int fd = ::open(
        target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
        0600);
    if (fd < 0) {
        why = errno == ELOOP ? link : std::strerror(errno);
        return -1;
    }
    // What was opened may not be what was looked at.
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (S_ISREG(st.st_mode) && st.st_uid != geteuid()) {
        why = format(tr("the file belongs to another user (%u); name a file of your own"),
                     static_cast<unsigned>(st.st_uid));
    } else if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = format(tr("other users may write to it (mode %03o); chmod go-w it or name "
                        "another file"),
                     static_cast<unsigned>(st.st_mode & 0777));
    } else if (!S_ISREG(st.st_mode) && !(S_ISCHR(st.st_mode) && isatty(fd))) {
        why = not_a_trace();
    } else {
        // A terminal then waits for its writes as standard error does.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

Trace::~Trace()
{
    close();
}

void Trace::close()
{
    if (m_fd >= 0 && m_fd != STDERR_FILENO)
        ::close(m_fd);
    m_fd = -1;
    m_target.clear();
    m_lost = 0;
    m_torn = false;
}

void Trace::refresh()
{
    const char *variable = std::getenv("RD64KV32_TRACE");
    const char *target = variable ? variable : m_configured.c_str();
    if (!target || !*target) {
        close();
        return;
    }
    if (m_target == target)
        return;
    close();
    m_target = target;
    if (m_target == "-") {
        m_fd = STDERR_FILENO;
        return;
    }
    std::string why;
    m_fd = open_trace(target, why);
    // m_target stays set, so the complaint comes once per name.
    if (m_fd < 0)
        std::fprintf(
            stderr, "rd64kv32: %s\n",
            format(tr("cannot write the trace to %s: %s"), printable(target).c_str(), why.c_str())
                .c_str());
}

bool Trace::put(const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_lost_error = n < 0 ? errno : ENOSPC;
            m_torn = m_torn || done > 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Trace::emit(std::string text)
{
    if (m_lost > 0) {
        // A torn line ends first, so the note starts a line of its own.
        const std::string note =
            (m_torn ? "\n" : "") + timestamp() +
            format("%lu trace lines were lost here: %s\n", m_lost, std::strerror(m_lost_error));
        if (!put(note)) {
            ++m_lost;
            return;
        }
        m_lost = 0;
        m_torn = false;
    }
    if (put(text))
        return;
    // Once for each time lines begin to be lost; standard error cannot be
    // told that it is itself full.
    if (m_lost++ == 0 && m_fd != STDERR_FILENO)
        std::fprintf(stderr, "rd64kv32: %s\n",
                     format(tr("the trace to %s lost a line: %s; lines are lost until there is "
                               "room again"),
                            printable(m_target).c_str(), std::strerror(m_lost_error))
                         .c_str());
}

void Trace::line(const char *format, ...)
{
    if (m_fd < 0)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text = timestamp();
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(size > 0 ? size : 0) + 1);
    std::vsnprintf(text.data() + at, text.size() - at, format, again);
    va_end(again);
    text.back() = '\n';
    emit(std::move(text));
}

void Trace::bytes(const char *direction, std::string_view data)
{
    if (m_fd < 0)
        return;
    constexpr std::size_t kPerLine = 16;
    for (std::size_t at = 0; at < data.size(); at += kPerLine) {
        const auto chunk = data.substr(at, kPerLine);
        char hex[kPerLine * 3 + 1] = {};
        char text[kPerLine + 1] = {};
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const auto b = static_cast<unsigned char>(chunk[i]);
            std::snprintf(hex + i * 3, 4, "%02X ", b);
            text[i] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        emit(timestamp() + format("%s %-48s|%s|\n", direction, hex, text));
    }
}

} // namespace rd64kv32
