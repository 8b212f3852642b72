#include "trace.h"

#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd64kv32 {
namespace {

void timestamp(std::FILE *out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(out, "%s.%06ld ", text, now.tv_nsec / 1000);
}

bool is_trace(const struct stat &st, int fd)
{
    return S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && (fd < 0 || isatty(fd)));
}

// The trace's descriptor, or -1 with why set, or errno when why is null.
// Only a regular file or a terminal is taken: a FIFO or a device could hold
// open() or a write forever, and every call with it. It holds what the
// printer sent: a new trace is for its owner alone.
int open_trace(const char *target, const char *&why)
{
    why = nullptr;
    // Looked at first, so nothing else is opened at all: opening a device can
    // act on it.
    struct stat st {};
    if (stat(target, &st) == 0 && !is_trace(st, -1)) {
        why = tr("not a regular file or a terminal");
        return -1;
    }
    const int fd =
        ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    // What was opened may not be what was looked at.
    if (fstat(fd, &st) != 0 || !is_trace(st, fd)) {
        why = tr("not a regular file or a terminal");
        ::close(fd);
        return -1;
    }
    // A terminal then waits for its writes as standard error does.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

Trace::~Trace()
{
    close();
}

void Trace::close()
{
    if (m_out && m_out != stderr)
        std::fclose(m_out);
    m_out = nullptr;
    m_target.clear();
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
        m_out = stderr;
        return;
    }
    const char *why = nullptr;
    const int fd = open_trace(target, why);
    m_out = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!m_out) {
        if (!why)
            why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        // m_target stays set, so the complaint comes once per name.
        std::fprintf(
            stderr, "rd64kv32: %s\n",
            format(tr("cannot write the trace to %s: %s"), printable(target).c_str(), why).c_str());
        return;
    }
    // Whole lines reach the file even if the host dies mid-call.
    std::setvbuf(m_out, nullptr, _IOLBF, 0);
}

void Trace::line(const char *format, ...)
{
    if (!m_out)
        return;
    timestamp(m_out);
    va_list args;
    va_start(args, format);
    std::vfprintf(m_out, format, args);
    va_end(args);
    std::fputc('\n', m_out);
}

void Trace::bytes(const char *direction, std::string_view data)
{
    if (!m_out)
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
        timestamp(m_out);
        std::fprintf(m_out, "%s %-48s|%s|\n", direction, hex, text);
    }
}

} // namespace rd64kv32
