// A printer's server named as socket://HOST:PORT or rfc2217://HOST:PORT:
// the forms taken apart, every other URL refused, in a file with its line.
#include "environment.h"
#include "named_rows.h"
#include "port_url.h"
#include "settings.h"

#include <gtest/gtest.h>

namespace {

using named_rows::PrintTo;
using rd64kv32::PortUrl;

// One row that must parse: the URL as written, then the scheme, host and port it should give; the
// name becomes the test's name through named_rows::ByName.
struct GoodCase {
    const char *name;
    const char *text;
    PortUrl::Scheme scheme;
    const char *host;
    unsigned port;
};

class GoodUrl : public testing::TestWithParam<GoodCase> {};

// Checks that looks_like_url accepts the text as a URL before parse_port_url takes it apart.
TEST_P(GoodUrl, TakenApart)
{
    const GoodCase &c = GetParam();
    EXPECT_TRUE(rd64kv32::looks_like_url(c.text));
    std::string why;
    // An empty result means refused; the reason is then in why, which the assertion prints.
    const auto url = rd64kv32::parse_port_url(c.text, why);
    ASSERT_TRUE(url) << why;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
}

constexpr auto kSocket = PortUrl::Scheme::Socket;
constexpr auto kRfc2217 = PortUrl::Scheme::Rfc2217;

// The IPv6 host comes back without its brackets, the scheme is matched in any case, and "00080" is
// read as the decimal 80; ports 1 and 65535 are the ends of the range.
INSTANTIATE_TEST_SUITE_P(
    Url, GoodUrl,
    testing::Values(
        GoodCase{"SocketIpv4", "socket://127.0.0.1:4001", kSocket, "127.0.0.1", 4001},
        GoodCase{"Rfc2217Name", "rfc2217://caixa-3.loja:2217", kRfc2217, "caixa-3.loja", 2217},
        GoodCase{"Ipv6Loopback", "socket://[::1]:7000", kSocket, "::1", 7000},
        GoodCase{"Ipv6Full", "rfc2217://[fe80::1:2ff:fe03:405]:1", kRfc2217, "fe80::1:2ff:fe03:405",
                 1},
        GoodCase{"SchemeInCapitals", "SOCKET://printer:65535", kSocket, "printer", 65535},
        GoodCase{"LeadingZeros", "socket://h:00080", kSocket, "h", 80}),
    named_rows::ByName());

// One row that must be refused; the URL followed by told is the whole reason.
struct BadCase {
    const char *name;
    const char *text;
    const char *told; // what the reason says after the URL
};

class BadUrl : public testing::TestWithParam<BadCase> {};

TEST_P(BadUrl, RefusedWithWhatIsWrong)
{
    const BadCase &c = GetParam();
    std::string why;
    EXPECT_FALSE(rd64kv32::parse_port_url(c.text, why));
    // An exact match, so every reason starts with the URL as the user wrote it.
    EXPECT_EQ(why, std::string(c.text) + c.told);
}

// Port 0, 65536, a number too long for any integer, a sign and a service name all get the same
// range message, so none of them is read as a port. A zone suffix such as %eth0 is refused as not
// an IPv6 address.
INSTANTIATE_TEST_SUITE_P(
    Url, BadUrl,
    testing::Values(
        BadCase{"TcpScheme", "tcp://10.0.0.5:4001",
                ": only socket://HOST:PORT (raw TCP) and rfc2217://HOST:PORT (telnet) are known"},
        BadCase{"EmptyScheme", "://h:1",
                ": only socket://HOST:PORT (raw TCP) and rfc2217://HOST:PORT (telnet) are known"},
        BadCase{"NoPort", "socket://10.0.0.5", " has no port; write it as socket://HOST:PORT"},
        BadCase{"EmptyPort", "socket://10.0.0.5:", " has no port; write it as socket://HOST:PORT"},
        BadCase{"PortZero", "socket://h:0", ": the port must be a number from 1 to 65535"},
        BadCase{"Port65536", "socket://h:65536", ": the port must be a number from 1 to 65535"},
        BadCase{"PortHuge", "socket://h:99999999999999999999",
                ": the port must be a number from 1 to 65535"},
        BadCase{"PortSigned", "socket://h:+80", ": the port must be a number from 1 to 65535"},
        BadCase{"PortName", "socket://h:telnet", ": the port must be a number from 1 to 65535"},
        BadCase{"PathAfterPort", "socket://h:4001/dev/ttyS0",
                " has something after the port; write only socket://HOST:PORT"},
        BadCase{"SlashAfterPort", "rfc2217://h:4001/",
                " has something after the port; write only socket://HOST:PORT"},
        BadCase{"QueryAfterPort", "socket://h:4001?logging=debug",
                " has something after the port; write only socket://HOST:PORT"},
        BadCase{"EmptyHost", "socket://:4001", " has no host; write it as socket://HOST:PORT"},
        BadCase{"NothingAfterScheme", "rfc2217://", " has no host; write it as socket://HOST:PORT"},
        BadCase{"Ipv6WithoutBrackets", "socket://::1:4001",
                ": an IPv6 address goes between brackets, as in socket://[::1]:PORT"},
        BadCase{"Ipv6NoClosingBracket", "socket://[::1:4001",
                ": the IPv6 address has no closing bracket"},
        BadCase{"Ipv6NotAnAddress", "socket://[printer]:4001",
                ": \"printer\" between the brackets is not an IPv6 address"},
        BadCase{"Ipv6EmptyBrackets", "socket://[]:4001",
                ": \"\" between the brackets is not an IPv6 address"},
        BadCase{"Ipv6PortNotRightAfter", "socket://[::1]4001",
                ": a colon and the port go right after the IPv6 address's closing bracket"},
        BadCase{"Ipv6ZoneNotTaken", "socket://[fe80::1%eth0]:1",
                ": \"fe80::1%eth0\" between the brackets is not an IPv6 address"},
        BadCase{"StrayBracket", "socket://h]:1",
                ": an IPv6 address goes between brackets, as in socket://[::1]:PORT"},
        BadCase{"UserInHost", "socket://me@h:1",
                ": \"me@h\" is not a host name, an IPv4 address or an IPv6 address between "
                "brackets"},
        BadCase{"SpaceInHost", "socket://my printer:1",
                ": \"my printer\" is not a host name, an IPv4 address or an IPv6 address between "
                "brackets"}),
    named_rows::ByName());

// inet_pton reads up to a NUL: the address must be whole without it.
TEST(PortUrl, NulInsideTheBracketsRefused)
{
    std::string why;
    // The explicit length keeps the embedded NUL and the bytes after it in the view, so the text
    // between the brackets is "::1", a NUL, then "/x"; read only up to the NUL, it would pass as
    // "::1".
    EXPECT_FALSE(rd64kv32::parse_port_url(std::string_view("socket://[::1\0/x]:4001", 23), why));
    EXPECT_NE(why.find("between the brackets is not an IPv6 address"), std::string::npos) << why;
}

// A device path, even one holding a colon, and "socket:" without the two slashes are not URLs, so
// they go on to be opened as devices.
TEST(PortUrl, DevicePathsAreNotUrls)
{
    for (const char *path : {"/dev/ttyS0", "/dev/serial/by-id/usb-x:y", "socket:host:1", ""})
        EXPECT_FALSE(rd64kv32::looks_like_url(path)) << path;
}

// The settings reader refuses a bad URL as it refuses any bad value: on
// every port's line, whichever port is being opened, with its file and line.
class UrlSetting : public Environment {};

// The bad URL is on COM3's line while COM1 is being read, so every port line in the file is
// checked. The reason gives the file, the line number, and the key and value joined by "=" without
// the spaces the file had around it.
TEST_F(UrlSetting, BadUrlInFileRefusedWithFileAndLine)
{
    write(user_file(), "BAUD = 9600\nCOM3 = tcp://10.0.0.5:4001\n");
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    EXPECT_EQ(why, user_file() + ", line 2: COM3=tcp://10.0.0.5:4001: only socket://HOST:PORT (raw "
                                 "TCP) and rfc2217://HOST:PORT (telnet) are known");
}

// A value taken from the environment is named by its variable, with no file or line.
TEST_F(UrlSetting, BadUrlInVariableRefusedNamingIt)
{
    setenv("RD64KV32_COM2", "socket://printer", 1);
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM2", why));
    EXPECT_EQ(why, "RD64KV32_COM2=socket://printer has no port; write it as socket://HOST:PORT");
}

// The device keeps the URL text as written, brackets included. Setting the variable to 0 after the
// file gave 250 makes the read fail, so the variable is checked over the file's value, and 0 is
// outside the 1 to 3600000 range.
TEST_F(UrlSetting, GoodUrlAndConnectTimeoutTaken)
{
    write(user_file(), "COM1 = rfc2217://[::1]:2217\nCONNECT_TIMEOUT_MS = 250\n");
    std::string why;
    const auto s = rd64kv32::read_settings("COM1", why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->device, "rfc2217://[::1]:2217");
    EXPECT_EQ(s->connect_timeout, std::chrono::milliseconds(250));
    setenv("RD64KV32_CONNECT_TIMEOUT_MS", "0", 1);
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    EXPECT_EQ(why, "RD64KV32_CONNECT_TIMEOUT_MS=0 is not a time in milliseconds from 1 to 3600000");
}

// With no file line and no variable set, the connect wait is 3000 ms.
TEST_F(UrlSetting, ConnectTimeoutDefaultsToThreeSeconds)
{
    std::string why;
    const auto s = rd64kv32::read_settings("COM1", why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->connect_timeout, std::chrono::milliseconds(3000));
}

} // namespace
