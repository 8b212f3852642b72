// librd64kv32.so with its printer behind a server on loopback, as
// socket://HOST:PORT and rfc2217://HOST:PORT: the same results as on the
// line itself, the connection's failures with their reasons within the
// connect time-out, a second bench turned away, the far side's close.
#include "child.h"
#include "fault_peer.h"
#include "named_rows.h"
#include "net_peer.h"
#include "one_exchange.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;
using library_test::exchange_once;
using library_test::Exchanged;
using library_test::in_child;
using named_rows::PrintTo;
using Clock = std::chrono::steady_clock;

constexpr auto kNoHang = 10s;

const char *const kSettings[] = {
    "RD64KV32_COM1",
    "RD64KV32_BAUD",
    "RD64KV32_FRAMING",
    "RD64KV32_FLOW",
    "RD64KV32_ACK_TIMEOUT_MS",
    "RD64KV32_ANSWER_TIMEOUT_MS",
    "RD64KV32_BYTE_TIMEOUT_MS",
    "RD64KV32_CONNECT_TIMEOUT_MS",
    "RD64KV32_EXCHANGE_TIMEOUT_MS",
    "RD64KV32_TRACE",
};

std::string reason()
{
    char buffer[RD64KV32_VARIABLES_MAX + 1] = {};
    Le_Variaveis(buffer);
    return buffer;
}

// Every byte value, 0xFF among them at both ends of the variables.
wire::Answer answer_with_ff()
{
    wire::Answer a{0x40, 0xFF, "\xFF"};
    for (int b = 1; b < 256; ++b)
        a.variables.push_back(static_cast<char>(b));
    return a;
}

class Network : public testing::Test {
protected:
    void SetUp() override
    {
        clear();
        setenv("RD64KV32_ACK_TIMEOUT_MS", "500", 1);
        setenv("RD64KV32_ANSWER_TIMEOUT_MS", "500", 1);
        setenv("RD64KV32_BYTE_TIMEOUT_MS", "150", 1);
    }
    void TearDown() override
    {
        FechaPorta();
        clear();
    }
    static void clear()
    {
        for (const char *name : kSettings)
            unsetenv(name);
    }
    static void use(const std::string &port) { setenv("RD64KV32_COM1", port.c_str(), 1); }

    FaultPeer printer;
};

struct SameCase {
    const char *name;
    Serve serve;
    Fault fault;
};

class SameAsOnTheLine : public Network, public testing::WithParamInterface<SameCase> {};

// Whatever the printer does, the bench reads the same through the server
// as on the line: the result, the status boxes and the variables. A reason
// names the port, so only its start is compared.
TEST_P(SameAsOnTheLine, EveryEntryPointReportsTheSame)
{
    const SameCase &c = GetParam();
    printer.set(c.fault, answer_with_ff());
    NetPeer server(c.serve, printer.device());

    use(printer.device());
    const Exchanged direct = exchange_once("A1");
    use(server.url());
    const Exchanged networked = exchange_once("A1");

    EXPECT_EQ(networked.result, direct.result);
    EXPECT_EQ(networked.status, direct.status);
    EXPECT_EQ(networked.read, direct.read);
    EXPECT_EQ(networked.received, direct.received);
    EXPECT_EQ(networked.ack, direct.ack);
    EXPECT_EQ(networked.st1, direct.st1);
    EXPECT_EQ(networked.st2, direct.st2);
    const auto start = [](const std::string &text) { return text.substr(0, text.find(" on ")); };
    EXPECT_EQ(start(networked.variables), start(direct.variables));
    if (direct.answered())
        EXPECT_EQ(networked.variables.size(), direct.variables.size());
    EXPECT_EQ(printer.requests().size(), 2u);
}

std::vector<SameCase> same_cases()
{
    const std::pair<const char *, Fault> faults[] = {
        {"Answered", Fault::None},       {"Nak", Fault::Nak},
        {"Silent", Fault::Silence},      {"Damaged", Fault::DamagedAnswer},
        {"StrayByte", Fault::StrayByte}, {"BareAck", Fault::BareAck},
        {"AckOnly", Fault::AckOnly},     {"Oversize", Fault::OversizeVariables},
    };
    static std::vector<std::string> names;
    std::vector<SameCase> cases;
    for (const auto &[serve, scheme] :
         {std::pair{Serve::Raw, "Socket"}, {Serve::Telnet, "Rfc2217"}})
        for (const auto &[fault_name, fault] : faults) {
            names.push_back(std::string(scheme) + fault_name);
            cases.push_back({nullptr, serve, fault});
        }
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].name = names[i].c_str();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Servers, SameAsOnTheLine, testing::ValuesIn(same_cases()),
                         named_rows::ByName());

