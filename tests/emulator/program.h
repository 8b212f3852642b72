// What the tests of fiscal-emulator as a process share.
#pragma once

#include "emulator_process.h"

#include <climits>
#include <string>

#include <unistd.h>

namespace emulator_test {

inline const std::string kReadingX = frame("39", {"0"});

// Where a symbolic link points; empty when it is none.
inline std::string link_target(const std::string &link)
{
    char target[PATH_MAX] = {};
    return readlink(link.c_str(), target, sizeof target - 1) < 0 ? "" : target;
}

} // namespace emulator_test
