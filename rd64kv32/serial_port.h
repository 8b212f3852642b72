// One open serial device: exclusive, raw, and put back as it was on close.
#ifndef RD64KV32_SERIAL_PORT_H
#define RD64KV32_SERIAL_PORT_H

#include "settings.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <termios.h>

namespace rd64kv32 {

class Trace;

using Clock = std::chrono::steady_clock;

enum class Io {
    Done,
    TimedOut,
    Failed, // the device reported an error or hung up
};

class SerialPort {
public:
    // nullptr, with the reason (and remedy) in why, when the device cannot
    // be opened, locked or set up. Never waits.
    static std::unique_ptr<SerialPort> open(const Settings &settings, std::string &why);

    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
    ~SerialPort();

    const Settings &settings() const { return m_settings; }

    void discard_input();

    // Writes all of data; gives up when the device takes no byte for stall,
    // or at until.
    Io write_all(std::string_view data, std::chrono::milliseconds stall, Clock::time_point until,
                 Trace &trace);

    // How long the bytes still queued in the device take to go out.
    std::chrono::milliseconds queued_output_time() const;

    // Reads what has arrived, at most size bytes, waiting for some until deadline.
    Io read_some(char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got,
                 Trace &trace);

private:
    SerialPort(int fd, const termios &saved, Settings settings);

    Io wait(short events, Clock::time_point deadline) const;

    int m_fd;
    termios m_saved;
    Settings m_settings;
};

} // namespace rd64kv32

#endif
