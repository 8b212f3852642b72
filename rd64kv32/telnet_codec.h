// Telnet for RFC 2217 over libtelnet: the serial bytes with 0xFF doubled
// going out and undone coming in, the options negotiated, the COM port
// option's commands sent and their answers noted.
#ifndef RD64KV32_TELNET_CODEC_H
#define RD64KV32_TELNET_CODEC_H

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace rd64kv32 {

// RFC 2217's commands, as the client sends them; a server answers each
// with its number plus 100.
enum ComPort : unsigned char {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};

// What the far side said to an option we asked for.
enum class Answer { None, Yes, No };

class TelnetCodec {
public:
    TelnetCodec();
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec &) = delete;
    TelnetCodec &operator=(const TelnetCodec &) = delete;

    // Asks for BINARY both ways and for the COM port option.
    void start();
    void send(std::string_view data);
    void command(ComPort command, std::string_view value);

    // The bytes to put on the connection since the last call.
    std::string take_output();

    // Takes bytes from the connection; the serial bytes among them go on data.
    void receive(std::string_view bytes, std::string &data);

    // What the network did since the last call, as trace lines.
    std::vector<std::string> take_notes();

    Answer binary_in() const { return m_binary_in; }
    Answer binary_out() const { return m_binary_out; }
    Answer com_port() const { return m_com_port; }
    // Whether any telnet command came at all: a telnet server's sign.
    bool heard_telnet() const { return m_heard_telnet; }
    // Whether the server turned on compression (MCCP), which we never offer:
    // libtelnet inflates what follows, and a stream that does not inflate is
    // lost, so the connection cannot be trusted from then on.
    bool compressed() const { return m_compressed; }
    // Whether the server answered command.
    bool answered(ComPort command) const { return m_answers.count(command) > 0; }

private:
    static void on_event(telnet_t *telnet, telnet_event_t *event, void *self);
    void event(const telnet_event_t &event);

    telnet_t *m_telnet;
    std::string m_output;
    std::string *m_data = nullptr;
    std::vector<std::string> m_notes;
    Answer m_binary_in = Answer::None;
    Answer m_binary_out = Answer::None;
    Answer m_com_port = Answer::None;
    bool m_heard_telnet = false;
    bool m_compressed = false;
    std::set<unsigned char> m_answers;
};

} // namespace rd64kv32

#endif
