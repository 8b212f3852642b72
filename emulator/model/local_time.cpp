#include "local_time.h"

namespace emulator {

std::tm local(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string local_time(std::time_t t, const char *format)
{
    const std::tm tm = local(t);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

} // namespace emulator
