// fiscal-emulator running: its paper and log, what is typed to it, the
// faults it is told to make, and readers that stop reading, seen from the
// far end of the line.
#include "named_rows.h"
#include "printer.h"
#include "program.h"
#include "triggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;
using emulator::name_of;
using emulator::Trigger;
using Event = wire::Decoder::Event;

class Running : public testing::Test {
protected:
    explicit Running(std::vector<std::string> args = {}) : p(std::move(args))
    {
        if (p.device().empty())
            throw std::runtime_error("the emulator did not start: " + p.log());
        far = std::make_unique<FarEnd>(p.device());
    }

    // Types a trigger and waits for the emulator to take it.
    void trigger(Trigger t)
    {
        const auto from = p.log().size();
        p.type(name_of(t));
        ASSERT_TRUE(p.wait_for_log(name_of(t), kNoHang, from)) << p.log();
    }

    EmulatorProcess p;
    std::unique_ptr<FarEnd> far;
};

TEST_F(Running, PaperGoesToStandardOutputAsUtf8AndTheLogToStandardError)
{
    const auto reply = far->exchange(frame("66", {"A\xE7\xE3o \x80 1,00"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st2, 0);
    const std::string paper = p.paper(kNoHang);
    EXPECT_NE(paper.find("\nAção € 1,00\n"), std::string::npos) << paper;
    EXPECT_EQ(paper.find("fiscal-emulator:"), std::string::npos);
    EXPECT_TRUE(p.wait_for_log("66 texto nao fiscal: ACK ST1=0 ST2=0", kNoHang));
}

TEST_F(Running, TypedConditionHoldsAndAnUnknownNameIsOnlyReported)
{
    p.type("cheese");
    EXPECT_TRUE(p.wait_for_log("no trigger is named \"cheese\"", kNoHang));
    trigger(Trigger::PaperOut);
    auto reply = far->exchange(frame("60", {"1"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st1, emulator::st1::kPaperOut);
    EXPECT_EQ(reply.answer->st2, emulator::st2::kNotExecuted);
    trigger(Trigger::Clear);
    reply = far->exchange(frame("60", {"1"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st1, 0);
    EXPECT_EQ(reply.answer->st2, 0);
}

// The library takes only an answer under its request's number.
TEST_F(Running, EveryAnswerCarriesItsRequestsNumber)
{
    for (const std::uint32_t number : {0u, 7u, 0xFFFFFFFFu}) {
        const auto reply = far->exchange(kReadingX, kNoHang, number);
        EXPECT_EQ(reply.first, wire::kAck);
        EXPECT_EQ(reply.event, wire::Decoder::Event::Frame);
        EXPECT_EQ(reply.number, number);
    }
}

TEST_F(Running, DamagedRequestGetsNakAndARefusal)
{
    std::string request = *wire::encode_request(kReadingX, 77);
    request[wire::kHeader + 2] ^= 0x01;
    far->send_raw(request);
    const auto reply = far->receive();
    EXPECT_EQ(reply.first, wire::kNak);
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st2, emulator::st2::kNotExecuted);
    EXPECT_EQ(reply.number, 77u) << "the number as it came";
}

TEST_F(Running, RequestCutShortIsDroppedAfterAPause)
{
    const std::string request = *wire::encode_request(kReadingX, 1);
    far->send_raw(request.substr(0, 12));
    EXPECT_TRUE(p.wait_for_log("a request stopped partway", kNoHang));
    const auto reply = far->exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_TRUE(reply.answer);
}

// A name typed with blanks around it, or ended CR LF by a terminal, is still
// the name.
TEST_F(Running, TypedNameIsTakenWithoutItsBlanks)
{
    p.type(" \tnak \r");
    EXPECT_TRUE(p.wait_for_log("armed for the next command: nak", kNoHang)) << p.log();
}

// A line with no end in sight is no trigger name: it is dropped as it
// comes, with one message, and the next line is read as usual.
TEST_F(Running, TypedLineTooLongIsDroppedWithOneMessage)
{
    const std::string too_long = "fiscal-emulator: a typed line is longer than 256 bytes; "
                                 "ignored to its end\n";
    p.type(std::string(256, 'x'));
    ASSERT_TRUE(p.wait_for_log("no trigger is named \"" + std::string(256, 'x'), kNoHang))
        << "the longest line taken";
    p.type(std::string(4 << 20, 'a') + "\nnak");
    ASSERT_TRUE(p.wait_for_log("armed for the next command: nak", kNoHang)) << p.log();
    const auto at = p.log().find(too_long);
    ASSERT_NE(at, std::string::npos) << p.log();
    EXPECT_EQ(p.log().find(too_long, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(p.log().find("aaaa"), std::string::npos);
}

TEST_F(Running, ClearDisarmsAFaultNotYetUsed)
{
    trigger(Trigger::Nak);
    trigger(Trigger::Clear);
    const auto reply = far->exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_TRUE(reply.answer);
}

// A library that gave up on a slow reply sends its next request at once: the
// rest of the old reply is dropped and the new one answered. A damaged
// request may be a copy of the one the reply answers, so that reply goes on
// to its end and the NAK follows.
struct TakeOverCase {
    const char *name;
    bool damaged;
    std::vector<std::pair<int, std::uint32_t>> replies; // ACK or NAK and number, each answered
};

class TakeOver : public Running, public testing::WithParamInterface<TakeOverCase> {
protected:
    TakeOver() : Running({"--byte-pause-ms", "10"}) {}
};

TEST_P(TakeOver, ANewRequestEndsASlowReplyAndADamagedOneDoesNot)
{
    trigger(Trigger::Slow);
    const auto from = p.log().size();
    const std::string drawer = frame("22", {"100"}); // a short answer
    far->send(drawer, 1);
    ASSERT_TRUE(p.wait_for_log("(slow)", kNoHang, from)) << p.log();
    std::string second = *wire::encode_request(drawer, 2);
    if (GetParam().damaged)
        second[wire::kHeader + 2] ^= 0x01;
    far->send_raw(second);
    // Each answer with the ACK or NAK that came last before it; the old
    // reply's ACK may have gone out before the new request came.
    std::vector<std::pair<int, std::uint32_t>> replies;
    UnitReader reader;
    int ack = -1;
    bool second_answered = false;
    while (!second_answered && readable(far->fd(), Clock::now() + kNoHang)) {
        char buffer[4096];
        const ssize_t n = read(far->fd(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        for (const Unit &unit : reader.feed(std::string_view(buffer, static_cast<size_t>(n)))) {
            if (unit.ack >= 0) {
                ack = unit.ack;
                continue;
            }
            EXPECT_TRUE(unit.answer);
            replies.emplace_back(ack, unit.number);
            second_answered = second_answered || unit.number == 2;
        }
    }
    EXPECT_EQ(replies, GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(Slow, TakeOver,
                         testing::Values(TakeOverCase{"Intact", false, {{wire::kAck, 2}}},
                                         TakeOverCase{
                                             "Damaged", true, {{wire::kAck, 1}, {wire::kNak, 2}}}),
                         named_rows::ByName());

// A late reply goes out whole, even when the far side has given up on it and
// sent its next request: that request's ACK and answer follow it.
class LateReply : public Running {
protected:
    LateReply() : Running({"--late-ms", "300"}) {}
};

TEST_F(LateReply, IsFinishedBeforeTheNextRequestIsAnswered)
{
    trigger(Trigger::Late);
    const auto sent = Clock::now();
    const auto first = far->exchange(kReadingX, 150ms, 1);
    EXPECT_EQ(first.bytes, wire::encode_ack(wire::kAck, 1));
    far->send(kReadingX, 2);

    // Everything that comes until both answers are in, in order.
    std::vector<std::pair<int, std::uint32_t>> units; // ACK or NAK (-1: answer), number
    UnitReader reader;
    int answers = 0;
    while (answers < 2 && readable(far->fd(), Clock::now() + kNoHang)) {
        char buffer[4096];
        const ssize_t n = read(far->fd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (units.empty()) {
            EXPECT_GE(Clock::now() - sent, 300ms) << "the late answer came early";
        }
        for (const Unit &unit :
             reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            ASSERT_NE(unit.event, Event::Damaged);
            answers += unit.ack < 0;
            units.emplace_back(unit.ack, unit.number);
        }
    }
    EXPECT_EQ(units,
              (std::vector<std::pair<int, std::uint32_t>>{{-1, 1}, {wire::kAck, 2}, {-1, 2}}))
        << "the late answer, then the second request's ACK and answer";
}

// Each one-shot fault, typed while the emulator runs, on the next request
// only; the request after it is answered as usual.
struct FaultCase {
    const char *name;
    Trigger trigger;
    void (*check)(const FarEnd::Reply &reply, const std::string &paper);
};

class OneShot : public Running, public testing::WithParamInterface<FaultCase> {
protected:
    OneShot() : Running({"--byte-pause-ms", "20"}) {}
};

TEST_P(OneShot, ActsOnTheNextRequestOnly)
{
    trigger(GetParam().trigger);
    const auto reply = far->exchange(frame("60", {"1"}), 1000ms);
    GetParam().check(reply, p.paper(200ms));
    const auto next = far->exchange(kReadingX);
    EXPECT_EQ(next.first, wire::kAck);
    ASSERT_TRUE(next.answer);
    EXPECT_EQ(next.answer->st2, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneShot,
    testing::Values(FaultCase{"Nak", Trigger::Nak,
                              [](const FarEnd::Reply &r, const std::string &paper) {
                                  EXPECT_EQ(r.first, wire::kNak);
                                  ASSERT_TRUE(r.answer);
                                  EXPECT_EQ(r.answer->st2, emulator::st2::kNotExecuted);
                                  EXPECT_EQ(paper, "") << "the command was not run";
                              }},
                    FaultCase{"Silent", Trigger::Silent,
                              [](const FarEnd::Reply &r, const std::string &paper) {
                                  EXPECT_EQ(r.bytes, "");
                                  EXPECT_EQ(paper, "");
                              }},
                    FaultCase{"Damaged", Trigger::Damaged,
                              [](const FarEnd::Reply &r, const std::string &paper) {
                                  EXPECT_EQ(r.first, wire::kAck);
                                  EXPECT_EQ(r.event, Event::Damaged);
                                  EXPECT_EQ(paper, "\n") << "the command was run";
                              }},
                    FaultCase{"Oversize", Trigger::Oversize,
                              [](const FarEnd::Reply &r, const std::string &) {
                                  ASSERT_TRUE(r.answer);
                                  EXPECT_GT(r.answer->variables.size(), emulator::kVariablesMax);
                                  EXPECT_EQ(r.answer->variables.rfind("COO=", 0), 0u);
                              }},
                    FaultCase{"Slow", Trigger::Slow,
                              [](const FarEnd::Reply &r, const std::string &) {
                                  ASSERT_TRUE(r.answer);
                                  EXPECT_GT(r.arrivals.size(), r.bytes.size() / 2)
                                      << "byte by byte";
                                  // The ACK or NAK at once, then each answer byte paused.
                                  EXPECT_GE(r.arrivals.back() - r.arrivals.front(),
                                            (r.bytes.size() - wire::kAckSize) * 20ms);
                              }}),
    named_rows::ByName());

TEST(Program, FaultGivenAtStartTakesTheFirstRequest)
{
    EmulatorProcess p({"--fault", "nak", "--fault", "clock-error"});
    FarEnd far(p.device());
    auto reply = far.exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kNak);
    reply = far.exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st1, emulator::st1::kClockError);
}

TEST(Program, HangUpDropsTheLineMidAnswerAndANewOneTakesItsPlace)
{
    TempDir dir;
    const std::string link = dir / "COM1";
    EmulatorProcess p({"--link", link});
    const std::string first = p.device();
    {
        FarEnd far(link);
        p.type("hang-up");
        ASSERT_TRUE(p.wait_for_log("armed for the next command: hang-up", kNoHang));
        const auto reply = far.exchange(kReadingX);
        EXPECT_EQ(reply.first, wire::kAck);
        EXPECT_FALSE(reply.answer);
        EXPECT_TRUE(reply.hung_up);
        EXPECT_GT(reply.bytes.size(), 1u) << "part of the answer came first";
    }
    ASSERT_TRUE(p.wait_for_log("a new line takes its place", kNoHang));
    ASSERT_TRUE(p.wait_for_log("linked", kNoHang, p.log().find("a new line")));
    const std::string second = p.device_named_last();
    EXPECT_NE(second, first);
    EXPECT_EQ(link_target(link), second);
    FarEnd far(link);
    const auto reply = far.exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_TRUE(reply.answer);
}

// A caller that gives up on the half answer at once sends its next request
// before the printer's wait for it to be read is over: the line drops all
// the same, and that request goes down with it, never run.
TEST(Program, HangUpHappensWhenTheNextRequestComesBeforeIt)
{
    TempDir dir;
    const std::string link = dir / "COM1";
    EmulatorProcess p({"--link", link});
    const std::string sale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
    // Held to the end, so the old line's number goes to no other test's terminal.
    FarEnd old(link);
    p.type("hang-up");
    ASSERT_TRUE(p.wait_for_log("armed for the next command: hang-up", kNoHang));
    old.send(sale);
    std::string half;
    while (half.size() <= wire::kAckSize && readable(old.fd(), Clock::now() + kNoHang))
        drain(old.fd(), half);
    ASSERT_GT(half.size(), wire::kAckSize) << "the ACK and part of the answer";
    old.send(sale);
    EXPECT_TRUE(old.receive(kNoHang).hung_up) << p.log();
    ASSERT_TRUE(p.wait_for_log("a new line takes its place", kNoHang)) << p.log();
    ASSERT_TRUE(p.wait_for_log("linked", kNoHang, p.log().find("a new line")));
    FarEnd far(link);
    const auto reply = far.exchange(frame("72", {"01"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_NE(reply.answer->variables.find("ITENS=1\r\n"), std::string::npos)
        << reply.answer->variables;
}

} // namespace

namespace {

// The smallest a pipe can be, so that a reader who does not read is felt soon.
void shrink(int pipe_end)
{
    ASSERT_EQ(fcntl(pipe_end, F_SETPIPE_SZ, 4096), 4096);
}

// A paper reader who stops reading costs paper, never the line or the end.
TEST(Program, PaperUnreadIsDroppedWithANoteAndTheLineAndTheSignalsGoOn)
{
    TempDir dir;
    const std::string link = dir / "COM1";
    EmulatorProcess p({"--roll", "1000000", "--link", link});
    ASSERT_FALSE(p.device().empty()) << p.log();
    shrink(p.paper_fd());
    FarEnd far(link);
    const std::string text = frame("66", {std::string(1900, 'T')});
    const std::string dropping =
        "fiscal-emulator: standard output is not read: paper is dropped until it is\n";
    int sent = 0;
    for (; sent < 1000 && p.log().find(dropping) == std::string::npos; ++sent) {
        const auto reply = far.exchange(text);
        ASSERT_TRUE(reply.answer) << "request " << sent << "\n" << p.log();
        ASSERT_EQ(reply.answer->st2, 0);
    }
    ASSERT_NE(p.log().find(dropping), std::string::npos) << sent << " printouts";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(far.exchange(text).answer) << "still served while paper is dropped";

    // Read, the paper that waited comes out whole, then the count of what was not kept.
    std::string paper;
    const auto deadline = Clock::now() + kNoHang;
    while (p.log().find("standard output is read again") == std::string::npos &&
           Clock::now() < deadline)
        paper += p.paper(10ms);
    paper += p.paper(10ms);
    ASSERT_TRUE(p.wait_for_log(" bytes of paper were dropped\n", kNoHang)) << p.log();
    EXPECT_EQ(p.log().find(dropping, p.log().find(dropping) + 1), std::string::npos) << "one note";
    const auto count = [&](const std::string &what) {
        std::size_t n = 0;
        for (auto at = paper.find(what); at != std::string::npos; at = paper.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_GT(count("RELATORIO GERENCIAL"), 0u);
    EXPECT_EQ(count("RELATORIO GERENCIAL"), count("NAO E DOCUMENTO FISCAL"))
        << "whole printouts only";
    ASSERT_TRUE(far.exchange(text).answer);
    EXPECT_NE(p.paper(kNoHang).find(std::string(48, 'T')), std::string::npos)
        << "printed again once read";

    // Unread again, a signal still ends it, the link with it.
    for (int i = 0;
         i < 200 && p.log().find(dropping, p.log().rfind("read again")) == std::string::npos; ++i)
        ASSERT_TRUE(far.exchange(text).answer);
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// A log reader who stops reading costs log lines, counted once they read again.
TEST(Program, LogUnreadIsDroppedAndCountedAndTheLineGoesOn)
{
    EmulatorProcess p;
    ASSERT_TRUE(p.wait_for_log("Ctrl+D ends\n", kNoHang)) << p.log();
    shrink(p.log_fd());
    const auto from = p.log().size();
    // Each short unknown name takes a long line to report.
    std::string unknown;
    for (int i = 0; i < 4000; ++i)
        unknown += "x\n";
    p.type(unknown);
    FarEnd far(p.device());
    const auto reply = far.exchange(kReadingX);
    EXPECT_TRUE(reply.answer) << "answered while the log is not read";

    // Read again, lines are dropped whole, and every one is either kept or
    // counted: the 4000 reports and the command's line.
    std::size_t kept = 0, dropped = 0;
    std::vector<std::string> others;
    const auto tally = [&] {
        kept = dropped = 0;
        others.clear();
        const std::string &log = p.log();
        for (auto at = from, end = log.find('\n', at); end != std::string::npos;
             at = end + 1, end = log.find('\n', at)) {
            const std::string line = log.substr(at, end - at);
            if (line.ends_with(" lines of the log were dropped: standard error was not read"))
                dropped += std::stoul(line.substr(line.find(": ") + 2));
            else if (line.starts_with("fiscal-emulator: no trigger is named \"x\"; try:") ||
                     line.starts_with("fiscal-emulator: 39 "))
                ++kept;
            else
                others.push_back(line);
        }
        return kept + dropped;
    };
    for (const auto deadline = Clock::now() + kNoHang; tally() < 4001 && Clock::now() < deadline;)
        readable(p.log_fd(), Clock::now() + 100ms);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(kept + dropped, 4001u);
    EXPECT_EQ(others, std::vector<std::string>{});
    p.type("nak");
    EXPECT_TRUE(p.wait_for_log("armed for the next command: nak\n", kNoHang, from));
}

} // namespace
