// The serial ports this machine has, to name when a device is missing.
#ifndef RD64KV32_DEVICES_H
#define RD64KV32_DEVICES_H

#include <string>
#include <vector>

namespace rd64kv32 {

// The stable names in dev/serial/by-id, then dev's ttyUSB*, ttyACM* and the
// ttyS* whose UART is real (sys/class/tty/ttySn/type not 0), each sorted.
// dev and sys are "/dev" and "/sys" but for tests.
std::vector<std::string> serial_devices(const std::string &dev = "/dev",
                                        const std::string &sys = "/sys");

} // namespace rd64kv32

#endif
