#include "trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

Trace::~Trace()
{
    close();
}

void Trace::close()
{
    if (out_ && out_ != stderr)
        std::fclose(out_);
    out_ = nullptr;
    target_.clear();
}

void Trace::refresh()
{
    const char *target = std::getenv("RD64KV32_TRACE");
    if (!target || !*target) {
        close();
        return;
    }
    if (target_ == target)
        return;
    close();
    target_ = target;
    if (target_ == "-") {
        out_ = stderr;
        return;
    }
    out_ = std::fopen(target, "ae");
    if (!out_) {
        // target_ stays set, so the complaint comes once per name.
        std::fprintf(stderr, "rd64kv32: cannot write the trace to %s: %s\n", target,
                     std::strerror(errno));
        return;
    }
    // Whole lines reach the file even if the host dies mid-call.
    std::setvbuf(out_, nullptr, _IOLBF, 0);
}

void Trace::line(const char *format, ...)
{
    if (!out_)
        return;
    timestamp(out_);
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    std::fputc('\n', out_);
}

void Trace::bytes(const char *direction, std::string_view data)
{
    if (!out_)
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
        timestamp(out_);
        std::fprintf(out_, "%s %-48s|%s|\n", direction, hex, text);
    }
}

} // namespace rd64kv32
