// The line speeds both ends of the serial line take, and their termios codes.
#pragma once

#include <cctype>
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

// How a byte goes on the line, as in "8N1": data bits 5 to 8, parity N, E or
// O, stop bits 1 or 2.
struct Framing {
    int data_bits = 8;
    char parity = 'N';
    int stop_bits = 1;

    // Start, data, parity and stop bits: what one byte costs on the line.
    int bits() const { return 1 + data_bits + (parity != 'N') + stop_bits; }
};

// The framing a text such as "8N1" or "7e2" names; nullopt for anything else.
inline std::optional<Framing> parse_framing(std::string_view text)
{
    if (text.size() != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2'))
        return std::nullopt;
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    if (parity != 'N' && parity != 'E' && parity != 'O')
        return std::nullopt;
    return Framing{text[0] - '0', parity, text[2] - '0'};
}

} // namespace wire
