// More descriptors for the serving loop to watch, as the control socket
// (control/) has: they are served after the line's own work in each turn.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include <poll.h>

namespace emulator {

class PollHook {
public:
    virtual ~PollHook() = default;
    // Appends the descriptors to watch in this turn.
    virtual void watch(std::vector<pollfd> &fds) = 0;
    // Those descriptors, in the same order, with what poll found;
    // line_waits says whether the line has work again, which comes first:
    // the hook then ends its turn as soon as it can.
    virtual void serve(std::span<const pollfd> fds, const std::function<bool()> &line_waits) = 0;
    // When the hook next needs a turn without a descriptor waking it.
    virtual std::chrono::steady_clock::time_point wake() const = 0;
};

} // namespace emulator
