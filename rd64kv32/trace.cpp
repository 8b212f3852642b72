#include "trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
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

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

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
    // It holds what the printer sent: a new trace is for its owner alone.
    const int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    m_out = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!m_out) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        // m_target stays set, so the complaint comes once per name.
        std::fprintf(stderr, "rd64kv32: cannot write the trace to %s: %s\n",
                     printable(target).c_str(), std::strerror(error));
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
