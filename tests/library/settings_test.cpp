// What a technician gets from the library's environment: the defaults, each
// setting read into its own place, and every value refused that is not valid.
#include "environment.h"
#include "named_rows.h"
#include "settings.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One row of Read: the port name given to read_settings, the variables set before the call, and
// the device, framing and five timeouts it must produce.
struct ReadCase {
    const char *name;
    const char *porta;
    Env env;
    const char *device;
    const char *framing;
    std::chrono::milliseconds write, ack, answer, byte, exchange;
    friend void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }
};

class Read : public Environment, public testing::WithParamInterface<ReadCase> {};

TEST_P(Read, IntoItsOwnPlace)
{
    const ReadCase &c = GetParam();
    set(c.env);
    std::string why;
    // The result is tested for truth and then dereferenced. When the settings are refused, it is
    // empty and why holds the reason.
    const auto s = rd64kv32::read_settings(c.porta, why);
    ASSERT_TRUE(s) << why;
    // COMn maps to /dev/ttyS(n-1), with the port name's letter case ignored, as "com3" gives
    // /dev/ttyS2. An empty RD64KV32_COMn falls back to that default, and a non-empty one replaces
    // it.
    EXPECT_EQ(s->device, c.device);
    // Framing text is normalized: "7e2" reads as "9600 7E2", and RD64KV32_FLOW=RTSCTS appends
    // "rtscts".
    EXPECT_EQ(s->framing(), c.framing);
    EXPECT_EQ(s->write_timeout, c.write);
    EXPECT_EQ(s->ack_timeout, c.ack);
    EXPECT_EQ(s->answer_timeout, c.answer);
    EXPECT_EQ(s->byte_timeout, c.byte);
    // Unless RD64KV32_EXCHANGE_TIMEOUT_MS is set, this is ack + answer + 2 × the largest answer's
    // time on the line, rounded up. At 8N1 that is 3017 × 10 / 9600 = 3143 ms, giving 13286. At
    // 5O1 it is 3017 × 8 / 9600 = 2515 ms, giving 12030. At 115200 baud it is 262 ms, giving 7524.
    // With ack 12 and answer 13 it is 6311, since the write wait is not counted. An explicit value
    // of 1 replaces the sum.
    EXPECT_EQ(s->exchange_timeout, c.exchange);
}

// The exchange's default is the ack and answer waits plus twice the time of
// the largest answer (3,017 bytes) on the line: 3,143 ms at 9600 8N1.
INSTANTIATE_TEST_SUITE_P(
    Settings, Read,
    testing::Values(
        ReadCase{
            "Com1", "COM1", {}, "/dev/ttyS0", "9600 8N1", 2000ms, 2000ms, 5000ms, 500ms, 13286ms},
        ReadCase{
            "Com2", "COM2", {}, "/dev/ttyS1", "9600 8N1", 2000ms, 2000ms, 5000ms, 500ms, 13286ms},
        ReadCase{
            "Com3", "com3", {}, "/dev/ttyS2", "9600 8N1", 2000ms, 2000ms, 5000ms, 500ms, 13286ms},
        ReadCase{
            "Com4", "COM4", {}, "/dev/ttyS3", "9600 8N1", 2000ms, 2000ms, 5000ms, 500ms, 13286ms},
        ReadCase{"DeviceNamed",
                 "COM2",
                 {{"RD64KV32_COM2", "/dev/ttyUSB0"}},
                 "/dev/ttyUSB0",
                 "9600 8N1",
                 2000ms,
                 2000ms,
                 5000ms,
                 500ms,
                 13286ms},
        ReadCase{"DeviceEmpty",
                 "COM1",
                 {{"RD64KV32_COM1", ""}},
                 "/dev/ttyS0",
                 "9600 8N1",
                 2000ms,
                 2000ms,
                 5000ms,
                 500ms,
                 13286ms},
        // 11 bits a character: 3,457 ms for the largest answer.
        ReadCase{"Framing7E2",
                 "COM1",
                 {{"RD64KV32_FRAMING", "7e2"}},
                 "/dev/ttyS0",
                 "9600 7E2",
                 2000ms,
                 2000ms,
                 5000ms,
                 500ms,
                 13914ms},
        ReadCase{"Framing5O1RtsCts",
                 "COM1",
                 {{"RD64KV32_FRAMING", "5O1"}, {"RD64KV32_FLOW", "RTSCTS"}},
                 "/dev/ttyS0",
                 "9600 5O1 rtscts",
                 2000ms,
                 2000ms,
                 5000ms,
                 500ms,
                 12030ms},
        ReadCase{"Baud115200",
                 "COM1",
                 {{"RD64KV32_BAUD", "115200"}},
                 "/dev/ttyS0",
                 "115200 8N1",
                 2000ms,
                 2000ms,
                 5000ms,
                 500ms,
                 7524ms},
        ReadCase{"EachTimeout",
                 "COM1",
                 {{"RD64KV32_WRITE_TIMEOUT_MS", "11"},
                  {"RD64KV32_ACK_TIMEOUT_MS", "12"},
                  {"RD64KV32_ANSWER_TIMEOUT_MS", "13"},
                  {"RD64KV32_BYTE_TIMEOUT_MS", "14"}},
                 "/dev/ttyS0",
                 "9600 8N1",
                 11ms,
                 12ms,
                 13ms,
                 14ms,
                 6311ms},
        ReadCase{"LongestTimeouts",
                 "COM1",
                 {{"RD64KV32_ACK_TIMEOUT_MS", "3600000"}, {"RD64KV32_EXCHANGE_TIMEOUT_MS", "1"}},
                 "/dev/ttyS0",
                 "9600 8N1",
                 2000ms,
                 3600000ms,
                 5000ms,
                 500ms,
                 1ms}),
    named_rows::ByName());

