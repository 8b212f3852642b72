// fiscal-emulator --pace from the far end of its pseudo-terminal: bytes take
// at least their time on a line of that speed and framing, and an answer
// waits for its printed lines. Only lower bounds: a loaded machine may be
// slower, never faster.
#include "emulator_process.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace emulator_test;

// A reading of the tables: a long answer, nothing printed.
const std::string kReading = frame("72", {"01"});

std::chrono::nanoseconds line_time(std::size_t bytes, int baud, int bits)
{
    return std::chrono::nanoseconds(static_cast<long long>(bytes) * bits * 1'000'000'000LL / baud);
}

struct PaceCase {
    const char *name;
    int baud;
    const char *framing;
    int bits;
    std::string request;
};

using named_rows::PrintTo;

class Paced : public testing::TestWithParam<PaceCase> {};

TEST_P(Paced, RequestAndAnswerTakeTheirTimeOnTheLine)
{
    const PaceCase &c = GetParam();
    EmulatorProcess p({"--pace", "--baud", std::to_string(c.baud), "--framing", c.framing});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    const std::size_t request = wire::encode_request(c.request, FarEnd::kNumber)->size();

    const auto sent = Clock::now();
    const auto reply = far.exchange(c.request);
    ASSERT_TRUE(reply.answer) << p.log();
    ASSERT_EQ(reply.first, wire::kAck);
    // The ACK follows the whole request in; the answer's last byte follows
    // every byte of the exchange.
    EXPECT_GE(reply.arrivals.front() - sent, line_time(request + 1, c.baud, c.bits));
    EXPECT_GE(reply.arrivals.back() - sent,
              line_time(request + reply.bytes.size(), c.baud, c.bits));
}

INSTANTIATE_TEST_SUITE_P(Cases, Paced,
                         testing::Values(PaceCase{"At9600With8N1", 9600, "8N1", 10, kReading},
                                         PaceCase{"At19200With7E2", 19200, "7E2", 11, kReading},
                                         // Held and handed on in several goes.
                                         PaceCase{"LongRequestAt19200", 19200, "8N1", 10,
                                                  frame("62", {"52", std::string(200, 'x')})}),
                         named_rows::ByName());

TEST(Paced, AnswerWaitsForEveryPrintedLine)
{
    constexpr int kLineMs = 20;
    EmulatorProcess p({"--pace", "--baud", "115200", "--line-ms", std::to_string(kLineMs)});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());

    const auto reply = far.exchange(frame("39", {"1"})); // reading X on paper
    ASSERT_TRUE(reply.answer) << p.log();
    const auto lines = std::ranges::count(p.paper(5s), '\n');
    ASSERT_GT(lines, 10);
    EXPECT_GE(reply.arrivals.back() - reply.arrivals.front(),
              lines * std::chrono::milliseconds(kLineMs));
}

} // namespace
