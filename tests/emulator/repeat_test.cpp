// A request the line delivers more than once, whole or damaged, runs at most
// once, and what the library takes from the line (the first acknowledgement
// naming its request, then the answer under its number) is what the printer
// did. A copy is still known after a restart with --state.
#include "answered.h"
#include "emulator_process.h"
#include "named_rows.h"
#include "state_file.h"

#include <gtest/gtest.h>

#include <thread>

namespace repeat_test {
namespace {

using named_rows::PrintTo;

using namespace emulator_test;

const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
const std::string kMethodReading = frame("72", {"01"}); // changes nothing

// How a copy comes: whole, with a payload byte changed (its number as sent),
// or with its number changed.
enum class Copy { Whole, Damaged, NumberDamaged };

std::string delivered(Copy copy, std::string_view frame, std::uint32_t number)
{
    std::string bytes = *wire::encode_request(frame, number);
    if (copy == Copy::Damaged)
        bytes[wire::kHeader + 3] ^= 0x20;
    if (copy == Copy::NumberDamaged)
        bytes[1] ^= 0x40; // far from any number the test sends
    return bytes;
}

// What the library makes of the line: the first ACK or NAK naming number,
// then the answer under it.
struct Seen {
    int ack = -1;
    std::optional<wire::Answer> answer;
};

Seen as_the_library_sees(FarEnd &far, std::uint32_t number, std::chrono::milliseconds wait)
{
    Seen seen;
    UnitReader reader;
    const auto deadline = Clock::now() + wait;
    while (!seen.answer && readable(far.fd(), deadline)) {
        char buffer[4096];
        const ssize_t n = read(far.fd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (const Unit &unit : reader.feed(std::string_view(buffer, static_cast<size_t>(n)))) {
            if (unit.number != number || seen.answer)
                continue;
            if (unit.ack >= 0 && seen.ack < 0)
                seen.ack = unit.ack;
            else if (unit.ack < 0 && seen.ack >= 0 && unit.event == wire::Decoder::Event::Frame)
                seen.answer = unit.answer;
        }
    }
    return seen;
}

struct CopiesCase {
    std::string name;
    std::vector<Copy> copies;
    std::chrono::milliseconds apart;
};

std::vector<CopiesCase> copies_cases()
{
    const std::vector<std::pair<std::string, std::vector<Copy>>> patterns = {
        {"Once", {Copy::Whole}},
        {"Twice", {Copy::Whole, Copy::Whole}},
        {"Thrice", {Copy::Whole, Copy::Whole, Copy::Whole}},
        {"DamagedThenWhole", {Copy::Damaged, Copy::Whole}},
        {"WholeThenDamaged", {Copy::Whole, Copy::Damaged}},
        {"DamagedTwiceThenWhole", {Copy::Damaged, Copy::Damaged, Copy::Whole}},
        {"WholeDamagedWhole", {Copy::Whole, Copy::Damaged, Copy::Whole}},
        {"DamagedWholeDamaged", {Copy::Damaged, Copy::Whole, Copy::Damaged}},
        {"NumberDamagedThenWhole", {Copy::NumberDamaged, Copy::Whole}},
        {"WholeThenNumberDamaged", {Copy::Whole, Copy::NumberDamaged}},
        {"WholeNumberDamagedWhole", {Copy::Whole, Copy::NumberDamaged, Copy::Whole}},
    };
    // In one write, before the reply is out; after it; past the library's
    // byte time-out.
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> gaps = {
        {"AtOnce", 0ms}, {"Apart", 20ms}, {"LongApart", 300ms}};
    std::vector<CopiesCase> cases;
    for (const auto &[name, copies] : patterns) {
        for (const auto &[gap, apart] : gaps) {
            if (copies.size() > 1 || apart == 0ms)
                cases.push_back({name + gap, copies, apart});
        }
    }
    return cases;
}

class Copies : public testing::TestWithParam<CopiesCase> {};

TEST_P(Copies, RunAtMostOnceAndTheFirstAcknowledgementSaysWhetherTheyDid)
{
    EmulatorProcess p;
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    constexpr std::uint32_t kNumber = 500;
    std::string burst;
    for (const Copy copy : GetParam().copies) {
        burst += delivered(copy, kSale, kNumber);
        if (GetParam().apart > 0ms) {
            far.send_raw(burst);
            burst.clear();
            std::this_thread::sleep_for(GetParam().apart);
        }
    }
    far.send_raw(burst);
    const Seen seen = as_the_library_sees(far, kNumber, kNoHang);
    // Whatever else the copies got, before the next request reads the receipt.
    while (readable(far.fd(), Clock::now() + 300ms)) {
        std::string rest;
        if (!drain(far.fd(), rest))
            break;
    }
    const auto now = far.exchange(kMethodReading, kNoHang, kNumber + 1);
    ASSERT_TRUE(now.answer) << p.log();
    const std::string items = counter(now.answer, "ITENS");
    ASSERT_NE(seen.ack, -1) << "a whole or damaged copy under its number is acknowledged";
    if (seen.ack == wire::kAck) {
        EXPECT_EQ(items, "1") << p.log();
        EXPECT_EQ(counter(seen.answer, "ITENS"), "1") << "its answer";
    } else {
        EXPECT_EQ(items, "0") << "the NAK said it did not run\n" << p.log();
        ASSERT_TRUE(seen.answer);
        EXPECT_EQ(seen.answer->st2 & emulator::st2::kNotExecuted, emulator::st2::kNotExecuted);
    }
}

INSTANTIATE_TEST_SUITE_P(Line, Copies, testing::ValuesIn(copies_cases()), named_rows::ByName());

// Another request under a number already answered is no copy: it runs.
TEST(Repeats, OtherBytesUnderAnAnsweredNumberRun)
{
    EmulatorProcess p;
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    EXPECT_EQ(counter(far.exchange(kSale, kNoHang, 7).answer, "ITENS"), "1");
    const std::string other = frame("09", {"2", "PAO", "FF", "1", "100", "0"});
    EXPECT_EQ(counter(far.exchange(other, kNoHang, 7).answer, "ITENS"), "2");
    // The number now belongs to the second: the first's bytes run again.
    EXPECT_EQ(counter(far.exchange(kSale, kNoHang, 7).answer, "ITENS"), "3");
}

// The number's outcome is in the journal: a copy that comes after a restart
// gets the same answer and runs nothing. A record from before numbers were
// kept still runs again.
TEST(Repeats, ACopyAfterARestartIsAnsweredFromTheJournal)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    std::optional<wire::Answer> first;
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        first = far.exchange(kSale, kNoHang, 41).answer;
        ASSERT_EQ(counter(first, "ITENS"), "1");
        kill(p.pid(), SIGKILL);
        ASSERT_EQ(p.wait_exit(kNoHang), 128 + SIGKILL);
    }
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    const auto copy = far.exchange(kSale, kNoHang, 41);
    EXPECT_EQ(copy.first, wire::kAck);
    EXPECT_EQ(copy.answer, first);
    EXPECT_EQ(counter(far.exchange(kMethodReading, kNoHang, 42).answer, "ITENS"), "1");
}

TEST(Repeats, ARecordWithoutItsNumberStillRunsAgain)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        ASSERT_EQ(counter(far.exchange(kSale, kNoHang, 41).answer, "ITENS"), "1");
        kill(p.pid(), SIGKILL);
        ASSERT_EQ(p.wait_exit(kNoHang), 128 + SIGKILL);
    }
    // The record as an emulator from before wrote it: "run = AT HEX CRC",
    // without the zone before it and the number after it.
    const std::string text = content_of(state);
    const auto run = text.rfind("run = ");
    ASSERT_NE(run, std::string::npos) << text;
    const auto start = text.rfind('\n', run) + 1;
    std::string record = text.substr(run, text.find('\n', run) - run);
    record.erase(record.rfind(' ')); // the CRC
    ASSERT_EQ(record.substr(record.rfind(' ') + 1), "41");
    record.erase(record.rfind(' '));
    char crc[16];
    std::snprintf(crc, sizeof crc, " %08x\n", wire::crc32(record));
    put(state, text.substr(0, start) + record + crc);
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    EXPECT_EQ(counter(far.exchange(kMethodReading, kNoHang, 42).answer, "ITENS"), "1") << p.log();
}

