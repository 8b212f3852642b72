// librd64kv32.so as the bench loads it, against a printer on a pseudo-terminal.
#include "fault_peer.h"
#include "named_rows.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kNoHang = 10s;

const char *const kSettings[] = {
    "RD64KV32_COM1",
    "RD64KV32_BAUD",
    "RD64KV32_FRAMING",
    "RD64KV32_FLOW",
    "RD64KV32_WRITE_TIMEOUT_MS",
    "RD64KV32_ACK_TIMEOUT_MS",
    "RD64KV32_ANSWER_TIMEOUT_MS",
    "RD64KV32_BYTE_TIMEOUT_MS",
    "RD64KV32_EXCHANGE_TIMEOUT_MS",
    "RD64KV32_TRACE",
};

// Standard error, caught in a file while in scope.
class StderrCapture {
public:
    StderrCapture() : m_file(std::tmpfile()), m_saved(dup(2))
    {
        std::fflush(stderr);
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(m_file);
    }
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            out.push_back(static_cast<char>(c));
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_file;
    int m_saved;
};

using named_rows::PrintTo;

struct Status {
    int32_t result, reservado, ack, st1, st2;
};

Status status()
{
    Status s{-1, -1, -1, -1, -1};
    s.result = Status_Rd64KV(&s.reservado, &s.ack, &s.st1, &s.st2);
    return s;
}

std::string variables()
{
    char buffer[RD64KV32_VARIABLES_MAX + 1];
    std::memset(buffer, 'Z', sizeof buffer);
    Le_Variaveis(buffer);
    return buffer;
}

std::string bytes_1_to_255()
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    return all;
}

// The process's open descriptors, by number, with what each names.
std::map<int, std::string> open_descriptors()
{
    std::map<int, std::string> fds;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        fds[std::stoi(entry.path().filename())] = error ? "" : target.string();
    }
    return fds;
}

class Library : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : kSettings)
            unsetenv(name);
        setenv("RD64KV32_COM1", peer.device().c_str(), 1);
        setenv("RD64KV32_WRITE_TIMEOUT_MS", "300", 1);
        setenv("RD64KV32_ACK_TIMEOUT_MS", "500", 1);
        setenv("RD64KV32_ANSWER_TIMEOUT_MS", "500", 1);
        setenv("RD64KV32_BYTE_TIMEOUT_MS", "150", 1);
    }
    void TearDown() override
    {
        for (const char *name : kSettings)
            unsetenv(name);
        FechaPorta();
        Retorna_ASCII(0);
    }

    // IniPortaStr and FormataTX, as the window runs an exchange.
    int32_t exchange(const std::string &frame)
    {
        EXPECT_EQ(IniPortaStr("COM1"), 1);
        return FormataTX(frame.c_str());
    }

    FaultPeer peer;
};

TEST_F(Library, ExchangeInTheWindowsOrder)
{
    peer.set(Fault::None, {2, 0, "ABC"});
    const std::string frame = "\x1B|A|0|1|Cupom|";

    EXPECT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(FormataTX(frame.c_str()), RD64KV32_OK);
    const Status s = status();
    EXPECT_EQ(s.result, RD64KV32_OK);
    EXPECT_EQ(s.reservado, 3);
    EXPECT_EQ(s.ack, 6);
    EXPECT_EQ(s.st1, 2);
    EXPECT_EQ(s.st2, 0);
    EXPECT_EQ(variables(), "ABC");
    EXPECT_EQ(FechaPorta(), 0);

    EXPECT_EQ(peer.requests(), std::vector<std::string>{frame});
    EXPECT_EQ(status().st1, 2) << "the answer stays readable after FechaPorta";
}

struct AcknowledgedCase {
    const char *name;
    Fault fault;
    int ack;
};

class Acknowledged : public Library, public testing::WithParamInterface<AcknowledgedCase> {};

TEST_P(Acknowledged, FillsStatusAndVariables)
{
    peer.set(GetParam().fault, {0x80, 0x41, "V1=10;V2=20"});
    peer.set_pause(5ms);
    ASSERT_EQ(exchange("cmd"), RD64KV32_OK);
    const Status s = status();
    EXPECT_EQ(s.ack, GetParam().ack);
    EXPECT_EQ(s.st1, 0x80);
    EXPECT_EQ(s.st2, 0x41);
    EXPECT_EQ(variables(), "V1=10;V2=20");
}

INSTANTIATE_TEST_SUITE_P(Library, Acknowledged,
                         testing::Values(AcknowledgedCase{"Ack", Fault::None, 6},
                                         AcknowledgedCase{"Nak", Fault::Nak, 21},
                                         AcknowledgedCase{"SlowByteByByte", Fault::SlowByteByByte,
                                                          6}),
                         named_rows::ByName());

// Raw mode both ways: no byte may be translated, swallowed or taken as a signal.
TEST_F(Library, EveryByteValueCrossesTheLineUnchanged)
{
    const std::string all = bytes_1_to_255();
    for (const std::string &frame : {all + all, std::string(1'000'000, 'F') + all}) {
        peer.set(Fault::None, {1, 2, all});
        ASSERT_EQ(exchange(frame), RD64KV32_OK);
        ASSERT_FALSE(peer.requests().empty());
        EXPECT_TRUE(peer.requests().back() == frame) << "a frame of " << frame.size();
        EXPECT_EQ(variables(), all);
    }
}

struct FailureCase {
    const char *name;
    Fault fault;
    int32_t expected;
    std::size_t frame_size = 3;
    std::chrono::milliseconds pause = 10ms;
};

