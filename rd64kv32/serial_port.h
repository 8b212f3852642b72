// One open serial device: exclusive, raw, and put back as it was on close.
#ifndef RD64KV32_SERIAL_PORT_H
#define RD64KV32_SERIAL_PORT_H

#include "port.h"

#include <termios.h>

namespace rd64kv32 {

class SerialPort : public Port {
public:
    // nullptr, with the reason (and remedy) in why, when the device cannot
    // be opened, locked or set up. Never waits.
    static std::unique_ptr<SerialPort> open(const Settings &settings, std::string &why);

    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
    ~SerialPort() override;

    const Settings &settings() const override { return m_settings; }
    void discard_input() override;
    Io write_all(std::string_view data, std::chrono::milliseconds stall, Clock::time_point until,
                 Trace &trace) override;
    std::chrono::milliseconds queued_output_time() const override;
    Io read_some(char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got,
                 Trace &trace) override;

private:
    SerialPort(int fd, const termios &saved, Settings settings);

    Io wait(short events, Clock::time_point deadline) const;

    int m_fd;
    termios m_saved;
    Settings m_settings;
};

} // namespace rd64kv32

#endif
