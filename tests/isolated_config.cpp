// The tests' own environment, set before any test runs.
// - The library stays off this machine's and this user's configuration
//   files: a test names its settings through the environment or a file of
//   its own. TEST_NO_CONFIG_FILE is empty.
// - The local time is near noon: a printer takes no sale of a new date until
//   the open day's Z, so a test whose sales crossed a midnight would fail.
//   A test that sets TZ itself still may.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// A zone in which now is between 11:00 and 13:00, within eleven hours of
// UTC: the model's tests date their documents by fixed UTC times and read
// them back by local date.
bool near_noon()
{
    const long into_day = static_cast<long>(std::time(nullptr) % 86400);
    // POSIX counts the offset west of UTC.
    const long west = std::clamp(into_day - 43200, -39600L, 39600L);
    const long size = west < 0 ? -west : west;
    char tz[32];
    std::snprintf(tz, sizeof tz, "NOON%c%ld:%02ld:%02ld", west < 0 ? '-' : '+', size / 3600,
                  size / 60 % 60, size % 60);
    return setenv("TZ", tz, 1) == 0;
}

[[maybe_unused]] const bool isolated = setenv("RD64KV32_CONFIG", TEST_NO_CONFIG_FILE, 1) == 0;
[[maybe_unused]] const bool at_noon = near_noon();

} // namespace
