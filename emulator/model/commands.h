// The one index from a command code to its name, its number of fields and
// the handler that runs it (docs/printer.md says where each handler lives).
#pragma once

#include "command.h"

namespace emulator {

struct Command {
    int code;
    const char *name;
    std::size_t min_fields;
    std::size_t max_fields;
    Handler run;
};

// The command of this code, or nullptr.
const Command *command_coded(std::int64_t code);

} // namespace emulator
