// Debian's ser2net in front of fiscal-emulator's line, with no library: a
// request written to its socket reaches the printer, and the answer comes
// back whole, in raw TCP and in telnet with RFC 2217.
#include "emulator_process.h"
#include "named_rows.h"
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
    std::string request =
        *wire::encode_request(frame("09", {"1", "CAF\xff", "FF", "2", "450", "0"}), kNumber);
    if (GetParam().form == Form::Rfc2217)
        request = peers::telnet_escape(request);
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));

    peers::TelnetReader telnet;
    UnitReader reader;
    std::vector<Unit> units;
    const auto deadline = Clock::now() + kNoHang;
    while ((units.empty() || units.back().ack >= 0) && readable(fd, deadline)) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "ser2net closed the connection: " << server.log();
        std::string_view in(buffer, static_cast<std::size_t>(n));
        const std::string data =
            GetParam().form == Form::Rfc2217 ? telnet.feed(in) : std::string(in);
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
