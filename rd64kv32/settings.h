// What IniPortaStr reads from the library's configuration files and its
// environment variables, which win over the files.
#ifndef RD64KV32_SETTINGS_H
#define RD64KV32_SETTINGS_H

#include "line_speed.h"

#include <chrono>
#include <optional>
#include <string>

namespace rd64kv32 {

struct Settings {
    std::string port; // "COM1" .. "COM4"
    // The path opened for it, or a socket:// or rfc2217:// server's URL.
    std::string device;
    unsigned baud = 9600;
    wire::Framing character; // how each byte goes on the line
    bool rtscts = false;
    std::chrono::milliseconds write_timeout{2000};
    std::chrono::milliseconds ack_timeout{2000};
    std::chrono::milliseconds answer_timeout{5000};
    std::chrono::milliseconds byte_timeout{500};
    // Resolving a server's name, connecting to it and its telnet negotiation.
    std::chrono::milliseconds connect_timeout{3000};
    // The whole exchange, beyond the time its request takes on the line; by
    // default the ack and answer waits plus twice the largest answer's time
    // on the line.
    std::chrono::milliseconds exchange_timeout{0};
    // Where a technician names the device: the variable when it is set,
    // else the file that set it or the user's file.
    // device_line is the line of device_file that sets the port already, 0
    // when the file has none.
    std::string device_variable;
    std::string device_file;
    int device_line = 0;
    // The files' TRACE, for when RD64KV32_TRACE is not set; empty for none.
    std::string trace;

    // How long this many bytes take at the line speed, rounded up.
    std::chrono::milliseconds line_time(std::size_t bytes) const;
    std::string framing() const;
};

// The settings for porta ("COM1" .. "COM4", any case): the defaults, then
// the files, then the variables. nullopt, with the reason in why, for an
// unknown name, a file that is wrong or a value that is not valid.
std::optional<Settings> read_settings(const char *porta, std::string &why);

} // namespace rd64kv32

#endif