struct RecordCase {
    const char *name;
    std::string record;
    bool taken;
    std::optional<std::uint32_t> number;
};

class CommandRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(CommandRecords, CarryTheirRequestsNumberWhenTheyHaveOne)
{
    const auto command = emulator::command_in(GetParam().record);
    ASSERT_EQ(command.has_value(), GetParam().taken);
    if (!command)
        return;
    EXPECT_EQ(command->frame, "\x1b|");
    EXPECT_EQ(command->number, GetParam().number);
    if (command->number) {
        EXPECT_EQ(emulator::command_record(command->at, command->frame, *command->number),
                  GetParam().record);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Journal, CommandRecords,
    testing::Values(RecordCase{"WrittenBeforeNumbers", "run = 5 1b7c", true, std::nullopt},
                    RecordCase{"Numbered", "run = 5 1b7c 7", true, 7u},
                    RecordCase{"TheLargestNumber", "run = 5 1b7c 4294967295", true, 4294967295u},
                    RecordCase{"ANumberPastFourBytes", "run = 5 1b7c 4294967296", false, {}},
                    RecordCase{"ANumberOfLetters", "run = 5 1b7c x", false, {}},
                    RecordCase{"ANegativeNumber", "run = 5 1b7c -1", false, {}},
                    RecordCase{"AnEmptyNumber", "run = 5 1b7c ", false, {}},
                    RecordCase{"TwoNumbers", "run = 5 1b7c 7 8", false, {}}),
    named_rows::ByName());

struct AnsweredCase {
    const char *name;
    std::optional<std::string> kept; // the bytes kept under 9; nullopt: damaged
    std::uint32_t number;
    std::string frame;
    bool copy;
};

class AnsweredRequests : public testing::TestWithParam<AnsweredCase> {};

TEST_P(AnsweredRequests, ACopyIsTheSameNumberAndBytesOrANumberRefusedAsDamaged)
{
    emulator::Answered answered;
    answered.keep(9, GetParam().kept, {wire::kAck, {1, 2, "kept"}});
    const auto *reply = answered.copy_of(GetParam().number, GetParam().frame);
    ASSERT_EQ(reply != nullptr, GetParam().copy);
    if (reply) {
        EXPECT_EQ(reply->answer.variables, "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kept, AnsweredRequests,
    testing::Values(AnsweredCase{"SameNumberAndBytes", "A", 9, "A", true},
                    AnsweredCase{"SameNumberOtherBytes", "A", 9, "B", false},
                    AnsweredCase{"OtherNumberSameBytes", "A", 10, "A", false},
                    AnsweredCase{"DamagedThenAnyBytes", std::nullopt, 9, "B", true},
                    AnsweredCase{"DamagedThenOtherNumber", std::nullopt, 10, "B", false}),
    named_rows::ByName());

// Only the last few: a number older than that is forgotten, and a number
// kept anew takes the place of what it had.
TEST(AnsweredRequests, KeepsTheLastFewNumbersEachWithItsLastRequest)
{
    emulator::Answered answered;
    answered.keep(1, "A", {wire::kAck, {}});
    answered.keep(1, "B", {wire::kNak, {}});
    ASSERT_EQ(answered.copy_of(1, "A"), nullptr);
    ASSERT_NE(answered.copy_of(1, "B"), nullptr);
    EXPECT_EQ(answered.copy_of(1, "B")->ack, wire::kNak);
    for (std::uint32_t n = 2; n <= emulator::Answered::kKept; ++n)
        answered.keep(n, "C", {wire::kAck, {}});
    EXPECT_NE(answered.under(1), nullptr) << "still among the last kKept";
    answered.keep(1000, "C", {wire::kAck, {}});
    EXPECT_EQ(answered.under(1), nullptr);
    EXPECT_NE(answered.under(2), nullptr);
}

} // namespace
} // namespace repeat_test
