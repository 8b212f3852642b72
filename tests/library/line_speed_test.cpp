// librd64kv32.so against fiscal-emulator --pace at 1200 baud: what only a
// real line speed shows. Short time-outs keep each test to a second or two.
#include "emulator_process.h"
#include "one_exchange.h"

#include <gtest/gtest.h>

namespace {

using namespace emulator_test;

class AtLineSpeed : public testing::Test {
protected:
    AtLineSpeed() : m_printer({"--pace", "--baud", "1200", "--line-ms", "0"})
    {
        setenv("RD64KV32_COM1", m_printer.device().c_str(), 1);
        setenv("RD64KV32_BAUD", "1200", 1);
    }
    ~AtLineSpeed() override
    {
        for (const char *name : {"RD64KV32_COM1", "RD64KV32_BAUD", "RD64KV32_ACK_TIMEOUT_MS",
                                 "RD64KV32_BYTE_TIMEOUT_MS"})
            unsetenv(name);
    }

    EmulatorProcess m_printer;
};

TEST_F(AtLineSpeed, RequestLongerOnTheLineThanTheAckTimeOutIsAcknowledged)
{
    // 75 bytes in the envelope take 625 ms at 1200 baud, three ack time-outs.
    setenv("RD64KV32_ACK_TIMEOUT_MS", "200", 1);
    const std::string text(48, 'L');
    const auto r = library_test::exchange_once(frame("40", {"11", text}));
    EXPECT_EQ(r.result, RD64KV32_OK) << m_printer.log();
    EXPECT_EQ(r.ack, wire::kAck);
}

TEST_F(AtLineSpeed, AnswerLongerThanTheByteTimeOutComesWhole)
{
    // The reading's answer takes over a second at 1200 baud, ten byte
    // time-outs, with a byte every 8.3 ms.
    setenv("RD64KV32_BYTE_TIMEOUT_MS", "100", 1);
    const auto r = library_test::exchange_once(frame("72", {"01"}));
    ASSERT_EQ(r.result, RD64KV32_OK) << m_printer.log();
    EXPECT_GT(r.received, 120);
    EXPECT_EQ(r.variables.size(), static_cast<std::size_t>(r.received));
}

} // namespace