// A port bound and closed again: nothing listens there.
std::uint16_t closed_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// A server whose accept queue is full: the kernel drops further SYNs, so
// a connect there is never answered.
class FullServer {
public:
    FullServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(m_listen, 0);
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &size);
        port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            m_filling.push_back(fd);
        }
        std::this_thread::sleep_for(50ms);
    }
    ~FullServer()
    {
        for (const int fd : m_filling)
            close(fd);
        close(m_listen);
    }
    std::uint16_t port = 0;

private:
    int m_listen;
    std::vector<int> m_filling;
};

struct RefusalCase {
    const char *name;
    std::function<std::string(std::uint16_t closed, std::uint16_t full)> url;
    std::function<std::string(std::uint16_t closed, std::uint16_t full)> told;
    bool waits_the_bound;
};

class ConnectFails : public Network, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ConnectFails, AtOnceOrAtItsBoundWithItsReason)
{
    const RefusalCase &c = GetParam();
    const FullServer full;
    const std::uint16_t closed = closed_port();
    const std::string url = c.url(closed, full.port);
    use(url);
    setenv("RD64KV32_CONNECT_TIMEOUT_MS", "400", 1);
    const auto start = Clock::now();
    EXPECT_EQ(IniPortaStr("COM1"), 0);
    const auto took = Clock::now() - start;
    EXPECT_EQ(reason(), "cannot open COM1 (" + url + "): " + c.told(closed, full.port));
    if (c.waits_the_bound)
        EXPECT_GE(took, 400ms);
    // The system's own wait for a connection is minutes long.
    EXPECT_LT(took, kNoHang);
    EXPECT_EQ(FormataTX("A1"), RD64KV32_ERR_NOT_OPEN);
}

const auto kLoopback = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectFails,
    testing::Values(
        RefusalCase{"NameNotFound",
                    [](auto, auto) { return std::string("socket://printer.invalid:4001"); },
                    [](auto, auto) {
                        return std::string("the name printer.invalid was not found; check it, "
                                           "or write the server's address");
                    },
                    false},
        RefusalCase{"NothingListens",
                    [](auto closed, auto) { return "rfc2217://" + kLoopback(closed); },
                    [](auto closed, auto) {
                        return "nothing listens on " + kLoopback(closed) +
                               " (connection refused); check the port and that the server runs";
                    },
                    false},
        RefusalCase{"Ipv6NothingListens",
                    [](auto closed, auto) { return "socket://[::1]:" + std::to_string(closed); },
                    [](auto closed, auto) {
                        return "nothing listens on [::1]:" + std::to_string(closed) +
                               " (connection refused); check the port and that the server runs";
                    },
                    false},
        RefusalCase{"NoAnswer", [](auto, auto full) { return "socket://" + kLoopback(full); },
                    [](auto, auto full) {
                        return "no answer from " + kLoopback(full) +
                               " within 400 ms; check the address, that the server is on and "
                               "the network between, or raise CONNECT_TIMEOUT_MS";
                    },
                    true}),
    named_rows::ByName());

class Exclusive : public Network, public testing::WithParamInterface<SameCase> {};

