// Times as the printer and the emulator write them, in the computer's time
// zone, or in the zone a kept command ran in while it runs again.
#pragma once

#include <ctime>
#include <string>

namespace emulator {

// t in the local time zone; tm_gmtoff is that zone's seconds east of UTC.
std::tm local(std::time_t t);
// t in the local time zone, as strftime's format writes it.
std::string local_time(std::time_t t, const char *format);
// The ISO 8601 form the control socket and the log use: 2026-12-15T09:30:00.
inline std::string iso_time(std::time_t t)
{
    return local_time(t, "%Y-%m-%dT%H:%M:%S");
}

// While one lives, local() on this thread reads every time at east seconds
// from UTC instead of in the computer's zone: a command kept in the state
// file runs again on the date it ran on, whatever TZ the next start has.
class ZoneHeld {
public:
    explicit ZoneHeld(long east);
    ~ZoneHeld();
    ZoneHeld(const ZoneHeld &) = delete;
    ZoneHeld &operator=(const ZoneHeld &) = delete;
};

} // namespace emulator
