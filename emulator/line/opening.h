// What fiscal-emulator and fiscal-printer do before they serve, in the same
// order: the stop signals made readable, the state locked and read, the line
// opened. A state refused stops the program before anyone can talk to it.
#pragma once

#include "line.h"
#include "options.h"
#include "state_file.h"

#include <memory>
#include <optional>

namespace emulator {

struct Opening {
    int signal_fd = -1;
    std::unique_ptr<StateFile> state; // null without --state
    std::unique_ptr<Line> line;
};

// Call before any thread starts, so that the stop signals reach the
// descriptor alone. Says why on standard error and gives nullopt when a
// step fails.
std::optional<Opening> open_for_serving(const Options &options);

} // namespace emulator
