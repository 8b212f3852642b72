// The line speeds both ends of the serial line take, and their termios codes.
#pragma once

#include <optional>
#include <termios.h>

namespace wire {

// The termios code for a speed in bits per second; nullopt for one the bench
// does not use.
inline std::optional<speed_t> speed_code(long baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return std::nullopt;
    }
}

} // namespace wire
