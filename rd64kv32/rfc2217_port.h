// A printer behind a telnet server with RFC 2217's COM port option, which
// also sets the far line's speed and framing: rfc2217://HOST:PORT.
#ifndef RD64KV32_RFC2217_PORT_H
#define RD64KV32_RFC2217_PORT_H

#include "port.h"
#include "tcp_link.h"
#include "telnet_codec.h"

namespace rd64kv32 {

class Rfc2217Port : public Port {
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
    Rfc2217Port(std::unique_ptr<TcpLink> link, Settings settings)
        : m_link(std::move(link)), m_settings(std::move(settings))
    {
    }

    // Waits until done() or deadline, taking what comes; Failed once the
    // far side has closed.
    template <class Done> Io negotiate(Done done, Clock::time_point deadline, Trace &trace);
    // Takes what has come, at most until deadline, into m_data.
    Io take(Clock::time_point deadline, Trace &trace);
    // Sends what the codec has for the far side: its answers and our commands.
    Io flush(Clock::time_point until);
    void send_line_settings();

    std::unique_ptr<TcpLink> m_link;
    Settings m_settings;
    TelnetCodec m_codec;
    Farewell m_farewell;
    // Serial bytes taken from the connection and not yet read.
    std::string m_data;
    // Bytes the last take() had from the connection, telnet's own included.
    std::size_t m_taken = 0;
};

} // namespace rd64kv32

#endif
