// librd64kv32.so with its printer behind a server on loopback, as
// socket://HOST:PORT and rfc2217://HOST:PORT: the same results as on the
// line itself, a second bench turned away, the far side's close, a server
// that floods, the trace.
#include "child.h"
#include "net_peer.h"
#include "network.h"
#include "one_exchange.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace network_test;
using library_test::exchange_once;
using library_test::Exchanged;
using library_test::in_child;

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
    if (direct.answered()) {
        EXPECT_EQ(networked.variables.size(), direct.variables.size());
    }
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
    // The answer among the flood: a reader slower than the flood (a loaded
    // machine, the sanitizers) may meet it only after its wait is over, but
    // never takes a false one.
    const auto first = Clock::now();
    const int32_t answered = FormataTX("A1");
    EXPECT_LT(Clock::now() - first, kNoHang);
    if (answered == RD64KV32_OK) {
        EXPECT_EQ(reason(), "ok");
    } else {
        EXPECT_TRUE(answered == RD64KV32_ERR_NO_ACK || answered == RD64KV32_ERR_NO_ANSWER ||
                    answered == RD64KV32_ERR_DEADLINE)
            << answered << ": " << reason();
    }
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
    // The answer's variables, "FF FF" on the line: never "FF FF FF FF". The
    // bytes read, joined: a read may end between the two.
    std::string received;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const auto rx = line.find(" rx ");
        if (rx != std::string::npos)
            received += line.substr(rx + 3, line.find('|') - rx - 3);
    }
    const std::string bytes = std::regex_replace(received, std::regex(" +"), " ");
    EXPECT_NE(bytes.find(" FF FF "), std::string::npos) << trace;
    EXPECT_EQ(bytes.find(" FF FF FF FF"), std::string::npos) << trace;
}

} // namespace
