// What a result means and what went wrong, in words for the trace and for the
// caller's reader.
#pragma once

#include "exchange.h"
#include "port.h"

#include <cstdint>
#include <string>

namespace rd64kv32 {

// A result's short name for the trace, untranslated.
const char *describe(int32_t result);

// For a device that does not exist: the variable or the file line that names
// it and the ports this machine has; empty otherwise.
std::string missing_device_hint(const Settings &s);

// What went wrong in FormataTX and what to do; port null when none is open,
// seen what the exchange met.
std::string failure_reason(int32_t result, const Port *port, const Seen &seen);

} // namespace rd64kv32
