// What an exchange talks through: a serial device, or a serial device
// server reached over TCP. The exchange does not know which.
#ifndef RD64KV32_PORT_H
#define RD64KV32_PORT_H

#include "settings.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rd64kv32 {

class Trace;

using Clock = std::chrono::steady_clock;

enum class Io {
    Done,
    TimedOut,
    Failed, // the device reported an error or hung up, or the far side closed
};

class Port {
public:
    virtual ~Port() = default;

    virtual const Settings &settings() const = 0;

    // Drops what has come in and not been read.
    virtual void discard_input() = 0;

    // Writes all of data; gives up when the port takes no byte for stall,
    // or at until.
    virtual Io write_all(std::string_view data, std::chrono::milliseconds stall,
                         Clock::time_point until, Trace &trace) = 0;

    // How long the bytes still queued on this side take to go out at the
    // configured speed; a server's own queue cannot be seen.
    virtual std::chrono::milliseconds queued_output_time() const = 0;

    // Reads what has arrived, at most size bytes, waiting for some until deadline.
    virtual Io read_some(char *buffer, std::size_t size, Clock::time_point deadline,
                         std::size_t &got, Trace &trace) = 0;

    // Whether the printer is behind a server on the network, where a
    // hang-up is the far side closing the connection.
    virtual bool networked() const { return false; }

    // The text the far side sent before it closed, cleaned for showing;
    // empty when it sent none or sent a printer's bytes.
    virtual std::string farewell() const { return {}; }
};

// The port settings.device names: a socket:// or rfc2217:// server, or a
// serial device. nullptr, with the reason (and remedy) in why, when it
// cannot be opened; a network port waits at most settings.connect_timeout.
std::unique_ptr<Port> open_port(const Settings &settings, Trace &trace, std::string &why);

} // namespace rd64kv32

#endif
