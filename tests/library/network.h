// What the network tests share: a printer on a pseudo-terminal, the
// library's settings cleared around each test, and how a reason is read.
#pragma once

#include "fault_peer.h"
#include "named_rows.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace network_test {

using namespace std::chrono_literals;
using named_rows::PrintTo;
using Clock = std::chrono::steady_clock;

inline constexpr auto kNoHang = 10s;

inline const char *const kSettings[] = {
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

inline std::string reason()
{
    char buffer[RD64KV32_VARIABLES_MAX + 1] = {};
    Le_Variaveis(buffer);
    return buffer;
}

// Every byte value, 0xFF among them at both ends of the variables.
inline wire::Answer answer_with_ff()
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

// A port bound and closed again: nothing listens there.
inline std::uint16_t closed_port()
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

} // namespace network_test
