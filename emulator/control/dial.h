// Connecting to a Unix socket within a deadline: a listener that is stopped,
// or too busy to take its queue, never holds the caller past it.
#pragma once

#include <chrono>
#include <string>

#include <sys/un.h>

namespace emulator::control {

// path as a socket address; false when it is empty or does not fit.
bool address_of(const std::string &path, sockaddr_un &to);

// A socket connected to path, non-blocking and close-on-exec; -1 with errno
// set when not: EAGAIN at once when the listener's queue is full (it is busy
// or stopped), ECONNREFUSED when nobody listens, ETIMEDOUT past deadline.
int dial(const std::string &path, std::chrono::steady_clock::time_point deadline);

} // namespace emulator::control
