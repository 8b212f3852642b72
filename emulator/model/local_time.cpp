/*
 * Turns times into calendar fields and text, in the computer's zone or, while a ZoneHeld lives on
 * this thread, at its fixed offset from UTC.
 */
#include "local_time.h"

#include <optional>

namespace emulator {
namespace {

thread_local std::optional<long> t_held;

} // namespace

std::tm local(std::time_t t)
{
    std::tm tm{};
    if (t_held) {
        const std::time_t shifted = t + *t_held;
        // Shifted, then read as UTC: the held zone's wall clock.
        gmtime_r(&shifted, &tm);
        tm.tm_gmtoff = *t_held;
        return tm;
    }
    localtime_r(&t, &tm);
    return tm;
}

ZoneHeld::ZoneHeld(long east)
{
    t_held = east;
}

ZoneHeld::~ZoneHeld()
{
    t_held.reset();
}

std::string local_time(std::time_t t, const char *format)
{
    const std::tm tm = local(t);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

} // namespace emulator
