// socket://HOST:PORT and rfc2217://HOST:PORT, the names of a printer behind
// a serial device server, as pySerial and ser2net users write them.
#ifndef RD64KV32_PORT_URL_H
#define RD64KV32_PORT_URL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rd64kv32 {

struct PortUrl {
    enum class Scheme { Socket, Rfc2217 };
    Scheme scheme = Scheme::Socket;
    std::string host; // a name, an IPv4 address, or an IPv6 one without its brackets
    std::uint16_t port = 0;
};

// Whether text is meant as a URL rather than a device path.
bool looks_like_url(std::string_view text);

// text as a port URL; nullopt, with what is wrong and how to write it in
// why, when it is not one.
std::optional<PortUrl> parse_port_url(std::string_view text, std::string &why);

} // namespace rd64kv32

#endif
