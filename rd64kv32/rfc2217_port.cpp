/*
 * Drives a printer reached through a telnet server that speaks RFC 2217. Opening connects over
 * TcpLink and negotiates the binary and COM port options through TelnetCodec. It then sends the
 * line's speed, data size, parity, stop bits and flow control and waits for the answers. After
 * that, every read and write passes through the codec: outgoing data is encoded by it and sent
 * with send_all. Incoming bytes are split by it into serial bytes, kept in m_data until read_some
 * hands them out, and telnet traffic it answers, which flush sends. The serial bytes also feed
 * Farewell, whose words the port reports once the server closes.
 */
#include "rfc2217_port.h"

#include "messages.h"
#include "tcp_port.h"
#include "trace.h"

#include <algorithm>
#include <cstring>

namespace rd64kv32 {
namespace {

// RFC 2217's values for parity, stop bits and flow control.
constexpr unsigned char kParityNone = 1, kParityOdd = 2, kParityEven = 3;
constexpr unsigned char kOneStopBit = 1, kTwoStopBits = 2;
constexpr unsigned char kNoFlow = 1, kHardwareFlow = 3;
// PURGE-DATA's value for the server's buffer of bytes from the printer.
constexpr unsigned char kPurgeReceived = 1;

// Our own telnet (answers to the server, PURGE-DATA) is given up when the
// connection takes no byte of it for this long.
constexpr std::chrono::milliseconds kSendStall{1000};

// The five commands send_line_settings issues; open waits until the codec reports an answer to
// each of them.
constexpr ComPort kLineCommands[] = {SetBaudRate, SetDataSize, SetParity, SetStopSize, SetControl};

std::string byte(unsigned char value)
{
    return std::string(1, static_cast<char>(value));
}

// Moves the notes the codec gathered while decoding into the trace; take() calls it after every
// receive, whether or not the receive succeeded.
void trace_notes(TelnetCodec &codec, Trace &trace)
{
    for (const std::string &note : codec.take_notes())
        trace.line("%s", note.c_str());
}

} // namespace

std::unique_ptr<Port> Rfc2217Port::open(const PortUrl &url, const Settings &settings, Trace &trace,
                                        std::string &why)
{
    // One deadline, taken before connecting, bounds the connection and both negotiations together:
    // with 3000 ms and a connect that takes 1000 ms, the two negotiations share the 2000 ms left.
    const auto deadline = Clock::now() + settings.connect_timeout;
    auto link = TcpLink::connect(url, settings.connect_timeout, trace, why);
    if (!link)
        return nullptr;
    std::unique_ptr<Rfc2217Port> port(new Rfc2217Port(std::move(link), settings));
    TelnetCodec &codec = port->m_codec;
    codec.start();
    const auto options_answered = [&] {
        return codec.binary_in() != Answer::None && codec.binary_out() != Answer::None &&
               codec.com_port() != Answer::None;
    };
    // Only Failed, a closed connection, ends the open here; a TimedOut falls through to the checks
    // below, which tell a silent server from one that answered only in part.
    if (port->negotiate(options_answered, deadline, trace) == Io::Failed) {
        why = closed_at_once(port->m_farewell);
        return nullptr;
    }
    if (!codec.heard_telnet()) {
        why = format(tr("no telnet answer from %s within %lld ms: it does not speak RFC 2217; "
                        "for a server that relays raw bytes write socket://"),
                     printable(settings.device).c_str(),
                     static_cast<long long>(settings.connect_timeout.count()));
        return nullptr;
    }
    if (!options_answered())
        trace.line("the server did not answer every option within %lld ms; going on without",
                   static_cast<long long>(settings.connect_timeout.count()));
    // Without the option the server keeps its own line settings, which may
    // be the printer's already.
    if (codec.com_port() != Answer::Yes) {
        trace.line("the line's speed and framing stay the server's own");
        return port;
    }
    // Sent only once the server accepted the COM port option; the commands queue in the codec and
    // go out on negotiate's first flush.
    port->send_line_settings();
    const auto settings_answered = [&] {
        return std::all_of(std::begin(kLineCommands), std::end(kLineCommands),
                           [&](ComPort c) { return codec.answered(c); });
    };
    if (port->negotiate(settings_answered, deadline, trace) == Io::Failed) {
        why = closed_at_once(port->m_farewell);
        return nullptr;
    }
    if (!settings_answered())
        trace.line("the server did not answer every line setting within %lld ms; going on",
                   static_cast<long long>(settings.connect_timeout.count()));
    return port;
}

void Rfc2217Port::send_line_settings()
{
    const wire::Framing &f = m_settings.character;
    const unsigned baud = m_settings.baud;
    // Four bytes, most significant first: 9600, which is 0x2580, goes as 00 00 25 80.
    const std::string rate{static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                           static_cast<char>(baud >> 8), static_cast<char>(baud)};
    m_codec.command(SetBaudRate, rate);
    m_codec.command(SetDataSize, byte(static_cast<unsigned char>(f.data_bits)));
    // Any parity other than O or E, N included, is sent as none.
    m_codec.command(SetParity, byte(f.parity == 'O'   ? kParityOdd
                                    : f.parity == 'E' ? kParityEven
                                                      : kParityNone));
    m_codec.command(SetStopSize, byte(f.stop_bits == 2 ? kTwoStopBits : kOneStopBit));
    m_codec.command(SetControl, byte(m_settings.rtscts ? kHardwareFlow : kNoFlow));
}

template <class Done> Io Rfc2217Port::negotiate(Done done, Clock::time_point deadline, Trace &trace)
{
    // A server that never pauses must not hold the wait past its deadline.
    while (!done() && Clock::now() < deadline) {
        // Flushing before each take sends the codec's answers to what the last take brought, so
        // the server can go on negotiating.
        if (flush(deadline) == Io::Failed)
            return Io::Failed;
        const Io io = take(deadline, trace);
        if (io != Io::Done)
            return io;
    }
    // When done, a last flush sends the answers to the final batch; otherwise the deadline passed
    // and the caller decides what that means.
    return done() ? flush(deadline) : Io::TimedOut;
}

Io Rfc2217Port::flush(Clock::time_point until)
{
    const std::string out = m_codec.take_output();
    return out.empty() ? Io::Done : m_link->send_all(out, kSendStall, until);
}

Io Rfc2217Port::take(Clock::time_point deadline, Trace &trace)
{
    char raw[4096];
    std::size_t got = 0;
    // A codec that reports compressed() is treated as a failed connection before anything is read.
    if (m_codec.compressed())
        return Io::Failed;
    const Io io = m_link->receive(raw, sizeof raw, deadline, got);
    // Kept for discard_input, which counts raw bytes, telnet's included, against its limit.
    m_taken = io == Io::Done ? got : 0;
    if (io == Io::Done) {
        const std::size_t before = m_data.size();
        m_codec.receive(std::string_view(raw, got), m_data);
        // Only the serial bytes this take appended are fed to Farewell, never the telnet bytes.
        m_farewell.feed(std::string_view(m_data).substr(before));
    } else if (io == Io::Failed) {
        trace.line("closed by the far side");
    }
    trace_notes(m_codec, trace);
    return io;
}

void Rfc2217Port::discard_input()
{
    if (m_codec.com_port() == Answer::Yes) {
        // Asks the server to drop what it holds from the printer too; kSendStall bounds that send.
        m_codec.command(PurgeData, byte(kPurgeReceived));
        flush(Clock::now() + kSendStall);
    }
    Trace quiet;
    // A deadline of now makes each take return as soon as nothing more has arrived. The loop stops
    // at kDiscardLimit raw bytes, so a printer that keeps talking cannot hold it forever. Notes go
    // to a local Trace, not the caller's.
    for (std::size_t taken = 0; taken < kDiscardLimit && take(Clock::now(), quiet) == Io::Done;
         taken += m_taken)
        m_data.clear();
    m_data.clear();
}

Io Rfc2217Port::write_all(std::string_view data, std::chrono::milliseconds stall,
                          Clock::time_point until, Trace &trace)
{
    m_codec.send(data);
    // The codec's output, not data itself, goes on the wire, and only the caller's data is traced
    // as tx, and only on success.
    const Io io = m_link->send_all(m_codec.take_output(), stall, until);
    if (io == Io::Done)
        trace.bytes("tx", data);
    else if (m_link->closed())
        trace.line("closed by the far side");
    return io;
}

std::chrono::milliseconds Rfc2217Port::queued_output_time() const
{
    // Counts only bytes still queued in this host's socket, timed at the configured line speed;
    // what the server itself holds is not seen.
    return m_settings.line_time(m_link->unsent());
}

Io Rfc2217Port::read_some(char *buffer, std::size_t size, Clock::time_point deadline,
                          std::size_t &got, Trace &trace)
{
    // Option answers and commands carry no serial byte: wait on for one,
    // but not past the deadline, however much of them comes.
    while (m_data.empty()) {
        // Checked before every take, since telnet traffic alone keeps take returning Done while
        // m_data stays empty.
        if (Clock::now() >= deadline)
            return Io::TimedOut;
        if (const Io io = take(deadline, trace); io != Io::Done)
            return io;
        if (flush(deadline) == Io::Failed)
            return Io::Failed;
    }
    // Hands out at most size bytes from the front; the rest stay for the next call.
    got = std::min(size, m_data.size());
    std::memcpy(buffer, m_data.data(), got);
    m_data.erase(0, got);
    trace.bytes("rx", std::string_view(buffer, got));
    return Io::Done;
}

} // namespace rd64kv32
