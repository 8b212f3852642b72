// fiscal-printer-ctl's way to the printer: a socket on a path no other user
// may change (folders.h), reached within the exchange's deadline.
#pragma once

#include <chrono>
#include <string>

namespace emulator::control {

// A connected, non-blocking socket to the printer at path; -1 after a
// message on standard error when its path is not trusted or it cannot be
// reached.
int reach_printer(const std::string &path, std::chrono::steady_clock::time_point deadline);

} // namespace emulator::control
