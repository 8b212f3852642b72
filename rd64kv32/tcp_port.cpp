#include "tcp_port.h"

#include "messages.h"
#include "trace.h"

#include <algorithm>

namespace rd64kv32 {
namespace {

// ser2net turns a second connection to a port in use away with a line of
// text and a close, at once; this long after connecting shows it.
constexpr std::chrono::milliseconds kTurnedAway{100};

} // namespace

std::string closed_at_once(const Farewell &farewell)
{
    const std::string words = farewell.words();
    if (words.empty())
        return tr("the server closed the connection at once; another bench or program may be "
                  "using the printer there, or the server does not serve this port");
    // Its words say why: the port in use, or its device missing.
    return format(tr("the server closed the connection at once, saying \"%s\""), words.c_str());
}

std::unique_ptr<Port> TcpPort::open(const PortUrl &url, const Settings &settings, Trace &trace,
                                    std::string &why)
{
    const auto started = Clock::now();
    auto link = TcpLink::connect(url, settings.connect_timeout, trace, why);
    if (!link)
        return nullptr;
    std::unique_ptr<TcpPort> port(new TcpPort(std::move(link), settings));
    // A printer speaks only when spoken to: whatever comes now is the server's.
    const auto until = std::min(Clock::now() + kTurnedAway, started + settings.connect_timeout);
    char scratch[512];
    std::size_t got = 0;
    Io io = Io::Done;
    // A server that never pauses must not hold the open past its bound.
    while (Clock::now() < until &&
           (io = port->m_link->receive(scratch, sizeof scratch, until, got)) == Io::Done)
        port->m_farewell.feed(std::string_view(scratch, got));
    if (io == Io::Failed) {
        trace.line("closed by the far side at once");
        why = closed_at_once(port->m_farewell);
        return nullptr;
    }
    return port;
}

void TcpPort::discard_input()
{
    char scratch[4096];
    std::size_t got = 0;
    // What is there now, and no more than a line could have brought: a
    // server that never pauses would keep this going for ever.
    for (std::size_t taken = 0;
         taken < kDiscardLimit &&
         m_link->receive(scratch, sizeof scratch, Clock::now(), got) == Io::Done;
         taken += got)
        m_farewell.feed(std::string_view(scratch, got));
}

Io TcpPort::write_all(std::string_view data, std::chrono::milliseconds stall,
                      Clock::time_point until, Trace &trace)
{
    const Io io = m_link->send_all(data, stall, until);
    if (io == Io::Done)
        trace.bytes("tx", data);
    else if (m_link->closed())
        trace.line("closed by the far side");
    return io;
}

std::chrono::milliseconds TcpPort::queued_output_time() const
{
    return m_settings.line_time(m_link->unsent());
}

Io TcpPort::read_some(char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got,
                      Trace &trace)
{
    const Io io = m_link->receive(buffer, size, deadline, got);
    if (io == Io::Done) {
        m_farewell.feed(std::string_view(buffer, got));
        trace.bytes("rx", std::string_view(buffer, got));
    } else if (io == Io::Failed) {
        trace.line("closed by the far side");
    }
    return io;
}

} // namespace rd64kv32
