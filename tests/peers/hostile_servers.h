// Servers of the tests' own that a printer port on the network may meet:
// each listens on a loopback port the kernel picks and serves one
// connection at a time on a thread of its own, with a behaviour. Every wait
// is bounded by the server's stop, which its destructor gives.
#pragma once

#include "telnet.h"
#include "wire.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

// One connection, as a behaviour sees it: reads that give up when the
// server stops, and writes of whole strings.
class Client {
public:
    Client(int fd, const std::atomic<bool> &stop) : m_fd(fd), m_stop(stop) {}

    // What came within 20 ms, maybe nothing; nullopt once the client
    // closed or the server stops.
    std::optional<std::string> read_some()
    {
        if (m_stop)
            return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            return std::string();
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // What came next; empty once the client closed or the server stops.
    std::string read()
    {
        for (;;) {
            auto some = read_some();
            if (!some || !some->empty())
                return some.value_or("");
        }
    }

    void write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Each byte in a segment of its own.
    void write_byte_by_byte(std::string_view bytes)
    {
        for (const char c : bytes) {
            write({&c, 1});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Waits until the client closes or the server stops, reading nothing.
    void hold()
    {
        while (!m_stop && !read().empty()) {
        }
    }

private:
    int m_fd;
    const std::atomic<bool> &m_stop;
};

class Server {
public:
    using Behaviour = std::function<void(Client &)>;

    explicit Server(Behaviour behaviour) : m_behaviour(std::move(behaviour))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr *>(&a), size) ||
            listen(m_listen, 4) || getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &size))
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Server()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Client client(fd, m_stop);
            m_behaviour(client);
            close(fd);
        }
    }

    Behaviour m_behaviour;
    std::atomic<bool> m_stop{false};
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Telnet's commands in what a client sent, to answer them: option
// requests (verb, option) and subnegotiations (their bytes between SB and
// SE, unescaped), a command split anywhere.
class TelnetCommands {
public:
    struct Command {
        unsigned char verb;  // kWill..kDont, or kSb
        std::string payload; // the option for a verb; SB's bytes for kSb
    };

    std::vector<Command> feed(std::string_view in)
    {
        std::vector<Command> out;
        for (const char c : in) {
            const auto b = static_cast<unsigned char>(c);
            if (m_sub && !m_iac) {
                if (b == kIac)
                    m_iac = true;
                else
                    m_payload.push_back(c);
            } else if (m_sub) {
                m_iac = false;
                if (b == kSe) {
                    out.push_back({kSb, m_payload});
                    m_sub = false;
                } else {
                    m_payload.push_back(c); // IAC IAC
                }
            } else if (m_verb) {
                out.push_back({*m_verb, std::string(1, c)});
                m_verb.reset();
            } else if (m_iac) {
                m_iac = false;
                if (b == kSb) {
                    m_sub = true;
                    m_payload.clear();
                } else if (b >= kWill && b <= kDont) {
                    m_verb = b;
                }
            } else if (b == kIac) {
                m_iac = true;
            }
        }
        return out;
    }

private:
    bool m_iac = false, m_sub = false;
    std::optional<unsigned char> m_verb;
    std::string m_payload;
};

// The request in what came, as the printer finds it; telnet undone first.
class RequestFinder {
public:
    explicit RequestFinder(bool telnet) : m_telnet(telnet) {}

    std::optional<std::uint32_t> feed(std::string_view in)
    {
        std::string data = m_telnet ? m_reader.feed(in) : std::string(in);
        std::string_view rest(data);
        while (!rest.empty()) {
            const auto step = m_decoder.feed(rest);
            if (step.consumed == 0)
                break;
            rest.remove_prefix(step.consumed);
            if (step.event == wire::Decoder::Event::Frame)
                return m_decoder.number();
        }
        return std::nullopt;
    }

private:
    bool m_telnet;
    TelnetReader m_reader;
    wire::Decoder m_decoder;
};

} // namespace peers
