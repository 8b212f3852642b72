// A TCP connection to a serial device server: connected within a bound,
// then read and written without blocking, each wait bounded.
#ifndef RD64KV32_TCP_LINK_H
#define RD64KV32_TCP_LINK_H

#include "port.h"
#include "port_url.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rd64kv32 {

class Trace;

// What a server sent before it closed, kept while it is all text: a
// server turning a connection away says why ("Port already in use").
class Farewell {
public:
    void feed(std::string_view bytes);
    // The text with control bytes as spaces, blanks run together and cut
    // at 80 characters; empty when nothing came or not only text did.
    std::string words() const;

private:
    std::string m_text;
    bool m_only_text = true;
};

// The most discard_input() drops at once: far more than a printer sends.
constexpr std::size_t kDiscardLimit = 1u << 16;

class TcpLink {
public:
    // Resolves and connects to url within bound; nullptr with the reason
    // when it cannot.
    static std::unique_ptr<TcpLink> connect(const PortUrl &url, std::chrono::milliseconds bound,
                                            Trace &trace, std::string &why);

    TcpLink(const TcpLink &) = delete;
    TcpLink &operator=(const TcpLink &) = delete;
    ~TcpLink();

    // Sends all of data; gives up when the socket takes no byte for stall, or at until.
    Io send_all(std::string_view data, std::chrono::milliseconds stall, Clock::time_point until);

    // Reads what has arrived, waiting for some until deadline; Failed once
    // the far side has closed.
    Io receive(char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got);

    // Bytes sent but not yet taken by the far side.
    std::size_t unsent() const;

    // Whether the far side has closed.
    bool closed() const { return m_closed; }

    // The address connected to, for the trace.
    const std::string &address() const { return m_address; }

private:
    TcpLink(int fd, std::string address) : m_fd(fd), m_address(std::move(address)) {}

    Io wait(short events, Clock::time_point deadline) const;

    int m_fd;
    std::string m_address;
    bool m_closed = false;
};

} // namespace rd64kv32

#endif
