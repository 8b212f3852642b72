// More descriptors for the serving loop to watch, as the control socket
// (control/) has: they are served after the line's own work in each turn.
#pragma once

#include <chrono>
#include <span>
#include <vector>

#include <poll.h>

namespace emulator {

class PollHook {
public:
    virtual ~PollHook() = default;
    // Appends the descriptors to watch in this turn.
    virtual void watch(std::vector<pollfd> &fds) = 0;
    // Those descriptors, in the same order, with what poll found.
    virtual void serve(std::span<const pollfd> fds) = 0;
    // When the hook next needs a turn without a descriptor waking it.
    virtual std::chrono::steady_clock::time_point wake() const = 0;
};

} // namespace emulator