// One row of Refused: the port name and the variables, with the first variable being the one at
// fault.
struct RefusedCase {
    const char *name;
    const char *porta;
    Env env;
    friend void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }
};

class Refused : public Environment, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithItsReason)
{
    set(GetParam().env);
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings(GetParam().porta, why));
    // A row with no variables has a bad port name, and its reason must name the accepted range,
    // "COM1 to COM4". Otherwise the reason must name the first variable.
    const std::string named = GetParam().env.empty() ? "COM1 to COM4" : GetParam().env[0].first;
    EXPECT_NE(why.find(named), std::string::npos) << why;
}

// The refused inputs: ports outside COM1 to COM4; a baud rate that is not listed, is signed, or
// carries a unit; data bits of 4 or 9; mark parity; 3 stop bits; framing with a trailing space;
// xonxoff flow; and timeouts that are zero, over 3600000, given in seconds, or empty. An empty
// timeout is refused, unlike an empty device variable, which falls back to the default.
INSTANTIATE_TEST_SUITE_P(
    Settings, Refused,
    testing::Values(RefusedCase{"Com0", "COM0", {}}, RefusedCase{"Com5", "COM5", {}},
                    RefusedCase{"Com10", "COM10", {}}, RefusedCase{"Lpt1", "LPT1", {}},
                    RefusedCase{"Baud9601", "COM1", {{"RD64KV32_BAUD", "9601"}}},
                    RefusedCase{"BaudNegative", "COM1", {{"RD64KV32_BAUD", "-9600"}}},
                    RefusedCase{"BaudWithUnit", "COM1", {{"RD64KV32_BAUD", "9600bps"}}},
                    RefusedCase{"FourDataBits", "COM1", {{"RD64KV32_FRAMING", "4N1"}}},
                    RefusedCase{"NineDataBits", "COM1", {{"RD64KV32_FRAMING", "9N1"}}},
                    RefusedCase{"MarkParity", "COM1", {{"RD64KV32_FRAMING", "8M1"}}},
                    RefusedCase{"ThreeStopBits", "COM1", {{"RD64KV32_FRAMING", "8N3"}}},
                    RefusedCase{"FramingTooLong", "COM1", {{"RD64KV32_FRAMING", "8N1 "}}},
                    RefusedCase{"FlowXonXoff", "COM1", {{"RD64KV32_FLOW", "xonxoff"}}},
                    RefusedCase{"TimeoutZero", "COM1", {{"RD64KV32_WRITE_TIMEOUT_MS", "0"}}},
                    RefusedCase{
                        "TimeoutOverAnHour", "COM1", {{"RD64KV32_ANSWER_TIMEOUT_MS", "3600001"}}},
                    RefusedCase{"TimeoutInSeconds", "COM1", {{"RD64KV32_BYTE_TIMEOUT_MS", "1s"}}},
                    RefusedCase{"TimeoutEmpty", "COM1", {{"RD64KV32_ACK_TIMEOUT_MS", ""}}},
                    RefusedCase{"ExchangeZero", "COM1", {{"RD64KV32_EXCHANGE_TIMEOUT_MS", "0"}}}),
    named_rows::ByName());

} // namespace