// A second bench on the same server and port is turned away with the
// server's words, and the first one keeps the printer.
TEST_P(Exclusive, SecondBenchTurnedAwayFirstKeepsWorking)
{
    printer.set(Fault::None, wire::Answer{1, 2, "ok"});
    NetPeer server(GetParam().serve, printer.device());
    use(server.url());
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    ASSERT_EQ(FormataTX("A1"), RD64KV32_OK);

    const auto second = in_child([] {
        // Opened, or turned away at its first exchange: never an answer.
        if (IniPortaStr("COM1") == 1 && FormataTX("A1") == RD64KV32_OK)
            return 1;
        std::fprintf(stderr, "%s", reason().c_str());
        return 0;
    });
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.err.find(server.url()), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("\"Port already in use\""), std::string::npos) << second.err;
    EXPECT_EQ(server.connections(), 2);

    EXPECT_EQ(FormataTX("A2"), RD64KV32_OK);
    EXPECT_EQ(reason(), "ok");
    EXPECT_EQ(printer.requests(), (std::vector<std::string>{"A1", "A2"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, Exclusive,
                         testing::Values(SameCase{"Socket", Serve::Raw, Fault::None},
                                         SameCase{"Rfc2217", Serve::Telnet, Fault::None}),
                         named_rows::ByName());

class FarSide : public Network, public testing::WithParamInterface<SameCase> {};

TEST_P(FarSide, ClosingAtOnceIsTheServersWords)
{
    NetPeer server(GetParam().serve, printer.device(), Mood::ClosesAtOnce);
    use(server.url());
    EXPECT_EQ(IniPortaStr("COM1"), 0);
    EXPECT_EQ(reason(), "cannot open COM1 (" + server.url() +
                            "): the server closed the connection at once, saying \"Port already in "
                            "use\"");
}

// The server going away mid-answer is the line gone: the reason names the
// server, the next command fails at once, and the port opens again.
TEST_P(FarSide, ClosedMidExchangeIsTheLineGone)
{
    printer.set(Fault::None, wire::Answer{1, 2, "ok"});
    NetPeer server(GetParam().serve, printer.device());
    use(server.url());
    setenv("RD64KV32_ACK_TIMEOUT_MS", "5000", 1);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    server.close_on_answer();
    const auto start = Clock::now();
    EXPECT_EQ(FormataTX("A1"), RD64KV32_ERR_NO_ACK);
    EXPECT_LT(Clock::now() - start, 5s) << "waited out the ACK time-out";
    const std::string gone = "the server " + server.url() +
                             " closed the connection to the printer on COM1; check the server and "
                             "that the printer is on, then open the port again (FechaPorta, then "
                             "IniPortaStr)";
    EXPECT_EQ(reason(), gone);
    EXPECT_EQ(FormataTX("A2"), RD64KV32_ERR_WRITE);
    EXPECT_EQ(reason(), gone);
    FechaPorta();
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(FormataTX("A3"), RD64KV32_OK);
    EXPECT_EQ(reason(), "ok");
}

INSTANTIATE_TEST_SUITE_P(Servers, FarSide,
                         testing::Values(SameCase{"Socket", Serve::Raw, Fault::None},
                                         SameCase{"Rfc2217", Serve::Telnet, Fault::None}),
                         named_rows::ByName());

struct LineCase {
    const char *name;
    const char *baud, *framing, *flow;
    std::vector<std::string> commands;
};

class Rfc2217Line : public Network, public testing::WithParamInterface<LineCase> {};

// The configured line goes to the server before the first command, and
// every exchange first purges what the server holds from the printer.
TEST_P(Rfc2217Line, SettingsSentAndInputPurged)
{
    const LineCase &c = GetParam();
    printer.set(Fault::None, wire::Answer{1, 2, "ok"});
    NetPeer server(Serve::Telnet, printer.device());
    use(server.url());
    setenv("RD64KV32_BAUD", c.baud, 1);
    setenv("RD64KV32_FRAMING", c.framing, 1);
    setenv("RD64KV32_FLOW", c.flow, 1);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(server.commands(), c.commands);
    ASSERT_EQ(FormataTX("A1"), RD64KV32_OK);
    auto purged = c.commands;
    purged.push_back(std::string("\x0C\x01", 2));
    EXPECT_EQ(server.commands(), purged);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217Line,
    testing::Values(
        LineCase{"Default",
                 "9600",
                 "8N1",
                 "none",
                 {std::string("\x01\x00\x00\x25\x80", 5), std::string("\x02\x08"),
                  std::string("\x03\x01"), std::string("\x04\x01"), std::string("\x05\x01")}},
        LineCase{"SevenEvenTwoRtsCts",
                 "115200",
                 "7E2",
                 "rtscts",
                 {std::string("\x01\x00\x01\xC2\x00", 5), std::string("\x02\x07"),
                  std::string("\x03\x03"), std::string("\x04\x02"), std::string("\x05\x03")}},
        LineCase{"FiveOddOne",
                 "1200",
                 "5O1",
                 "none",
                 {std::string("\x01\x00\x00\x04\xB0", 5), std::string("\x02\x05"),
                  std::string("\x03\x02"), std::string("\x04\x01"), std::string("\x05\x01")}}),
    named_rows::ByName());

struct OptionCase {
    const char *name;
    Mood mood;
    bool opens;
    bool waits_the_bound;
};

class Rfc2217Options : public Network, public testing::WithParamInterface<OptionCase> {};

// An option's answer is waited for no longer than the connect time-out,
// and the port goes on without it where a telnet server answers at all.
TEST_P(Rfc2217Options, NeverWaitedForBeyondTheBound)
{
    const OptionCase &c = GetParam();
    printer.set(Fault::None, wire::Answer{1, 2, "ok"});
    NetPeer server(Serve::Telnet, printer.device(), c.mood);
    use(server.url());
    setenv("RD64KV32_CONNECT_TIMEOUT_MS", "400", 1);
    const auto start = Clock::now();
    EXPECT_EQ(IniPortaStr("COM1"), c.opens ? 1 : 0) << reason();
    const auto took = Clock::now() - start;
    if (c.waits_the_bound)
        EXPECT_GE(took, 400ms);
    EXPECT_LT(took, kNoHang);
    if (c.opens) {
        EXPECT_EQ(FormataTX("A1"), RD64KV32_OK);
        EXPECT_EQ(reason(), "ok");
    } else {
        EXPECT_EQ(reason(), "cannot open COM1 (" + server.url() + "): no telnet answer from " +
                                server.url() +
                                " within 400 ms: it does not speak RFC 2217; for a server that "
                                "relays raw bytes write socket://");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217Options,
    testing::Values(OptionCase{"LineSettingsUnanswered", Mood::UnansweredLine, true, true},
                    OptionCase{"ComPortRefused", Mood::RefusesComPort, true, false},
                    OptionCase{"NeverSpeaks", Mood::Mute, false, true}),
    named_rows::ByName());

class Flood : public Network, public testing::WithParamInterface<SameCase> {};

// A server that sends without a pause holds neither the open nor the
// exchange past its bound: a wait that looks at the clock only when
// nothing comes would never end. The printer's answer among the flood is
// still found; a silent printer is still no reply.
TEST_P(Flood, EveryWaitStillEndsAtItsBound)
{
    printer.set(Fault::None, wire::Answer{1, 2, "ok"});
    NetPeer server(GetParam().serve, printer.device(), Mood::Floods);
    use(server.url());
    setenv("RD64KV32_CONNECT_TIMEOUT_MS", "400", 1);
    setenv("RD64KV32_EXCHANGE_TIMEOUT_MS", "2000", 1);
    const auto start = Clock::now();
    ASSERT_EQ(IniPortaStr("COM1"), 1) << reason();
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(FormataTX("A1"), RD64KV32_OK);
    EXPECT_EQ(reason(), "ok");
    // Raw, the flood is line noise that keeps the acknowledgement's wait
    // open until the exchange's deadline, as on a local line; over telnet it
    // carries no serial byte.
    printer.set(Fault::Silence);
    const auto sent = Clock::now();
    const int32_t result = FormataTX("A2");
    EXPECT_LT(Clock::now() - sent, kNoHang);
    EXPECT_TRUE(result == RD64KV32_ERR_NO_ACK || result == RD64KV32_ERR_DEADLINE) << result;
    EXPECT_NE(reason().find("COM1 (" + server.url() + ")"), std::string::npos) << reason();
}

INSTANTIATE_TEST_SUITE_P(Servers, Flood,
                         testing::Values(SameCase{"Socket", Serve::Raw, Fault::None},
                                         SameCase{"Rfc2217", Serve::Telnet, Fault::None}),
                         named_rows::ByName());

// The trace shows what the network did and the serial bytes as the printer
// sent them, each 0xFF once.
TEST_F(Network, TraceShowsTheNetworkAndTheUnescapedBytes)
{
    printer.set(Fault::None, wire::Answer{1, 2, "\xFF\xFF"});
    NetPeer server(Serve::Telnet, printer.device());
    use(server.url());
    char name[] = "/tmp/network_trace.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("RD64KV32_TRACE", name, 1);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    ASSERT_EQ(FormataTX("A1"), RD64KV32_OK);
    FechaPorta();
    unsetenv("RD64KV32_TRACE");
    FechaPorta();
    std::ifstream file(name);
    std::stringstream text;
    text << file.rdbuf();
    unlink(name);
    const std::string trace = text.str();
    EXPECT_NE(trace.find("connected to 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("the server takes COM-PORT-OPTION"), std::string::npos) << trace;
    EXPECT_NE(trace.find("the server answered SET-BAUDRATE with 9600"), std::string::npos);
    // The answer's variables, "FF FF" on the line: never "FF FF FF FF".
    EXPECT_NE(trace.find("FF FF "), std::string::npos);
    EXPECT_EQ(trace.find("FF FF FF FF"), std::string::npos) << trace;
}

} // namespace
