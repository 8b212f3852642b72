// Times as the printer and the emulator write them, in the computer's time zone.
#pragma once

#include <ctime>
#include <string>

namespace emulator {

// t in the local time zone.
std::tm local(std::time_t t);
// t in the local time zone, as strftime's format writes it.
std::string local_time(std::time_t t, const char *format);
// The ISO 8601 form the control socket and the log use: 2026-12-15T09:30:00.
inline std::string iso_time(std::time_t t)
{
    return local_time(t, "%Y-%m-%dT%H:%M:%S");
}

} // namespace emulator
