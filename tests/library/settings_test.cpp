// What a technician gets from the library with no settings in the environment.
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

struct DefaultCase {
    const char *name;
    const char *porta;
    const char *device;
    friend void PrintTo(const DefaultCase &c, std::ostream *os) { *os << c.name; }
};

class Defaults : public testing::TestWithParam<DefaultCase> {
protected:
    void SetUp() override
    {
        for (const char *name :
             {"RD64KV32_COM1", "RD64KV32_COM2", "RD64KV32_COM3", "RD64KV32_COM4", "RD64KV32_BAUD",
              "RD64KV32_FRAMING", "RD64KV32_FLOW", "RD64KV32_WRITE_TIMEOUT_MS",
              "RD64KV32_ACK_TIMEOUT_MS", "RD64KV32_ANSWER_TIMEOUT_MS", "RD64KV32_BYTE_TIMEOUT_MS"})
            unsetenv(name);
    }
};

TEST_P(Defaults, AreTheDocumentedOnes)
{
    std::string why;
    const auto s = rd64kv32::read_settings(GetParam().porta, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->device, GetParam().device);
    EXPECT_EQ(s->framing(), "9600 8N1");
    EXPECT_EQ(s->write_timeout, 2000ms);
    EXPECT_EQ(s->ack_timeout, 2000ms);
    EXPECT_EQ(s->answer_timeout, 5000ms);
    EXPECT_EQ(s->byte_timeout, 500ms);
}

INSTANTIATE_TEST_SUITE_P(Ports, Defaults,
                         testing::Values(DefaultCase{"Com1", "COM1", "/dev/ttyS0"},
                                         DefaultCase{"Com2", "COM2", "/dev/ttyS1"},
                                         DefaultCase{"Com3", "COM3", "/dev/ttyS2"},
                                         DefaultCase{"Com4", "COM4", "/dev/ttyS3"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
