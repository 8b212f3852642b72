// Opening a port on the network: every failure with its reason, at once or
// at the connect time-out, never the system's minutes; RFC 2217's line
// settings and options, each answer waited for no longer than that bound.
#include "net_peer.h"
#include "network.h"

#include <clocale>
#include <functional>

namespace {

using namespace network_test;

// A server whose accept queue is full: the kernel drops further SYNs, so
// a connect there is never answered.
class FullServer {
public:
    // Backlog 0 and four non-blocking connects fill the accept queue; the sockets stay open until
    // destruction so it stays full for the whole test, and non-blocking connects keep the
    // constructor from waiting on the ones left unanswered.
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
        // Gives the handshakes time to fill the queue before the library connects.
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

// Both lambdas take both ports so each case builds its URL and expected reason from whichever it
// needs; waits_the_bound marks the case that must last at least the connect time-out.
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
    // Built for every case, so each URL lambda can be handed the full server's port.
    const FullServer full;
    const std::uint16_t closed = closed_port();
    const std::string url = c.url(closed, full.port);
    use(url);
    setenv("RD64KV32_CONNECT_TIMEOUT_MS", "400", 1);
    const auto start = Clock::now();
    EXPECT_EQ(IniPortaStr("COM1"), 0);
    const auto took = Clock::now() - start;
    EXPECT_EQ(reason(), "cannot open COM1 (" + url + "): " + c.told(closed, full.port));
    if (c.waits_the_bound) {
        EXPECT_GE(took, 400ms);
    }
    // The system's own wait for a connection is minutes long.
    EXPECT_LT(took, kNoHang);
    // The failed open leaves no port behind: the next command finds none open.
    EXPECT_EQ(FormataTX("A1"), RD64KV32_ERR_NOT_OPEN);
}

const auto kLoopback = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectFails,
    testing::Values(
        RefusalCase{"NameNotFound",
                    [](auto, auto) { return std::string("socket://printer.invalid:4001"); },
                    [](auto, auto) {
                        // The .invalid domain is reserved never to resolve, so the lookup fails
                        // without depending on any real name server.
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
                        // The address keeps its brackets in the reason, as it was written in the
                        // URL.
                        return "nothing listens on [::1]:" + std::to_string(closed) +
                               " (connection refused); check the port and that the server runs";
                    },
                    false},
        RefusalCase{"NoAnswer", [](auto, auto full) { return "socket://" + kLoopback(full); },
                    [](auto, auto full) {
                        // The only case waiting the full 400 ms, since the dropped SYN gets
                        // neither acceptance nor refusal.
                        return "no answer from " + kLoopback(full) +
                               " within 400 ms; check the address, that the server is on and "
                               "the network between, or raise CONNECT_TIMEOUT_MS";
                    },
                    true}),
    named_rows::ByName());

// The reasons are in the caller's language, as on a local line.
TEST_F(Network, ReasonsInPortuguese)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    setenv("LANG", "pt_BR.UTF-8", 1);
    // LC_ALL and LANGUAGE would override LANG, so both are cleared for LANG to take effect.
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr)
        << "pt_BR.UTF-8 is not generated; scripts/install-deps.sh test does it";
    const std::uint16_t closed = closed_port();
    use("socket://127.0.0.1:" + std::to_string(closed));
    EXPECT_EQ(IniPortaStr("COM1"), 0);
    const std::string told = reason();
    // The printer's device is never opened here, as ClosesAtOnce turns the connection away first.
    NetPeer server(Serve::Raw, printer.device(), Mood::ClosesAtOnce);
    use(server.url());
    EXPECT_EQ(IniPortaStr("COM1"), 0);
    const std::string turned_away = reason();
    // Both reasons are taken first and the locale put back before any check, so later tests run in
    // the saved locale.
    unsetenv("LANG");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(told.find("nada escuta em 127.0.0.1:" + std::to_string(closed)), std::string::npos)
        << told;
    // The server's own words stay as sent, quoted inside the Portuguese sentence.
    EXPECT_NE(turned_away.find("dizendo \"Port already in use\""), std::string::npos)
        << turned_away;
}

class TurnedAway : public Network, public testing::WithParamInterface<SameCase> {};

TEST_P(TurnedAway, ClosingAtOnceIsTheServersWords)
{
    NetPeer server(GetParam().serve, printer.device(), Mood::ClosesAtOnce);
    use(server.url());
    EXPECT_EQ(IniPortaStr("COM1"), 0);
    EXPECT_EQ(reason(), "cannot open COM1 (" + server.url() +
                            "): the server closed the connection at once, saying \"Port already in "
                            "use\"");
}

INSTANTIATE_TEST_SUITE_P(Servers, TurnedAway,
                         testing::Values(SameCase{"Socket", Serve::Raw, Fault::None},
                                         SameCase{"Rfc2217", Serve::Telnet, Fault::None}),
                         named_rows::ByName());

struct LineCase {
    const char *name;
    const char *baud, *framing, *flow;
    // The COM port commands in the order the server must receive them while the port opens.
    std::vector<std::string> commands;
};

class Rfc2217Line : public Network, public testing::WithParamInterface<LineCase> {};

// The configured line goes to the server before the first command, and
// every exchange first purges what the server holds from the printer.
TEST_P(Rfc2217Line, SettingsSentAndInputPurged)
{
    const LineCase &c = GetParam();
    // Gives FormataTX an answer to read once the line is relayed.
    printer.set(Fault::None, wire::Answer{1, 2, "ok"});
    NetPeer server(Serve::Telnet, printer.device());
    use(server.url());
    setenv("RD64KV32_BAUD", c.baud, 1);
    setenv("RD64KV32_FRAMING", c.framing, 1);
    setenv("RD64KV32_FLOW", c.flow, 1);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    // All settings arrive during IniPortaStr, before any command.
    EXPECT_EQ(server.commands(), c.commands);
    ASSERT_EQ(FormataTX("A1"), RD64KV32_OK);
    // The exchange adds exactly one command after the settings.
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

// opens is whether IniPortaStr must succeed; waits_the_bound whether it must take at least the
// connect time-out.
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
    if (c.waits_the_bound) {
        EXPECT_GE(took, 400ms);
    }
    EXPECT_LT(took, kNoHang);
    if (c.opens) {
        EXPECT_EQ(FormataTX("A1"), RD64KV32_OK);
        // After a good exchange the variables read back are the answer's, "ok".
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

} // namespace
