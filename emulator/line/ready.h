// Tells the service manager the printer serves (READY=1 on NOTIFY_SOCKET),
// so it may run as a Type=notify unit; nothing when NOTIFY_SOCKET is unset.
#pragma once

namespace emulator {

// Called once the line answers and the control socket is at its path.
void tell_ready();

} // namespace emulator
