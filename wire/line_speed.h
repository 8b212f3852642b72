// The line speeds both ends of the serial line take, and their termios codes.
#pragma once

#include <optional>
#include <string_view>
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

// The bits one byte takes on the line for a framing such as "8N1" (data bits
// 5 to 8, parity N, E or O, stop bits 1 or 2): start, data, parity, stop.
// nullopt for anything else.
inline std::optional<int> framing_bits(std::string_view framing)
{
    if (framing.size() != 3 || framing[0] < '5' || framing[0] > '8' ||
        framing.find_first_of("NEO", 1) != 1 || (framing[2] != '1' && framing[2] != '2'))
        return std::nullopt;
    return 1 + (framing[0] - '0') + (framing[1] != 'N') + (framing[2] - '0');
}

} // namespace wire
