// The library takes this request's answer whatever else comes between its
// acknowledgement and it: a repeated acknowledgement, noise, a late answer
// or its end, a damaged copy, the request come back.
#include "fault_peer.h"
#include "named_rows.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using named_rows::PrintTo;

struct Result {
    int32_t result, ack, st1, st2;
    std::string variables;

    bool operator==(const Result &) const = default;
};

void PrintTo(const Result &r, std::ostream *os)
{
    *os << "result " << r.result << ", ack " << r.ack << ", st1 " << r.st1 << ", st2 " << r.st2
        << ", \"" << r.variables << "\"";
}

Result exchange(const char *frame)
{
    Result r{FormataTX(frame), 0, 0, 0, {}};
    int32_t reservado = 0;
    Status_Rd64KV(&reservado, &r.ack, &r.st1, &r.st2);
    char text[RD64KV32_VARIABLES_MAX + 1] = {};
    Le_Variaveis(text);
    r.variables = text;
    return r;
}

std::string flipped(std::string s, std::size_t at)
{
    s[at] ^= 0x10;
    return s;
}

class Answer : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("RD64KV32_COM1", peer.device().c_str(), 1);
        setenv("RD64KV32_ACK_TIMEOUT_MS", "2000", 1);
        setenv("RD64KV32_ANSWER_TIMEOUT_MS", "2000", 1);
        setenv("RD64KV32_BYTE_TIMEOUT_MS", "150", 1);
        ASSERT_EQ(IniPortaStr("COM1"), 1);
    }
    void TearDown() override
    {
        FechaPorta();
        for (const char *name : {"RD64KV32_COM1", "RD64KV32_ACK_TIMEOUT_MS",
                                 "RD64KV32_ANSWER_TIMEOUT_MS", "RD64KV32_BYTE_TIMEOUT_MS"})
            unsetenv(name);
    }
    FaultPeer peer;
};

// What the printer sends between its acknowledgement of request number
// and its answer, before a byte is put in it.
using Between = std::function<std::string(std::uint32_t number)>;

struct BetweenCase {
    std::string name;
    Between filler;
    Fault reply; // None (ACK) or Nak
};

const wire::Answer kOwn{1, 4, "OWN"};

std::vector<BetweenCase> between_cases()
{
    const std::vector<std::pair<std::string, Between>> fillers{
        {"Nothing", [](std::uint32_t) { return std::string(); }},
        {"ItsAckAgain", [](std::uint32_t n) { return wire::encode_ack(wire::kAck, n); }},
        {"ItsNakAgain", [](std::uint32_t n) { return wire::encode_ack(wire::kNak, n); }},
        // A whole answer under another number must not pass for this one's.
        {"AnotherRequestsAnswer",
         [](std::uint32_t n) {
             return *wire::encode_answer({9, 9, "LATE"}, n - 1);
         }},
        {"TheEndOfALateAnswer",
         [](std::uint32_t n) {
             return wire::encode_answer({9, 9, "LATE"}, n - 1)->substr(5);
         }},
        {"ItsAnswerDamaged",
         [](std::uint32_t n) { return flipped(*wire::encode_answer(kOwn, n), 10); }},
        {"TheRequestBack", [](std::uint32_t n) { return *wire::encode_request("F", n); }},
    };
    std::vector<BetweenCase> rows;
    for (const auto &[name, filler] : fillers) {
        rows.push_back({name + "_Ack", filler, Fault::None});
        rows.push_back({name + "_Nak", filler, Fault::Nak});
    }
    return rows;
}

class BetweenAckAndAnswer : public Answer, public testing::WithParamInterface<BetweenCase> {};

// 02, 03, 06, 15 or a copy of the acknowledgement put at every byte of what
// comes between: each exchange gives this request's own result.
TEST_P(BetweenAckAndAnswer, LeavesThisRequestsResult)
{
    const BetweenCase &c = GetParam();
    peer.set(c.reply, kOwn);
    const int32_t ack = c.reply == Fault::Nak ? wire::kNak : wire::kAck;
    const Result own{RD64KV32_OK, ack, kOwn.st1, kOwn.st2, kOwn.variables};
    const std::vector<Between> inserts{
        [](std::uint32_t) { return std::string("\x02"); },
        [](std::uint32_t) { return std::string("\x03"); },
        [](std::uint32_t) { return std::string("\x06"); },
        [](std::uint32_t) { return std::string("\x15"); },
        [ack](std::uint32_t n) { return wire::encode_ack(static_cast<std::uint8_t>(ack), n); },
    };
    const std::size_t size = c.filler(0).size();
    for (std::size_t kind = 0; kind < inserts.size(); ++kind) {
        for (std::size_t put = 0; put <= size; ++put) {
            peer.set_between([filler = c.filler, insert = inserts[kind], put](std::uint32_t n) {
                return filler(n).insert(put, insert(n));
            });
            ASSERT_EQ(exchange("F"), own) << "insert " << kind << " at " << put;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Library, BetweenAckAndAnswer, testing::ValuesIn(between_cases()),
                         named_rows::ByName());

struct PauseCase {
    const char *name;
    Between before_the_pause;
};

class PauseAfterAFalseStart : public Answer, public testing::WithParamInterface<PauseCase> {};

// A frame naming this request that does not end or does not check, then a
// pause longer than the byte time-out before the answer: the answer may
// still come, and it is taken. 600 ms of the 2000 ms answer wait.
TEST_P(PauseAfterAFalseStart, StillTakesTheAnswer)
{
    peer.set(Fault::PausedAnswer, kOwn);
    peer.set_pause(600ms);
    peer.set_between(GetParam().before_the_pause);
    EXPECT_EQ(exchange("F"), (Result{RD64KV32_OK, wire::kAck, kOwn.st1, kOwn.st2, "OWN"}));
}

INSTANTIATE_TEST_SUITE_P(
    Library, PauseAfterAFalseStart,
    testing::Values(
        PauseCase{"CutShort",
                  [](std::uint32_t n) {
                      // STX, the number, a length of 16 and 3 of them.
                      return wire::encode_request(std::string(16, 'x'), n)->substr(0, 12);
                  }},
        PauseCase{"Damaged",
                  [](std::uint32_t n) { return flipped(*wire::encode_answer(kOwn, n), 10); }}),
    named_rows::ByName());

class SplitAcknowledgement : public Answer, public testing::WithParamInterface<std::size_t> {};

// The acknowledgement read in two parts, its end in one read with the whole
// answer: as a network server's writes come, or a line's bytes as they
// trickle in. The answer after it is this request's, not one before it.
TEST_P(SplitAcknowledgement, AtEveryByteTheAnswerAfterItIsTaken)
{
    peer.set(Fault::SplitAck, kOwn);
    peer.set_split_at(GetParam());
    peer.set_pause(50ms);
    EXPECT_EQ(exchange("F"), (Result{RD64KV32_OK, wire::kAck, kOwn.st1, kOwn.st2, "OWN"}));
}

INSTANTIATE_TEST_SUITE_P(Library, SplitAcknowledgement,
                         testing::Range<std::size_t>(1, wire::kAckSize));

// An adapter that echoes each byte it is sent before the printer's reply.
TEST_F(Answer, AnEchoOfTheRequestIsPassedOver)
{
    peer.set(Fault::Echoing, kOwn);
    EXPECT_EQ(exchange("F"), (Result{RD64KV32_OK, wire::kAck, kOwn.st1, kOwn.st2, "OWN"}));
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"F"});
}

} // namespace
