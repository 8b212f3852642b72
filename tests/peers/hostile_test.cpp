// The real library on COM1 against servers that do not behave: each gets a
// clear result within the connect time-out plus the exchange's deadline,
// and no answer where none came.
#include "emulator_process.h"
#include "hostile_servers.h"
#include "named_rows.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using named_rows::PrintTo;
using namespace emulator_test;
using namespace peers;

constexpr auto kConnect = 1000ms;
constexpr auto kAckWait = 1000ms;
constexpr auto kExchange = 3000ms;
// The library's own bound, with room for a machine at load 8.
constexpr auto kBound = kConnect + kExchange + 2s;

const std::string kSale = frame("09", {"1", "CAF\xff", "FF", "2", "450", "0"});

enum class Behaviour { Mute, GarbageOptions, SplitAtEveryByte, ClosesMidAnswer, Http };

void mute(Client &client)
{
    client.hold();
}

// Every option request answered with nonsense: options no one has, WILL
// and WONT at once, COM-PORT answers to commands never sent, an IAC before
// a byte that is no command, and an ACK and an envelope under a number no
// request had.
void garbage_options(Client &client)
{
    static constexpr char kGarbage[] = "\xff\xfb\xfe"
                                       "\xff\xfc\x00\xff\xfb\x00"
                                       "\xff\xfa\x2c\xc8\x01\xff\xf0"
                                       "\xff\xfa\x2c\x65\xff\xf0"
                                       "\xff\x07"
                                       "\x06\x00\x00\x00\x00\x00\x00\x00\x00"
                                       "\x02\xff\xff\x00\x00\x00\x09garbage";
    const std::string garbage(kGarbage, sizeof kGarbage - 1);
    TelnetCommands commands;
    for (std::string in = client.read(); !in.empty(); in = client.read())
        for (std::size_t n = commands.feed(in).size(); n > 0; --n)
            client.write(garbage);
}

// What a well-behaved RFC 2217 server answers to a client's commands:
// BINARY, SUPPRESS-GO-AHEAD and COM-PORT taken, everything else refused,
// and each COM-PORT command echoed under its code plus 100.
std::string rfc2217_replies(const std::vector<TelnetCommands::Command> &commands)
{
    const std::string iac(1, static_cast<char>(kIac));
    std::string out;
    for (const auto &c : commands) {
        if (c.verb == kSb) {
            std::string answer = c.payload;
            if (answer.size() >= 2)
                answer[1] = static_cast<char>(answer[1] + 100);
            out += iac + char(kSb) + telnet_escape(answer) + iac + char(kSe);
            continue;
        }
        const bool known = c.payload[0] == 0 || c.payload[0] == 3 || c.payload[0] == 44;
        if (c.verb == kWill)
            out += iac + char(known ? kDo : kDont) + c.payload;
        else if (c.verb == kDo)
            out += iac + char(known ? kWill : kWont) + c.payload;
    }
    return out;
}

// That server in front of the printer's line, but every byte it sends, of
// its options and of the printer's answer, goes in a segment of its own:
// each IAC sequence arrives split at every byte.
void split_at_every_byte(Client &client, FarEnd &line)
{
    TelnetCommands commands;
    TelnetReader data;
    for (;;) {
        const auto in = client.read_some();
        if (!in)
            return;
        client.write_byte_by_byte(rfc2217_replies(commands.feed(*in)));
        line.send_raw(data.feed(*in));
        std::string answer;
        drain(line.fd(), answer);
        client.write_byte_by_byte(telnet_escape(answer));
    }
}

// The ACK and half the answer, then the connection closed; over telnet
// after answering the options as a good server does.
void closes_mid_answer(Client &client, bool telnet)
{
    RequestFinder finder(telnet);
    TelnetCommands commands;
    for (std::string in = client.read(); !in.empty(); in = client.read()) {
        if (telnet)
            client.write(rfc2217_replies(commands.feed(in)));
        if (const auto number = finder.feed(in)) {
            const std::string answer = *wire::encode_answer({0, 0, "COO=000001\r"}, *number);
            const std::string sent =
                wire::encode_ack(wire::kAck, *number) + answer.substr(0, answer.size() / 2);
            client.write(telnet ? telnet_escape(sent) : sent);
            return;
        }
    }
}

// A web server on the port the technician typed.
void http(Client &client)
{
    client.read();
    client.write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 22\r\n"
                 "Connection: close\r\n\r\n<h1>Bad Request</h1>\r\n");
}

struct Hostile {
    const char *name;
    const char *scheme;
    Behaviour behaviour;
    const char *why; // in the reason; empty for the one server that answers
};

