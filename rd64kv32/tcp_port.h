// A printer behind a server that relays the serial line's bytes as they are
// over TCP: socket://HOST:PORT.
#ifndef RD64KV32_TCP_PORT_H
#define RD64KV32_TCP_PORT_H

#include "port.h"
#include "tcp_link.h"

namespace rd64kv32 {

// Why a server closed a connection as soon as it took it, with its words.
std::string closed_at_once(const Farewell &farewell);

class TcpPort : public Port {
public:
    static std::unique_ptr<Port> open(const PortUrl &url, const Settings &settings, Trace &trace,
                                      std::string &why);

    const Settings &settings() const override { return m_settings; }
    void discard_input() override;
    Io write_all(std::string_view data, std::chrono::milliseconds stall, Clock::time_point until,
                 Trace &trace) override;
    std::chrono::milliseconds queued_output_time() const override;
    Io read_some(char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got,
                 Trace &trace) override;
    bool networked() const override { return true; }
    std::string farewell() const override { return m_farewell.words(); }

private:
    TcpPort(std::unique_ptr<TcpLink> link, Settings settings)
        : m_link(std::move(link)), m_settings(std::move(settings))
    {
    }

    std::unique_ptr<TcpLink> m_link;
    Settings m_settings;
    Farewell m_farewell;
};

} // namespace rd64kv32

#endif