class Failure : public Library, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, GivesItsValueAndNothingToReport)
{
    const FailureCase &c = GetParam();
    // A good exchange first: its answer must not pass for the failed one's.
    peer.set(Fault::None, {9, 9, "OLD"});
    ASSERT_EQ(exchange("good"), RD64KV32_OK);
    peer.set(c.fault, {2, 0, "ABC"});
    peer.set_pause(c.pause);

    const auto start = Clock::now();
    EXPECT_EQ(FormataTX(std::string(c.frame_size, 'F').c_str()), c.expected);
    EXPECT_LT(Clock::now() - start, kNoHang);

    int32_t reservado = -7, ack = -7, st1 = -7, st2 = -7;
    EXPECT_EQ(Status_Rd64KV(&reservado, &ack, &st1, &st2), RD64KV32_ERR_NOTHING);
    EXPECT_EQ(std::vector({reservado, ack, st1, st2}), std::vector({-7, -7, -7, -7}));
    // In the answer's place, why, naming the port (reason_test has the words).
    const std::string why = variables();
    EXPECT_NE(why.find("COM1 (" + peer.device() + ")"), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Library, Failure,
    testing::Values(FailureCase{"Silence", Fault::Silence, RD64KV32_ERR_NO_ACK},
                    FailureCase{"StrayByte", Fault::StrayByte, RD64KV32_ERR_DAMAGED},
                    FailureCase{"AckOnly", Fault::AckOnly, RD64KV32_ERR_NO_ANSWER},
                    FailureCase{"DamagedAnswer", Fault::DamagedAnswer, RD64KV32_ERR_DAMAGED},
                    FailureCase{"ShortAnswer", Fault::ShortAnswer, RD64KV32_ERR_DAMAGED},
                    FailureCase{"HangUpMidAnswer", Fault::HangUpMidAnswer, RD64KV32_ERR_DAMAGED},
                    FailureCase{"GapOverByteTimeout", Fault::SlowByteByByte, RD64KV32_ERR_DAMAGED,
                                3, 300ms},
                    FailureCase{"DeafWhileSending", Fault::Deaf, RD64KV32_ERR_WRITE, 1'000'000}),
    named_rows::ByName());

struct WaitCase {
    const char *name;
    Fault fault; // pausing before the ACK (Late) or between it and the answer
    const char *ack_ms;
    const char *answer_ms;
    int32_t expected;
};

class Waits : public Library, public testing::WithParamInterface<WaitCase> {};

// Each wait is held to its own setting: the printer pauses 300 ms where one
// wait is 100 ms and the other 1000 ms.
TEST_P(Waits, EachWaitIsItsOwnSetting)
{
    const WaitCase &c = GetParam();
    setenv("RD64KV32_ACK_TIMEOUT_MS", c.ack_ms, 1);
    setenv("RD64KV32_ANSWER_TIMEOUT_MS", c.answer_ms, 1);
    peer.set(c.fault, {2, 0, "ABC"});
    peer.set_pause(300ms);
    EXPECT_EQ(exchange("F"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Library, Waits,
    testing::Values(
        WaitCase{"AckInsideItsWait", Fault::Late, "1000", "100", RD64KV32_OK},
        WaitCase{"AckPastItsWait", Fault::Late, "100", "1000", RD64KV32_ERR_NO_ACK},
        WaitCase{"AnswerInsideItsWait", Fault::PausedAnswer, "100", "1000", RD64KV32_OK},
        WaitCase{"AnswerPastItsWait", Fault::PausedAnswer, "1000", "100", RD64KV32_ERR_NO_ANSWER}),
    named_rows::ByName());

// The write limit bounds a stall, not the whole request: this printer takes
// about 4 KB every 50 ms, so 64 KB take well over the 300 ms limit.
TEST_F(Library, ALongRequestToASlowReaderGoesWholeWhileItKeepsTaking)
{
    peer.set(Fault::SlowReader, {2, 0, "ABC"});
    peer.set_pause(50ms);
    const std::string frame(64 * 1024, 'F');
    const auto start = Clock::now();
    EXPECT_EQ(exchange(frame), RD64KV32_OK);
    EXPECT_GT(Clock::now() - start, 300ms); // else the reader was not slow enough to tell
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests().back(), frame);
    EXPECT_EQ(variables(), "ABC");
}

TEST_F(Library, HangUpMidAnswerIsSeenWithoutWaitingOutTheGap)
{
    setenv("RD64KV32_BYTE_TIMEOUT_MS", "60000", 1);
    peer.set(Fault::HangUpMidAnswer, {2, 0, "ABC"});
    const auto start = Clock::now();
    EXPECT_EQ(exchange("F"), RD64KV32_ERR_DAMAGED);
    EXPECT_LT(Clock::now() - start, kNoHang);
}

TEST_F(Library, SendingOnAHungUpLineFails)
{
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    peer.hang_up();
    EXPECT_EQ(FormataTX("F"), RD64KV32_ERR_WRITE);
}

TEST_F(Library, CallsWithoutAPortOrWithNullPointers)
{
    EXPECT_EQ(FormataTX("F"), RD64KV32_ERR_NOT_OPEN);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(FechaPorta(), 0);
    EXPECT_EQ(FechaPorta(), 0);
    EXPECT_EQ(FormataTX("F"), RD64KV32_ERR_NOT_OPEN);

    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(FormataTX(nullptr), RD64KV32_ERR_NULL);
    EXPECT_EQ(Le_Variaveis(nullptr), RD64KV32_ERR_NULL);
    EXPECT_TRUE(peer.requests().empty());

    peer.set(Fault::None, {7, 8, "x"});
    ASSERT_EQ(FormataTX("F"), RD64KV32_OK);
    EXPECT_EQ(Le_Variaveis(nullptr), RD64KV32_ERR_NULL);
    int32_t st2 = 0;
    EXPECT_EQ(Status_Rd64KV(nullptr, nullptr, nullptr, &st2), RD64KV32_OK);
    EXPECT_EQ(st2, 8);
}

TEST_F(Library, NothingToReportUntilAnExchangeOnTheOpenPort)
{
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(status().result, RD64KV32_ERR_NOTHING);
    peer.set(Fault::None, {2, 0, "ABC"});
    ASSERT_EQ(exchange("F"), RD64KV32_OK);
    ASSERT_EQ(status().result, RD64KV32_OK);

    // A second IniPortaStr closes the first port itself, or its own lock would refuse it.
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(status().result, RD64KV32_ERR_NOTHING);
    char text[RD64KV32_VARIABLES_MAX + 1] = "stale";
    EXPECT_EQ(Le_Variaveis(text), RD64KV32_ERR_NOTHING);
    EXPECT_STREQ(text, "no command was sent since the port opened");
}

// A C string of 2^32 characters, one more than a length field holds, without
// 4 GiB of memory: one block of 'F' mapped over and over, then a zero page.
class HugeString {
public:
    HugeString()
    {
        constexpr std::size_t kBlock = std::size_t{64} << 20;
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        m_size = (std::size_t{1} << 32) + page;
        void *base =
            mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        const int fd = memfd_create("huge", MFD_CLOEXEC);
        if (base == MAP_FAILED || fd < 0 || ftruncate(fd, kBlock) != 0)
            return;
        m_base = static_cast<char *>(base);
        for (std::size_t at = 0; at < (std::size_t{1} << 32); at += kBlock)
            mmap(m_base + at, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE,
                 fd, 0);
        std::memset(m_base, 'F', kBlock);
        mmap(m_base + (std::size_t{1} << 32), page, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        close(fd);
    }
    ~HugeString()
    {
        if (m_base)
            munmap(m_base, m_size);
    }
    const char *c_str() const { return m_base; }

private:
    char *m_base = nullptr;
    std::size_t m_size = 0;
};

TEST_F(Library, AFrameTooLongForTheEnvelopeSendsNothing)
{
    const HugeString huge;
    ASSERT_NE(huge.c_str(), nullptr);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    EXPECT_EQ(FormataTX(huge.c_str()), RD64KV32_ERR_TOO_LONG);

    // Whatever went out would arrive before the next request's bytes.
    ASSERT_EQ(FormataTX("F"), RD64KV32_OK);
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"F"});
    EXPECT_EQ(peer.bytes_received(), 1 + wire::kOverhead);
}

TEST_F(Library, ALateAnswerIsNotTakenForTheNextOne)
{
    peer.set(Fault::Silence);
    ASSERT_EQ(exchange("first"), RD64KV32_ERR_NO_ACK);

    // Noise after it, as a line may leave: all of it is discarded before the next request.
    const std::string late = std::string(1, static_cast<char>(wire::kAck)) +
                             *wire::encode_answer({9, 9, "LATE"}, 1) + "\xFF";
    peer.send(late);
    const auto give_up = Clock::now() + kNoHang;
    while (peer.waiting_for_library() < static_cast<int>(late.size()) && Clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_EQ(peer.waiting_for_library(), static_cast<int>(late.size()));

    peer.set(Fault::None, {2, 0, "NEW"});
    ASSERT_EQ(FormataTX("second"), RD64KV32_OK);
    EXPECT_EQ(status().st1, 2);
    EXPECT_EQ(variables(), "NEW");
}

// Every answer comes 0.7 s after its request, past the 500 ms ack wait, so
// each lands while the library waits for a later request's.
TEST_F(Library, AnAnswerLateForItsRequestIsNeverTakenForALaterOne)
{
    peer.set(Fault::Late);
    peer.set_pause(700ms);
    ASSERT_EQ(exchange("first"), RD64KV32_ERR_NO_ACK);
    for (const std::string frame : {"second", "third"}) {
        const int32_t result = FormataTX(frame.c_str());
        if (result == RD64KV32_OK)
            EXPECT_EQ(variables(), frame);
        else
            EXPECT_EQ(result, RD64KV32_ERR_NO_ACK) << frame;
    }
    // The answer to "third", with its ACK, is still on its way; "fourth" gets
    // its own, and its own NAK.
    peer.set(Fault::Nak, {0, 0, "fourth"});
    peer.set_pause(10ms);
    ASSERT_EQ(FormataTX("fourth"), RD64KV32_OK);
    EXPECT_EQ(variables(), "fourth");
    EXPECT_EQ(status().ack, wire::kNak);
}

// The printer takes the request at once but answers 900 ms later, past the
// 500 ms answer wait: that answer reaches the next exchange 400 ms into its
// 1000 ms ack wait, with no ACK before it, since the first exchange took its ACK.
TEST_F(Library, AnAnswerPastItsWaitIsDroppedByTheNextExchange)
{
    setenv("RD64KV32_ACK_TIMEOUT_MS", "1000", 1);
    peer.set(Fault::PausedAnswer, {9, 9, "LATE"});
    peer.set_pause(900ms);
    ASSERT_EQ(exchange("first"), RD64KV32_ERR_NO_ANSWER);
    peer.set(Fault::None, {2, 0, "NEW"});
    ASSERT_EQ(exchange("second"), RD64KV32_OK);
    EXPECT_EQ(status().ack, wire::kAck);
    EXPECT_EQ(variables(), "NEW");
}

// An earlier request's number, other than this one's, fixed so that its
// envelope's bytes are the same at every run.
std::uint32_t earlier(std::uint32_t number, std::uint32_t which = 1)
{
    const std::uint32_t fixed = 0x41414140 + which;
    return fixed == number ? fixed + 2 : fixed;
}

std::string late_answer(std::uint32_t number, std::string variables = "LATE")
{
    return *wire::encode_answer({9, 9, std::move(variables)}, number);
}

struct LeftoverCase {
    const char *name;
    // What reaches the library before the printer's ACK and answer to request number.
    std::function<std::string(std::uint32_t number)> leftover;
    int32_t expected;
};

class Leftover : public Library, public testing::WithParamInterface<LeftoverCase> {};

// Whatever comes before this request's ACK or NAK is passed over, late
// answers and noise alike, unless it is this request's own answer: then its
// ACK or NAK was lost, and that is damage.
TEST_P(Leftover, IsPassedOverOnTheWayToThisRequestsAck)
{
    peer.set(Fault::Nak, {2, 0, "NEW"});
    peer.set_preface(GetParam().leftover);
    ASSERT_EQ(exchange("F"), GetParam().expected);
    if (GetParam().expected != RD64KV32_OK)
        return;
    EXPECT_EQ(status().ack, wire::kNak);
    EXPECT_EQ(variables(), "NEW");
}

const std::string kAck(1, static_cast<char>(wire::kAck));
const std::string kNak(1, static_cast<char>(wire::kNak));

INSTANTIATE_TEST_SUITE_P(
    Library, Leftover,
    testing::Values(
        LeftoverCase{"AnAnswerWithoutItsAck", [](auto n) { return late_answer(earlier(n)); },
                     RD64KV32_OK},
        LeftoverCase{"AnAnswerWithItsAck", [](auto n) { return kAck + late_answer(earlier(n)); },
                     RD64KV32_OK},
        LeftoverCase{
            "TwoAnswers",
            [](auto n) { return late_answer(earlier(n, 2)) + kNak + late_answer(earlier(n)); },
            RD64KV32_OK},
        // The discard before the request took the first bytes of an answer.
        LeftoverCase{"TheEndOfAnAnswer",
                     [](auto n) { return late_answer(earlier(n)).substr(wire::kHeader + 1); },
                     RD64KV32_OK},
        LeftoverCase{"ItsEtxAlone", [](auto n) { return late_answer(earlier(n)).substr(19); },
                     RD64KV32_OK},
        LeftoverCase{"AnEndHoldingAckNakStxAndEtx",
                     [](auto n) {
                         return late_answer(earlier(n), "a\x06"
                                                        "b\x15"
                                                        "c\x02ZZZZZZZZ\x03"
                                                        "e")
                             .substr(wire::kHeader + 2);
                     },
                     RD64KV32_OK},
        LeftoverCase{
            "AnEndThenAWholeAnswer",
            [](auto n) { return late_answer(earlier(n)).substr(14) + late_answer(earlier(n, 2)); },
            RD64KV32_OK},
        LeftoverCase{"AByteNoFrameHolds", [](auto) { return std::string("X"); }, RD64KV32_OK},
        LeftoverCase{"AByteBeforeAnAnswer", [](auto n) { return "X" + late_answer(earlier(n)); },
                     RD64KV32_OK},
        LeftoverCase{"AByteAfterAnAnswer", [](auto n) { return late_answer(earlier(n)) + "X"; },
                     RD64KV32_OK},
        LeftoverCase{"ThisRequestsAnswerWithoutAck", [](auto n) { return late_answer(n); },
                     RD64KV32_ERR_DAMAGED}),
    named_rows::ByName());

struct CutCase {
    std::string name;
    std::string rest; // what came of an earlier answer after its cut
    Fault reply;      // this request's: None (ACK) or Nak, then its answer
};

// Answers to an earlier request whose bytes put 02, 06 and 15 where a cut
// may leave them first or inside the rest: in the length, the status and
// the CRC. The number is fixed, so the rows are the same at every run.
std::vector<std::pair<std::string, std::string>> earlier_answers()
{
    constexpr std::uint32_t kEarlier = 0x41414141;
    std::vector<std::pair<std::string, std::string>> shapes{
        {"StatusOnly", late_answer(kEarlier, "")},
        {"StatusOnly3And6", *wire::encode_answer({3, 6, ""}, kEarlier)},
        {"FourVariables", late_answer(kEarlier, "ABCD")},
        {"NineteenVariables", late_answer(kEarlier, std::string(19, 'V'))},
    };
    for (const unsigned char b : {0x02, 0x06, 0x15}) {
        for (int k = 0;; ++k) {
            const std::string answer = late_answer(kEarlier, "C" + std::to_string(k));
            if (answer.substr(answer.size() - 5, 4).find(static_cast<char>(b)) !=
                std::string::npos) {
                char name[32];
                std::snprintf(name, sizeof name, "CrcHolding%02X", b);
                shapes.emplace_back(name, answer);
                break;
            }
        }
    }
    return shapes;
}

// Every shape cut after each of its bytes, then the printer's ACK or NAK.
std::vector<CutCase> cut_cases()
{
    std::vector<CutCase> rows;
    for (const auto &[shape, answer] : earlier_answers()) {
        for (std::size_t cut = 1; cut < answer.size(); ++cut) {
            for (const Fault reply : {Fault::None, Fault::Nak}) {
                rows.push_back(
                    {shape + "_Cut" + std::to_string(cut) + (reply == Fault::Nak ? "_Nak" : "_Ack"),
                     answer.substr(cut), reply});
            }
        }
    }
    return rows;
}

class CutAnswer : public Library, public testing::WithParamInterface<CutCase> {};

// An earlier answer stopped partway (its byte time-out ended that exchange);
// the rest comes after this request, then this request's own ACK or NAK and
// answer, whole and in time: those are what this exchange reports.
TEST_P(CutAnswer, LeavesThisRequestsOwnReply)
{
    const CutCase &c = GetParam();
    const wire::Answer own =
        c.reply == Fault::Nak ? wire::Answer{0x80, 0x41, "REFUSED"} : wire::Answer{1, 4, "OWN"};
    peer.set(c.reply, own);
    peer.set_preface([rest = c.rest](std::uint32_t) { return rest; });
    ASSERT_EQ(exchange("F"), RD64KV32_OK);
    const Status s = status();
    EXPECT_EQ(s.ack, c.reply == Fault::Nak ? wire::kNak : wire::kAck);
    EXPECT_EQ(s.st1, own.st1);
    EXPECT_EQ(s.st2, own.st2);
    EXPECT_EQ(variables(), own.variables);
}

INSTANTIATE_TEST_SUITE_P(Library, CutAnswer, testing::ValuesIn(cut_cases()), named_rows::ByName());

// The end of an earlier answer comes 150 ms a byte, its ETX 1350 ms after
// the request, past the 1000 ms ack wait; the printer turns to this request
// 450 ms after that ETX. Margins of 450 ms either way stand a loaded machine.
TEST_F(Library, AnEndOfAnAnswerIsWaitedOnByteByByte)
{
    setenv("RD64KV32_ACK_TIMEOUT_MS", "1000", 1);
    setenv("RD64KV32_BYTE_TIMEOUT_MS", "600", 1);
    peer.set(Fault::Late, {2, 0, "unused"});
    peer.set_pause(1800ms);
    std::thread drip([this] {
        const auto give_up = Clock::now() + kNoHang;
        while (peer.requests().empty() && Clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        for (const char c : late_answer(0x41414141).substr(wire::kHeader + 1)) {
            peer.send(std::string_view(&c, 1));
            std::this_thread::sleep_for(150ms);
        }
    });
    const int32_t result = exchange("dripped");
    drip.join();
    ASSERT_EQ(result, RD64KV32_OK);
    EXPECT_EQ(variables(), "dripped");
}

// Each byte comes just inside the byte time-out, so only the exchange's own
// deadline ends it.
TEST_F(Library, AnAnswerDrippedUnderTheByteTimeoutEndsAtTheExchangeDeadline)
{
    setenv("RD64KV32_EXCHANGE_TIMEOUT_MS", "1000", 1);
    peer.set(Fault::SlowByteByByte, {2, 0, std::string(100, 'D')});
    peer.set_pause(100ms);
    const auto start = Clock::now();
    EXPECT_EQ(exchange("F"), RD64KV32_ERR_DEADLINE);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(status().result, RD64KV32_ERR_NOTHING);
}

struct VariablesCase {
    const char *name;
    Fault fault;
    std::string sent;
    int32_t flag;
    std::string written; // before the final NUL
    int32_t result = RD64KV32_OK;
};

std::string escapes(int count, const std::string &escape)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += escape;
    return s;
}

class Variables : public Library, public testing::WithParamInterface<VariablesCase> {};

// The caller's room is RD64KV32_VARIABLES_MAX + 1; guard bytes follow it,
// and no byte past the final NUL may change.
TEST_P(Variables, FitTheCallersRoom)
{
    const VariablesCase &c = GetParam();
    peer.set(c.fault, {0, 0, c.sent});
    Retorna_ASCII(c.flag);
    ASSERT_EQ(exchange("F"), RD64KV32_OK);

    constexpr char kGuard = '\xA5';
    std::string room(RD64KV32_VARIABLES_MAX + 1 + 64, kGuard);
    EXPECT_EQ(Le_Variaveis(room.data()), c.result);
    std::string expected = c.written + '\0';
    expected.resize(room.size(), kGuard);
    EXPECT_TRUE(room == expected) << "wrote " << room.substr(0, room.find(kGuard));
    EXPECT_EQ(status().reservado,
              static_cast<int32_t>(c.fault == Fault::OversizeVariables ? oversize_variables().size()
                                                                       : c.sent.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Library, Variables,
    testing::Values(
        VariablesCase{"OversizeCut", Fault::OversizeVariables, "", 0,
                      oversize_variables().substr(0, RD64KV32_VARIABLES_MAX), RD64KV32_CUT},
        VariablesCase{"OversizeCutEscaping", Fault::OversizeVariables, "", 1,
                      oversize_variables().substr(0, RD64KV32_VARIABLES_MAX), RD64KV32_CUT},
        VariablesCase{"EscapesFillTheRoom", Fault::None, std::string(4000, '\x1B'), 1,
                      escapes(RD64KV32_VARIABLES_MAX / 4, "<1B>"), RD64KV32_CUT},
        // Fewer bytes than the room, but their escapes do not fit it.
        VariablesCase{"EscapesOfFewerBytesCut", Fault::None, std::string(1000, '\x01'), 1,
                      escapes(RD64KV32_VARIABLES_MAX / 4, "<01>"), RD64KV32_CUT},
        VariablesCase{"ExactlyTheRoomRaw", Fault::None, std::string(RD64KV32_VARIABLES_MAX, 'a'), 0,
                      std::string(RD64KV32_VARIABLES_MAX, 'a')},
        VariablesCase{"EscapeEndsTheRoom", Fault::None, std::string(2997, 'a') + "\x1B", 1,
                      std::string(2997, 'a') + "<1B>"},
        VariablesCase{"EscapeNotCutInHalf", Fault::None, std::string(2998, 'a') + "\x1B", 1,
                      std::string(2998, 'a'), RD64KV32_CUT},
        VariablesCase{"ControlBytes", Fault::None, std::string("A\x1B\x7F", 3), 1, "A<1B><7F>"},
        VariablesCase{"NulInside", Fault::None, std::string("a\0b", 3), 1, "a<00>b"},
        VariablesCase{"NulInsideRaw", Fault::None, std::string("a\0b", 3), 0,
                      std::string("a\0b", 3)},
        VariablesCase{"TabLineEndsStay", Fault::None, "a\tb\r\nc", 1, "a\tb\r\nc"},
        VariablesCase{"LessThanEscaped", Fault::None, "<1B>", 1, "<3C>1B>"},
        // The five bytes code page 1252 leaves without a character.
        VariablesCase{"Cp1252", Fault::None, "\xE9\x80\x81\x8D\x8F\x90\x9D\xFF", 1,
                      "\xE9\x80<81><8D><8F><90><9D>\xFF"},
        VariablesCase{"RawUnchanged", Fault::None, "\x1B<\x81", 0, "\x1B<\x81"}),
    named_rows::ByName());

TEST_F(Library, RetornaAsciiSetsZeroOrOneAndReportsOtherwise)
{
    const std::vector<std::pair<int32_t, int32_t>> calls = {{1, 1},  {-1, 1}, {7, 1}, {0, 0},
                                                            {-1, 0}, {2, 0},  {1, 1}, {0, 0}};
    for (const auto &[flag, now] : calls)
        EXPECT_EQ(Retorna_ASCII(flag), now) << "Retorna_ASCII(" << flag << ")";
}

struct OpenFailureCase {
    const char *name;
    const char *port;
    const char *variable;
    const char *value;
    std::vector<std::string> told;
};

class OpenFailure : public Library, public testing::WithParamInterface<OpenFailureCase> {};

// One line, ended by its only control character: a name cannot forge a
// second line or reach the terminal as an escape sequence.
void expect_one_clean_line(const std::string &text, const char *where)
{
    ASSERT_FALSE(text.empty()) << where;
    EXPECT_EQ(text.back(), '\n') << where << ": " << text;
    const auto control = std::find_if(text.begin(), text.end() - 1, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    EXPECT_TRUE(control == text.end() - 1) << where << ": " << text;
}

TEST_P(OpenFailure, GivesZeroAtOnceWithOneLine)
{
    const OpenFailureCase &c = GetParam();
    if (c.variable)
        setenv(c.variable, c.value, 1);
    const std::string trace = testing::TempDir() + "rd64kv32_open_" + std::to_string(getpid());
    std::remove(trace.c_str());
    setenv("RD64KV32_TRACE", trace.c_str(), 1);
    StderrCapture err;
    const auto before = open_descriptors();
    const auto start = Clock::now();
    EXPECT_EQ(IniPortaStr(c.port), 0);
    EXPECT_LT(Clock::now() - start, kNoHang);
    unsetenv("RD64KV32_TRACE");
    FechaPorta();
    EXPECT_EQ(open_descriptors(), before) << "a refused port left a descriptor open";
    const std::string line = err.text();
    expect_one_clean_line(line, "standard error");
    for (const std::string &part : c.told)
        EXPECT_NE(line.find(part), std::string::npos) << "'" << part << "' not in: " << line;
    std::ifstream in(trace);
    std::string traced;
    std::getline(in, traced);
    expect_one_clean_line(traced + "\n", "trace");
    EXPECT_TRUE(in.peek() == EOF) << "more than one trace line";
    std::remove(trace.c_str());
    EXPECT_EQ(FormataTX("F"), RD64KV32_ERR_NOT_OPEN);
    // The same reason stands in the answer's place, for a caller with no terminal.
    EXPECT_EQ("rd64kv32: " + variables() + "\n", line);
}

INSTANTIATE_TEST_SUITE_P(
    Library, OpenFailure,
    testing::Values(
        OpenFailureCase{"MissingDevice",
                        "COM1",
                        "RD64KV32_COM1",
                        "/dev/ttyNOPE9",
                        {"COM1", "/dev/ttyNOPE9", "no such device"}},
        OpenFailureCase{"NotATerminal",
                        "COM1",
                        "RD64KV32_COM1",
                        "/dev/null",
                        {"/dev/null", "not a serial port"}},
        // Opening either makes a new pseudo-terminal whose master passes isatty.
        OpenFailureCase{"PseudoTerminalMaster",
                        "COM1",
                        "RD64KV32_COM1",
                        "/dev/ptmx",
                        {"/dev/ptmx", "not a serial port"}},
        OpenFailureCase{"PseudoTerminalMasterInDevpts",
                        "COM1",
                        "RD64KV32_COM1",
                        "/dev/pts/ptmx",
                        {"/dev/pts/ptmx", "not a serial port"}},
        OpenFailureCase{"ControlCharactersInTheDevice",
                        "COM1",
                        "RD64KV32_COM1",
                        "/dev/tty\x1B]0;x\x07\nrd64kv32: forged\\",
                        {"/dev/tty\\x1B]0;x\\x07\\x0Ard64kv32: forged\\\\", "no such device"}},
        // U+009B and U+009D, and a lone 0x9B: CSI and OSC to a terminal that takes C1.
        OpenFailureCase{"C1ControlsInTheDevice",
                        "COM1",
                        "RD64KV32_COM1",
                        "/dev/tty\xC2\x9B"
                        "2J\xC2\x9D"
                        "0;x\x9B"
                        "2J",
                        {"/dev/tty\\xC2\\x9B2J\\xC2\\x9D0;x\\x9B2J", "no such device"}},
        OpenFailureCase{"ControlCharactersInASetting",
                        "COM1",
                        "RD64KV32_BAUD",
                        "96\x1B[2J\r00",
                        {"RD64KV32_BAUD=96\\x1B[2J\\x0D00"}},
        OpenFailureCase{"ControlCharactersInThePortName",
                        "CO\x1BM1",
                        nullptr,
                        nullptr,
                        {"\"CO\\x1BM1\"", "COM1 to COM4"}},
        OpenFailureCase{"UnknownName", "COM9", nullptr, nullptr, {"COM9", "COM1 to COM4"}},
        OpenFailureCase{"NullName", nullptr, nullptr, nullptr, {"COM1 to COM4"}},
        OpenFailureCase{"BadBaud", "COM1", "RD64KV32_BAUD", "9601", {"RD64KV32_BAUD=9601"}},
        OpenFailureCase{"BadFraming", "COM1", "RD64KV32_FRAMING", "8X1", {"RD64KV32_FRAMING=8X1"}},
        OpenFailureCase{"BadFlow", "COM1", "RD64KV32_FLOW", "xonxoff", {"RD64KV32_FLOW"}},
        // A pseudo-terminal is always 8 bits without parity.
        OpenFailureCase{"FramingTheDeviceRefuses",
                        "COM1",
                        "RD64KV32_FRAMING",
                        "7E1",
                        {"COM1", "does not take 9600 7E1"}},
        OpenFailureCase{
            "ZeroTimeout", "COM1", "RD64KV32_ACK_TIMEOUT_MS", "0", {"RD64KV32_ACK_TIMEOUT_MS=0"}},
        OpenFailureCase{"ZeroExchangeTimeout",
                        "COM1",
                        "RD64KV32_EXCHANGE_TIMEOUT_MS",
                        "0",
                        {"RD64KV32_EXCHANGE_TIMEOUT_MS=0"}},
        OpenFailureCase{"TimeoutNotANumber",
                        "COM1",
                        "RD64KV32_BYTE_TIMEOUT_MS",
                        "1s",
                        {"RD64KV32_BYTE_TIMEOUT_MS=1s"}}),
    named_rows::ByName());

TEST_F(Library, ABusyPortIsRefusedBothWays)
{
    {
        const int other = open(peer.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        StderrCapture err;
        EXPECT_EQ(IniPortaStr("COM1"), 0);
        EXPECT_NE(err.text().find("in use by another program"), std::string::npos);
        close(other);
    }
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    const int other = open(peer.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// Root passes every permission check, so the refusal is seen from a child
// running as nobody.
TEST(LibraryWithoutPeer, APermissionRefusalNamesTheRemedy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a device a child cannot open";
    const group *tty = getgrnam("tty");
    ASSERT_NE(tty, nullptr);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    ASSERT_EQ(chown(device.c_str(), 0, tty->gr_gid), 0);
    setenv("RD64KV32_COM1", device.c_str(), 1);

    const std::vector<std::pair<mode_t, std::string>> cases = {
        {0660, "add yourself to the tty group"}, {0600, "not open to your user"}};
    for (const auto &[mode, remedy] : cases) {
        ASSERT_EQ(chmod(device.c_str(), mode), 0);
        StderrCapture err;
        const pid_t child = fork();
        if (child == 0) {
            const bool dropped =
                setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
            _exit(dropped ? IniPortaStr("COM1") : 99);
        }
        int code = -1;
        ASSERT_EQ(waitpid(child, &code, 0), child);
        EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << code;
        const std::string line = err.text();
        EXPECT_NE(line.find("permission denied"), std::string::npos) << line;
        EXPECT_NE(line.find(remedy), std::string::npos) << line;
    }
    unsetenv("RD64KV32_COM1");
    close(master);
}

struct LineCase {
    const char *name;
    const char *baud;
    const char *framing;
    const char *flow;
    speed_t speed;
    tcflag_t cflag; // of CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS
};

class LineSettings : public Library, public testing::WithParamInterface<LineCase> {};

TEST_P(LineSettings, TakeEffectRawAndArePutBackOnClose)
{
    const LineCase &c = GetParam();
    for (auto [name, value] : {std::pair{"RD64KV32_BAUD", c.baud},
                               {"RD64KV32_FRAMING", c.framing},
                               {"RD64KV32_FLOW", c.flow}})
        if (value)
            setenv(name, value, 1);

    // Settings a console would have, each of which would mangle the envelope.
    termios before{};
    ASSERT_EQ(tcgetattr(peer.library_side(), &before), 0);
    before.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cfsetspeed(&before, B38400);
    ASSERT_EQ(tcsetattr(peer.library_side(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(peer.library_side(), &before), 0);
    const auto fds_before = open_descriptors();
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    // A program the host starts must not inherit the port, nor its lock.
    for (const auto &[fd, name] : open_descriptors()) {
        // Numbers are reused (the listing holds one itself), so a new one is
        // a number that names something else now.
        const bool is_new = !fds_before.count(fd) || fds_before.at(fd) != name;
        if (!is_new || fcntl(fd, F_GETFD) & FD_CLOEXEC)
            continue;
        // UBSan's runtime probes memory through a pipe it opens and closes at
        // once, on whichever thread checks a type: one seen open is looked at
        // again.
        const auto again = open_descriptors();
        EXPECT_FALSE(again.count(fd) && again.at(fd) == name && !(fcntl(fd, F_GETFD) & FD_CLOEXEC))
            << name;
    }
    termios open{};
    ASSERT_EQ(tcgetattr(peer.library_side(), &open), 0);
    EXPECT_EQ(cfgetospeed(&open), c.speed);
    EXPECT_EQ(cfgetispeed(&open), c.speed);
    EXPECT_EQ(open.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.cflag);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);

    EXPECT_EQ(FechaPorta(), 0);
    EXPECT_EQ(open_descriptors(), fds_before);
    termios after{};
    ASSERT_EQ(tcgetattr(peer.library_side(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

INSTANTIATE_TEST_SUITE_P(
    Library, LineSettings,
    testing::Values(LineCase{"Defaults", nullptr, nullptr, nullptr, B9600, CS8},
                    LineCase{"Baud19200_8N2_RtsCts", "19200", "8n2", "rtscts", B19200,
                             CS8 | CSTOPB | CRTSCTS},
                    LineCase{"Baud1200_FlowNone", "1200", "8N1", "none", B1200, CS8}),
    named_rows::ByName());

TEST_F(Library, EverySupportedSpeedReachesTheDevice)
{
    const std::vector<std::pair<const char *, speed_t>> speeds = {
        {"1200", B1200},   {"2400", B2400},     {"4800", B4800},
        {"9600", B9600},   {"19200", B19200},   {"38400", B38400},
        {"57600", B57600}, {"115200", B115200}, {"230400", B230400}};
    for (const auto &[baud, speed] : speeds) {
        setenv("RD64KV32_BAUD", baud, 1);
        ASSERT_EQ(IniPortaStr("COM1"), 1) << baud;
        termios open{};
        ASSERT_EQ(tcgetattr(peer.library_side(), &open), 0);
        EXPECT_EQ(cfgetospeed(&open), speed) << baud;
        FechaPorta();
    }
}

TEST(LibraryWithoutPeer, ExportsOnlyTheSixEntryPoints)
{
    const std::string command = std::string(RD64KV32_NM) + " -D --defined-only " + RD64KV32_FILE;
    std::FILE *nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(names, (std::set<std::string>{"IniPortaStr", "FechaPorta", "FormataTX",
                                            "Status_Rd64KV", "Le_Variaveis", "Retorna_ASCII"}));
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// SettingsFile: TRACE in the settings file, taken when the port opens, and
// SettingsFileUnderEmptyVariable: that file with RD64KV32_TRACE set empty.
enum class TraceTo { Nowhere, StandardError, File, SettingsFile, SettingsFileUnderEmptyVariable };

std::string trace_name(TraceTo to)
{
    switch (to) {
    case TraceTo::Nowhere:
        return "Unset";
    case TraceTo::StandardError:
        return "StandardError";
    case TraceTo::File:
        return "File";
    case TraceTo::SettingsFile:
        return "SettingsFile";
    case TraceTo::SettingsFileUnderEmptyVariable:
        return "SettingsFileUnderEmptyVariable";
    }
    return "";
}

void PrintTo(TraceTo to, std::ostream *os)
{
    *os << trace_name(to);
}

class Tracing : public Library, public testing::WithParamInterface<TraceTo> {};

TEST_P(Tracing, LogsEveryCallAndByteOnlyWhenAsked)
{
    const std::string path =
        testing::TempDir() + "rd64kv32_trace_" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    if (GetParam() == TraceTo::StandardError)
        setenv("RD64KV32_TRACE", "-", 1);
    if (GetParam() == TraceTo::File)
        setenv("RD64KV32_TRACE", path.c_str(), 1);
    const bool from_settings = GetParam() == TraceTo::SettingsFile ||
                               GetParam() == TraceTo::SettingsFileUnderEmptyVariable;
    const std::string isolated = std::getenv("RD64KV32_CONFIG");
    const std::string settings = path + ".conf";
    if (from_settings) {
        std::ofstream(settings) << "TRACE = " << path << "\n";
        setenv("RD64KV32_CONFIG", settings.c_str(), 1);
    }
    if (GetParam() == TraceTo::SettingsFileUnderEmptyVariable)
        setenv("RD64KV32_TRACE", "", 1);

    peer.set(Fault::None, {2, 0, "ABC"});
    std::string err_text;
    // The trace holds what the printer sent: for its owner alone, whatever the umask.
    const mode_t umask_was = umask(0);
    {
        StderrCapture err;
        Retorna_ASCII(1);
        EXPECT_EQ(exchange("XYZ"), RD64KV32_OK);
        status();
        variables();
        FechaPorta();
        err_text = err.text();
    }
    umask(umask_was);
    setenv("RD64KV32_CONFIG", isolated.c_str(), 1);
    std::remove(settings.c_str());
    const bool to_file = GetParam() == TraceTo::File || GetParam() == TraceTo::SettingsFile;
    struct stat st {};
    if (to_file) {
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    const std::string log = to_file ? read_file(path) : err_text;
    std::remove(path.c_str());

    if (GetParam() == TraceTo::Nowhere || GetParam() == TraceTo::SettingsFileUnderEmptyVariable) {
        EXPECT_EQ(log, "");
        EXPECT_NE(stat(path.c_str(), &st), 0) << "a trace was written";
        return;
    }
    if (to_file) {
        EXPECT_EQ(err_text, "");
    }
    // Before a port opens, the settings file's trace is not yet known.
    if (!from_settings) {
        EXPECT_NE(log.find("Retorna_ASCII(1) = 1"), std::string::npos) << log;
    }
    for (const char *expected :
         {"IniPortaStr(\"COM1\") = 1", "FormataTX(3 characters) = 0",
          "Status_Rd64KV() = 0 (reservado 3, ack 6, st1 2, st2 0)",
          "Le_Variaveis() = 0 (3 of 3 bytes as 3 characters)", "FechaPorta() = 0", "tx 02 ",
          "00 00 00 03 58 59 5A", "XYZ", "rx 06 ", "41 42 43", ".ABC"})
        EXPECT_NE(log.find(expected), std::string::npos) << "'" << expected << "' not in:\n" << log;
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} .+)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
}

INSTANTIATE_TEST_SUITE_P(Library, Tracing,
                         testing::Values(TraceTo::Nowhere, TraceTo::StandardError, TraceTo::File,
                                         TraceTo::SettingsFile,
                                         TraceTo::SettingsFileUnderEmptyVariable),
                         [](const auto &info) { return trace_name(info.param); });

} // namespace
