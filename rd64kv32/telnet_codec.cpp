/*
 * Wraps one libtelnet state in proxy mode, so every negotiation reaches event() instead of being
 * answered by the library. Bytes produced by start(), send() and command() come back through
 * TELNET_EV_SEND and pile up in m_output until take_output() hands them over. Incoming bytes go
 * through receive(), and the decoded serial data lands in the caller's string. Answers, option
 * states and trace notes are kept on the object until they are asked for.
 */
#include "telnet_codec.h"

#include <libtelnet.h>

#include <cstdio>
#include <new>
#include <utility>

namespace rd64kv32 {
namespace {

constexpr unsigned char kComPortOption = 44;
constexpr unsigned char kServerAnswer = 100;

std::string option_name(unsigned char option)
{
    return option == TELNET_TELOPT_BINARY ? "BINARY"
           : option == kComPortOption     ? "COM-PORT-OPTION"
                                          : "option " + std::to_string(option);
}

const char *command_name(unsigned char command)
{
    switch (command) {
    case Signature:
        return "SIGNATURE";
    case SetBaudRate:
        return "SET-BAUDRATE";
    case SetDataSize:
        return "SET-DATASIZE";
    case SetParity:
        return "SET-PARITY";
    case SetStopSize:
        return "SET-STOPSIZE";
    case SetControl:
        return "SET-CONTROL";
    case PurgeData:
        return "PURGE-DATA";
    default:
        return "a COM port command";
    }
}

// Output is cut to fit 160 bytes; formats with only %s leave value unread.
std::string note(const char *format, const char *a, unsigned value = 0)
{
    char line[160];
    std::snprintf(line, sizeof line, format, a, value);
    return line;
}

} // namespace

// libtelnet's own negotiation tells nothing when the far side refuses what
// we asked for; in proxy mode every answer comes to event(), which answers
// what we did not ask for with a refusal.
TelnetCodec::TelnetCodec()
    : m_telnet(telnet_init(nullptr, &TelnetCodec::on_event, TELNET_FLAG_PROXY, this))
{
    // telnet_init failing is treated as running out of memory.
    if (!m_telnet)
        throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec()
{
    telnet_free(m_telnet);
}

void TelnetCodec::start()
{
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_WILL, kComPortOption);
}

void TelnetCodec::send(std::string_view data)
{
    // libtelnet doubles each 0xFF and passes the result back as a TELNET_EV_SEND event.
    telnet_send(m_telnet, data.data(), data.size());
}

void TelnetCodec::command(ComPort command, std::string_view value)
{
    // The subnegotiation body is the command byte followed by its value bytes as given.
    std::string body(1, static_cast<char>(command));
    body.append(value);
    telnet_subnegotiation(m_telnet, kComPortOption, body.data(), body.size());
}

std::string TelnetCodec::take_output()
{
    return std::exchange(m_output, std::string());
}

void TelnetCodec::receive(std::string_view bytes, std::string &data)
{
    // m_data is set only while telnet_recv runs, so data events arriving at any other time are
    // dropped at the check in event().
    m_data = &data;
    telnet_recv(m_telnet, bytes.data(), bytes.size());
    m_data = nullptr;
}

std::vector<std::string> TelnetCodec::take_notes()
{
    return std::exchange(m_notes, {});
}

void TelnetCodec::on_event(telnet_t *, telnet_event_t *event, void *self)
{
    static_cast<TelnetCodec *>(self)->event(*event);
}

void TelnetCodec::event(const telnet_event_t &e)
{
    switch (e.type) {
    case TELNET_EV_DATA:
        if (m_data)
            m_data->append(e.data.buffer, e.data.size);
        return;
    case TELNET_EV_SEND:
        m_output.append(e.data.buffer, e.data.size);
        return;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT: {
        m_heard_telnet = true;
        const bool yes = e.type == TELNET_EV_WILL;
        // BINARY from the server is only recorded. Proxy mode leaves every other offer unanswered,
        // so this code refuses each one with DONT.
        if (e.neg.telopt == TELNET_TELOPT_BINARY)
            m_binary_in = yes ? Answer::Yes : Answer::No;
        else if (yes)
            telnet_negotiate(m_telnet, TELNET_DONT, e.neg.telopt);
        m_notes.push_back(note(yes ? "the server will send %s" : "the server will not send %s",
                               option_name(e.neg.telopt).c_str()));
        return;
    }
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
        m_heard_telnet = true;
        const bool yes = e.type == TELNET_EV_DO;
        if (e.neg.telopt == TELNET_TELOPT_BINARY)
            m_binary_out = yes ? Answer::Yes : Answer::No;
        if (e.neg.telopt == kComPortOption)
            m_com_port = yes ? Answer::Yes : Answer::No;
        // Any option the server asks for other than the two requested is refused with WONT.
        if (yes && e.neg.telopt != TELNET_TELOPT_BINARY && e.neg.telopt != kComPortOption)
            telnet_negotiate(m_telnet, TELNET_WONT, e.neg.telopt);
        m_notes.push_back(note(yes ? "the server takes %s" : "the server refused %s",
                               option_name(e.neg.telopt).c_str()));
        return;
    }
    case TELNET_EV_IAC:
        m_heard_telnet = true;
        return;
    case TELNET_EV_SUBNEGOTIATION:
        m_heard_telnet = true;
        // Only COM port subnegotiations with a body are read.
        if (e.sub.telopt != kComPortOption || e.sub.size == 0)
            return;
        // Codes above 100 are answers. For example, 101 is recorded as the answer to SET-BAUDRATE.
        if (const auto code = static_cast<unsigned char>(e.sub.buffer[0]); code > kServerAnswer) {
            const auto command = static_cast<unsigned char>(code - kServerAnswer);
            m_answers.insert(command);
            unsigned value = 0;
            // Up to four value bytes are read, highest byte first. For example, 00 00 25 80 gives
            // 9600.
            for (std::size_t i = 1; i < e.sub.size && i <= 4; ++i)
                value = value << 8 | static_cast<unsigned char>(e.sub.buffer[i]);
            m_notes.push_back(note("the server answered %s with %u", command_name(command), value));
        }
        return;
    case TELNET_EV_COMPRESS:
        // Only turning compression on is noted; an event that turns it off changes nothing.
        if (e.compress.state) {
            m_compressed = true;
            m_notes.push_back("the server turned on compression, which was never offered");
        }
        return;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
        m_notes.push_back(note("telnet: %s", e.error.msg));
        return;
    default:
        return;
    }
}

} // namespace rd64kv32