class HostileServer : public testing::TestWithParam<Hostile> {
protected:
    void SetUp() override
    {
        setenv("RD64KV32_CONNECT_TIMEOUT_MS", std::to_string(kConnect.count()).c_str(), 1);
        setenv("RD64KV32_ACK_TIMEOUT_MS", std::to_string(kAckWait.count()).c_str(), 1);
        setenv("RD64KV32_ANSWER_TIMEOUT_MS", "1000", 1);
        setenv("RD64KV32_BYTE_TIMEOUT_MS", "200", 1);
        setenv("RD64KV32_EXCHANGE_TIMEOUT_MS", std::to_string(kExchange.count()).c_str(), 1);
    }
    void TearDown() override
    {
        for (const char *name : {"RD64KV32_COM1", "RD64KV32_CONNECT_TIMEOUT_MS",
                                 "RD64KV32_ACK_TIMEOUT_MS", "RD64KV32_ANSWER_TIMEOUT_MS",
                                 "RD64KV32_BYTE_TIMEOUT_MS", "RD64KV32_EXCHANGE_TIMEOUT_MS"})
            unsetenv(name);
    }
};

std::string text_read()
{
    char text[RD64KV32_VARIABLES_MAX + 1] = {};
    Le_Variaveis(text);
    return text;
}

TEST_P(HostileServer, GetsAClearResultWithinTheBoundAndNoFalseAnswer)
{
    const Hostile &row = GetParam();
    const bool telnet = std::string_view(row.scheme) == "rfc2217";
    std::unique_ptr<EmulatorProcess> printer;
    std::unique_ptr<FarEnd> line;
    if (row.behaviour == Behaviour::SplitAtEveryByte) {
        printer = std::make_unique<EmulatorProcess>();
        ASSERT_FALSE(printer->device().empty()) << printer->log();
        line = std::make_unique<FarEnd>(printer->device());
    }
    Server server([&](Client &client) {
        switch (row.behaviour) {
        case Behaviour::Mute:
            return mute(client);
        case Behaviour::GarbageOptions:
            return garbage_options(client);
        case Behaviour::SplitAtEveryByte:
            return split_at_every_byte(client, *line);
        case Behaviour::ClosesMidAnswer:
            return closes_mid_answer(client, telnet);
        case Behaviour::Http:
            return http(client);
        }
    });
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    setenv("RD64KV32_COM1", (std::string(row.scheme) + "://" + where).c_str(), 1);

    const auto start = Clock::now();
    std::int32_t sent = -1, received = 0, ack = 0, st1 = -1, st2 = -1;
    const bool opened = IniPortaStr("COM1") == 1;
    if (opened) {
        sent = FormataTX(kSale.c_str());
        Status_Rd64KV(&received, &ack, &st1, &st2);
    }
    const std::string text = text_read();
    const auto took = Clock::now() - start;
    if (opened)
        FechaPorta();

    EXPECT_LT(took, kBound);
    if (!*row.why) {
        EXPECT_EQ(sent, RD64KV32_OK) << text;
        EXPECT_EQ(ack, 6);
        EXPECT_NE(text.find("ITENS=1"), std::string::npos) << text;
    } else {
        EXPECT_NE(sent, RD64KV32_OK) << text;
        EXPECT_NE(ack, 6);
        EXPECT_NE(text.find(where), std::string::npos) << "the reason names the server: " << text;
        EXPECT_NE(text.find(row.why), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileServer,
    testing::Values(
        Hostile{"MuteRaw", "socket", Behaviour::Mute, "no reply from the printer"},
        Hostile{"MuteRfc2217", "rfc2217", Behaviour::Mute, "no telnet answer from"},
        Hostile{"GarbageForEveryOption", "rfc2217", Behaviour::GarbageOptions,
                "did not end within"},
        Hostile{"IacSplitAtEveryByte", "rfc2217", Behaviour::SplitAtEveryByte, ""},
        Hostile{"ClosesMidAnswerRaw", "socket", Behaviour::ClosesMidAnswer,
                "closed the connection to"},
        Hostile{"ClosesMidAnswerRfc2217", "rfc2217", Behaviour::ClosesMidAnswer,
                "closed the connection to"},
        Hostile{"HttpRaw", "socket", Behaviour::Http, "saying \"HTTP/1.1 400 Bad Request"},
        Hostile{"HttpRfc2217", "rfc2217", Behaviour::Http, "saying \"HTTP/1.1 400 Bad Request"}),
    named_rows::ByName());

} // namespace
