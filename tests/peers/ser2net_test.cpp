// Debian's ser2net in front of fiscal-emulator's line, with no library: a
// request written to its socket reaches the printer, and the answer comes
// back whole, in raw TCP and in telnet with RFC 2217.
#include "emulator_process.h"
#include "named_rows.h"
#include "rd64kv32.h"
#include "ser2net.h"
#include "telnet.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

namespace {

using named_rows::PrintTo;
using namespace emulator_test;
using peers::Form;

int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a))
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    return fd;
}

const std::string kSale = frame("09", {"1", "CAF\xff", "FF", "2", "450", "0"});

struct Through {
    const char *name;
    Form form;
};

class ThroughSer2net : public testing::TestWithParam<Through> {};

// A sale under a number with 0xFF in it, in a frame with 0xFF: telnet
// doubles those bytes, and both ends must undo it.
TEST_P(ThroughSer2net, AFrameReachesThePrinterAndItsAnswerComesBack)
{
    EmulatorProcess printer;
    ASSERT_FALSE(printer.device().empty()) << printer.log();
    peers::Ser2net server(GetParam().form, printer.device());
    const int fd = connect_to(server.port());

    constexpr std::uint32_t kNumber = 0xFF0AFFFF;
    std::string request = *wire::encode_request(kSale, kNumber);
    const bool telnet = GetParam().form != Form::Raw;
    if (telnet)
        request = peers::telnet_escape(request);
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));

    peers::TelnetReader undo;
    UnitReader reader;
    std::vector<Unit> units;
    const auto deadline = Clock::now() + kNoHang;
    while ((units.empty() || units.back().ack >= 0) && readable(fd, deadline)) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "ser2net closed the connection: " << server.log();
        std::string_view in(buffer, static_cast<std::size_t>(n));
        const std::string data = telnet ? undo.feed(in) : std::string(in);
        for (const Unit &unit : reader.feed(data))
            units.push_back(unit);
    }
    close(fd);

    ASSERT_EQ(units.size(), 2u) << printer.log();
    EXPECT_EQ(units[0].ack, wire::kAck);
    EXPECT_EQ(units[0].number, kNumber);
    EXPECT_EQ(units[1].event, wire::Decoder::Event::Frame);
    EXPECT_EQ(units[1].number, kNumber);
    EXPECT_EQ(counter(units[1].answer, "ITENS"), "1");
    EXPECT_NE(printer.paper(1s).find("CAF"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, ThroughSer2net,
                         testing::Values(Through{"Raw", Form::Raw},
                                         Through{"Rfc2217", Form::Rfc2217},
                                         Through{"Rfc2217NoDelay", Form::Rfc2217NoDelay}),
                         named_rows::ByName());

// One sale through the library on COM1, as a bench sends it: ITENS from
// the answer, or why there is none.
std::string sell()
{
    if (IniPortaStr("COM1") != 1)
        return [] {
            char text[RD64KV32_VARIABLES_MAX + 1] = {};
            Le_Variaveis(text);
            return std::string(text);
        }();
    std::int32_t received = 0, ack = 0, st1 = 0, st2 = 0;
    const std::int32_t sent = FormataTX(kSale.c_str());
    Status_Rd64KV(&received, &ack, &st1, &st2);
    char text[RD64KV32_VARIABLES_MAX + 1] = {};
    Le_Variaveis(text);
    FechaPorta();
    return sent == RD64KV32_OK && ack == 6 ? "ITENS=" + counter(wire::Answer{0, 0, text}, "ITENS")
                                           : text;
}

class SecondBench : public testing::TestWithParam<Through> {
protected:
    void TearDown() override { unsetenv("RD64KV32_COM1"); }
};

// The second bench is a process of its own, forked before the first opens
// its port, so that no state of the library is shared; it opens on a word
// from the first, while the first holds the connection.
TEST_P(SecondBench, IsRefusedWithTheServersWordsAndTheFirstGoesOn)
{
    EmulatorProcess printer;
    ASSERT_FALSE(printer.device().empty()) << printer.log();
    peers::Ser2net server(GetParam().form, printer.device());
    setenv("RD64KV32_COM1", server.url().c_str(), 1);

    int go[2], told[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    const pid_t second = fork();
    if (second == 0) {
        char word;
        if (readable(go[0], Clock::now() + kNoHang) && read(go[0], &word, 1) == 1) {
            const std::string outcome = sell();
            [[maybe_unused]] auto n = write(told[1], outcome.data(), outcome.size());
        }
        _exit(0);
    }
    close(go[0]);
    close(told[1]);

    EXPECT_EQ(IniPortaStr("COM1"), 1);
    std::int32_t received = 0, ack = 0, st1 = 0, st2 = 0;
    EXPECT_EQ(FormataTX(kSale.c_str()), RD64KV32_OK);
    EXPECT_EQ(write(go[1], "!", 1), 1);
    std::string outcome;
    while (readable(told[0], Clock::now() + kNoHang) && drain(told[0], outcome)) {
    }
    EXPECT_EQ(FormataTX(kSale.c_str()), RD64KV32_OK);
    Status_Rd64KV(&received, &ack, &st1, &st2);
    char text[RD64KV32_VARIABLES_MAX + 1] = {};
    Le_Variaveis(text);
    FechaPorta();
    close(go[1]);
    close(told[0]);
    waitpid(second, nullptr, 0);

    EXPECT_EQ(ack, 6);
    EXPECT_EQ(counter(wire::Answer{0, 0, text}, "ITENS"), "2") << text;
    EXPECT_EQ(outcome.find("ITENS="), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << outcome;
    EXPECT_NE(outcome.find("Port already in use"), std::string::npos) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Forms, SecondBench,
                         testing::Values(Through{"Raw", Form::Raw},
                                         Through{"Rfc2217", Form::Rfc2217}),
                         named_rows::ByName());

// Stopped, it leaves nothing listening and no process behind.
TEST(Ser2netFixture, StopsWithTheTest)
{
    EmulatorProcess printer;
    ASSERT_FALSE(printer.device().empty()) << printer.log();
    int port = 0;
    pid_t pid = 0;
    {
        peers::Ser2net server(Form::Raw, printer.device());
        port = server.port();
        pid = server.pid();
        EXPECT_TRUE(peers::listens(pid, port));
    }
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_THROW(close(connect_to(port)), std::runtime_error);
}

} // namespace
