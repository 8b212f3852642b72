// The control socket against the real fiscal-emulator: each command's main
// path and errors, faults and conditions armed for a later command, the
// clock, waits, and clients that misbehave while the line goes on being
// served.
#include "control_client.h"
#include "journal.h"
#include "named_rows.h"
#include "protocol.h"
#include "status_bits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace emulator_test {
namespace {

// Each test starts a real emulator through Printer or EmulatorProcess. It speaks JSON lines to the
// emulator's socket through ControlClient, while FarEnd sends framed commands such as kSale and
// kReading down the device line. Faults and conditions armed on the socket are then checked twice:
// in the answers FarEnd gets back, and in what query-status and query-log report afterwards. The
// restart tests run two processes one after the other on the same --state file, and a scoped block
// ends the first before the second starts. Throwing and each_command_fails_as call control::handle
// directly with no process at all. The Journal test drives Kept on its own, and the last two tests
// watch the process through /proc and through a socket that is full.
const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
// Tests that count commands send this one, so that an armed fault or condition is the only thing
// that can make two answers differ.
const std::string kReading = frame("72", {"01"}); // changes nothing

// Members are initialised in declaration order: dir must exist before socket is built from it, and
// socket must be set before process is started with it. Destruction runs in reverse, so the
// process is gone before dir is destroyed.
struct Printer {
    TempDir dir;
    std::string socket = dir / "control";
    EmulatorProcess process{{"--control", socket}};
};

// One row of the Errors suite. line is sent as it stands with a newline appended; kind must equal
// the reply's error class; says must appear somewhere in its desc. id_back is false for rows whose
// id cannot be echoed, such as an id that fails to parse or a request rejected before its id is
// read.
struct ErrorCase {
    const char *name;
    std::string line;
    const char *kind;
    const char *says;    // a part of the error's desc
    bool id_back = true; // the id, when the line has one, comes back
};

// Puts depth nested empty arrays in the id: nested(2) gives {"execute":"query-status","id":[[]]}.
// With depth 30000, the parser must refuse the request for its depth rather than recurse through
// all of it.
std::string nested(int depth)
{
    return R"({"execute":"query-status","id":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}
using named_rows::PrintTo;

// All rows share one Printer. SetUpTestSuite creates it before the first row and TearDownTestSuite
// deletes it after the last. Every row is an error, so no row should change the printer the next
// row sees; each row still opens its own connection.
class Errors : public ::testing::TestWithParam<ErrorCase> {
protected:
    static void SetUpTestSuite() { s_printer = new Printer; }
    static void TearDownTestSuite() { delete s_printer; }
    static Printer *s_printer;
};
// Stays null until SetUpTestSuite runs; it is reached only through the suite's rows.
Printer *Errors::s_printer = nullptr;

TEST_P(Errors, GetTheirClassAndTheConnectionGoesOn)
{
    const ErrorCase &c = GetParam();
    ControlClient client(s_printer->socket);
    // The newline ends the request. The LineOverTheLimit row sends 1 << 20 spaces, which is
    // 1048576 bytes before that newline.
    client.send_raw(c.line + "\n");
    const auto r = client.reply();
    ASSERT_TRUE(r) << "no reply";
    ASSERT_TRUE(r->contains("error")) << r->dump();
    EXPECT_EQ((*r)["error"]["class"], c.kind);
    EXPECT_NE((*r)["error"]["desc"].get<std::string>().find(c.says), std::string::npos)
        << r->dump();
    // The id is expected back only when the row allows it and the line contains "id" at all.
    // NotJson has no id, so none may come back; UnknownCommand carries "a", so it must.
    EXPECT_EQ(r->contains("id"), c.id_back && c.line.find("\"id\"") != std::string::npos)
        << r->dump();
    // A request on the same connection after the error still gets its reply, so the error did not
    // close the connection.
    EXPECT_TRUE(client.returned("query-status")["conditions"].is_object());
}

// Rows run from malformed requests, to bad arguments, to hostile numbers and nesting, to clock
// bounds. 18446744073709551616 is 2^64, one past any unsigned 64-bit integer. 18446744073709551615
// fits in unsigned 64 bits but not in a signed long. 9007199254740993 is 2^53+1, which a double
// cannot hold exactly. 3250368000 seconds is 37620 days, about 103 years, enough to carry the
// clock from today past 2069 forward or before 1970 backward. WaitTimesOut waits 50 ms for 1000
// rows and must get a Timeout that names 1000.
INSTANTIATE_TEST_SUITE_P(
    Control, Errors,
    ::testing::Values(
        ErrorCase{"NotJson", "paper-out", "BadRequest", "not JSON"},
        ErrorCase{"Array", R"([{"execute":"query-status"}])", "BadRequest", "not array"},
        ErrorCase{"NoExecute", R"({"arguments":{},"id":1})", "BadRequest", "execute"},
        ErrorCase{"ExecuteNotText", R"({"execute":7})", "BadRequest", "execute"},
        ErrorCase{"UnknownMember", R"({"execute":"query-status","argument":{}})", "BadRequest",
                  "argument"},
        ErrorCase{"UnknownCommand", R"({"execute":"query-ink","id":"a"})", "UnknownCommand",
                  "query-status"},
        ErrorCase{"ArgumentsNotObject", R"({"execute":"trigger","arguments":["nak"]})",
                  "BadArguments", "object"},
        ErrorCase{"UnknownArgument", R"({"execute":"query-status","arguments":{"from":0}})",
                  "BadArguments", "from"},
        ErrorCase{"TriggerWithoutName", R"({"execute":"trigger","arguments":{}})", "BadArguments",
                  "\"name\" is missing"},
        ErrorCase{"TriggerNameNotText", R"({"execute":"trigger","arguments":{"name":3}})",
                  "BadArguments", "string"},
        ErrorCase{"UnknownTrigger", R"({"execute":"trigger","arguments":{"name":"ink-out"}})",
                  "BadArguments", "paper-out"},
        ErrorCase{"AfterZero",
                  R"({"execute":"trigger","arguments":{"name":"nak","after":0},"id":[1]})",
                  "BadArguments", "after"},
        ErrorCase{"AfterFraction",
                  R"({"execute":"trigger","arguments":{"name":"nak","after":1.5}})", "BadArguments",
                  "integer"},
        ErrorCase{"AfterOnANewRoll",
                  R"({"execute":"trigger","arguments":{"name":"new-roll","after":2}})",
                  "BadArguments", "new-roll is neither"},
        ErrorCase{"FromNegative", R"({"execute":"query-paper","arguments":{"from":-1}})",
                  "BadArguments", "from"},
        ErrorCase{"FromPastTheEnd", R"({"execute":"query-log","arguments":{"from":1}})",
                  "BadArguments", "past the end"},
        ErrorCase{
            "ClockBoth",
            R"({"execute":"set-clock","arguments":{"time":"2030-01-01T00:00:00","offset_seconds":1}})",
            "BadArguments", "one of them"},
        ErrorCase{"ClockNeither", R"({"execute":"set-clock"})", "BadArguments", "one of them"},
        ErrorCase{"ClockNoSuchDay",
                  R"({"execute":"set-clock","arguments":{"time":"2027-02-30T00:00:00"}})",
                  "BadArguments", "real date"},
        ErrorCase{"ClockNotIso",
                  R"({"execute":"set-clock","arguments":{"time":"01/01/2027 00:00:00"}})",
                  "BadArguments", "YYYY"},
        ErrorCase{"WaitWithoutRows", R"({"execute":"wait","arguments":{"timeout_ms":10}})",
                  "BadArguments", "rows"},
        ErrorCase{"WaitNegativeTimeout",
                  R"({"execute":"wait","arguments":{"rows":1,"timeout_ms":-5}})", "BadArguments",
                  "timeout_ms"},
        ErrorCase{"WaitTimesOut",
                  R"({"execute":"wait","arguments":{"rows":1000,"timeout_ms":50},"id":9})",
                  "Timeout", "1000"},
        ErrorCase{"LineOverTheLimit", std::string(1 << 20, ' '), "BadRequest", "longer than"},
        // Hostile requests: none may end the printer.
        ErrorCase{"IdPastADouble", R"({"execute":"query-status","id":1e400})", "BadRequest",
                  "past what", false},
        ErrorCase{"FromPastADouble", R"({"execute":"query-paper","arguments":{"from":-1e400}})",
                  "BadRequest", "past what"},
        ErrorCase{"FromPastAnInteger",
                  R"({"execute":"query-log","arguments":{"from":18446744073709551616}})",
                  "BadArguments", "integer"},
        ErrorCase{
            "AfterUnsignedPastALong",
            R"({"execute":"trigger","arguments":{"name":"nak","after":18446744073709551615}})",
            "BadArguments", "after"},
        ErrorCase{"OffsetPastJsonIntegers",
                  R"({"execute":"set-clock","arguments":{"offset_seconds":9007199254740993}})",
                  "BadArguments", "offset_seconds"},
        ErrorCase{"NameGivenTwice",
                  R"({"execute":"trigger","arguments":{"name":"bogus","name":"new-roll"}})",
                  "BadRequest", "twice: \"name\""},
        ErrorCase{"ExecuteGivenTwice", R"({"execute":"bogus","execute":"query-status","id":1})",
                  "BadRequest", "twice: \"execute\"", false},
        ErrorCase{"TwiceDeepInTheId", R"({"execute":"query-status","id":[{"a":{"b":1,"b":1}}]})",
                  "BadRequest", "twice: \"b\"", false},
        ErrorCase{"NestedTooDeep", nested(40), "BadRequest", "deep", false},
        ErrorCase{"NestedDeeperThanTheStack", nested(30000), "BadRequest", "deep", false},
        ErrorCase{"IdTooLong",
                  R"({"execute":"query-status","id":")" + std::string(2000, 'x') + "\"}",
                  "BadRequest", "an id is", false},
        ErrorCase{"LongUnknownNameQuotedShort", R"({"execute":")" + std::string(60000, 'q') + "\"}",
                  "UnknownCommand", "qqq..."},
        ErrorCase{"NotJsonAtAStringsEnd", R"({"execute":")" + std::string(60000, 'q'), "BadRequest",
                  "not JSON"},
        // The clock: the exact form, and only what the printer can date.
        ErrorCase{"ClockPastTheLastYear",
                  R"({"execute":"set-clock","arguments":{"time":"9999-12-31T23:59:59"}})",
                  "BadArguments", "from 1970-01-01T00:00:00 to 2069-12-31T23:59:59"},
        ErrorCase{"ClockYearZero",
                  R"({"execute":"set-clock","arguments":{"time":"0000-01-01T00:00:00"}})",
                  "BadArguments", "2069-12-31T23:59:59"},
        ErrorCase{"ClockBeforeTheFirstYear",
                  R"({"execute":"set-clock","arguments":{"time":"1969-12-31T23:59:59"}})",
                  "BadArguments", "from 1970-01-01T00:00:00"},
        ErrorCase{"ClockAfterTheLastSecond",
                  R"({"execute":"set-clock","arguments":{"time":"2070-01-01T00:00:00"}})",
                  "BadArguments", "to 2069-12-31T23:59:59"},
        ErrorCase{"ClockOffsetPastTheLastYear",
                  R"({"execute":"set-clock","arguments":{"offset_seconds":3250368000}})",
                  "BadArguments", "to 2069-12-31T23:59:59"},
        ErrorCase{"ClockOffsetBeforeTheFirstYear",
                  R"({"execute":"set-clock","arguments":{"offset_seconds":-3250368000}})",
                  "BadArguments", "from 1970-01-01T00:00:00"},
        ErrorCase{"ClockNegativeYear",
                  R"({"execute":"set-clock","arguments":{"time":"-001-01-01T00:00:00"}})",
                  "BadArguments", "YYYY"},
        ErrorCase{"ClockSignedYear",
                  R"({"execute":"set-clock","arguments":{"time":"+999-01-01T00:00:00"}})",
                  "BadArguments", "YYYY"},
        ErrorCase{"ClockSpaceInTheYear",
                  R"({"execute":"set-clock","arguments":{"time":" 999-01-01T00:00:00"}})",
                  "BadArguments", "YYYY"},
        ErrorCase{"ClockSpaceInTheMonth",
                  R"({"execute":"set-clock","arguments":{"time":"2027- 1-01T00:00:00"}})",
                  "BadArguments", "YYYY"},
        ErrorCase{"ClockWithAZone",
                  R"({"execute":"set-clock","arguments":{"time":"2027-01-01T00:00:00Z"}})",
                  "BadArguments", "YYYY"},
        ErrorCase{"ClockHour24",
                  R"({"execute":"set-clock","arguments":{"time":"2027-01-01T24:00:00"}})",
                  "BadArguments", "no real date"},
        ErrorCase{"ResetTimeoutPastAnHour",
                  R"({"execute":"reset","arguments":{"timeout_ms":3600001},"id":5})",
                  "BadArguments", "timeout_ms"},
        ErrorCase{"ResetTakesNoRows", R"({"execute":"reset","arguments":{"rows":1}})",
                  "BadArguments", "it takes: timeout_ms"},
        ErrorCase{"ClockLeapDayOfACentury",
                  R"({"execute":"set-clock","arguments":{"time":"2100-02-29T00:00:00"}})",
                  "BadArguments", "no real date"}),
    named_rows::ByName());

// A client in another folder finds the socket by the name announced.
TEST(Control, ARelativeSocketIsAnnouncedByItsWholePath)
{
    // The working directory is switched only while the process starts, so that "p.sock" is
    // resolved inside dir. It is restored at once, so nothing after this point depends on it.
    TempDir dir;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EmulatorProcess p({"--control", "p.sock"});
    std::filesystem::current_path(here);
    // The announced line must be exactly the absolute path followed by a newline, so a relative or
    // truncated name fails the check.
    EXPECT_TRUE(p.wait_for_log("FISCAL_PRINTER_CONTROL=" + dir / "p.sock" + "\n", 10s)) << p.log();
    ControlClient client(dir / "p.sock");
    EXPECT_TRUE(client.returned("query-status").contains("clock"));
}

// Trace: a fresh printer has 3000 paper_left and no document. paper-out drops paper_left to 0 and
// makes the sale answer carry bit 128 in st1. new-roll lifts the condition, and the same sale is
// then taken with st2 0.
TEST(Control, TriggersShowInStatusAndOnTheLine)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    const json before = client.returned("query-status");
    EXPECT_FALSE(before["conditions"]["paper-out"].get<bool>());
    EXPECT_EQ(before["paper_left"], 3000);
    EXPECT_TRUE(before["document"].is_null());

    // call returns the whole reply. A trigger that succeeds returns an empty object, and nothing
    // else is in the reply.
    ASSERT_EQ(client.call("trigger", {{"name", "paper-out"}}), json({{"return", json::object()}}));
    const json out = client.returned("query-status");
    EXPECT_TRUE(out["conditions"]["paper-out"].get<bool>());
    EXPECT_EQ(out["paper_left"], 0);
    // The refused sale still gets an answer, not silence; the refusal shows only in its status
    // bits.
    const auto refused = far.exchange(kSale);
    ASSERT_TRUE(refused.answer);
    EXPECT_EQ(refused.answer->st1 & 128, 128);

    client.returned("trigger", {{"name", "new-roll"}});
    const auto sold = far.exchange(kSale);
    ASSERT_TRUE(sold.answer);
    EXPECT_EQ(sold.answer->st2, 0);
    const json after = client.returned("query-status");
    EXPECT_FALSE(after["conditions"]["paper-out"].get<bool>());
    // The sale taken after the new roll opens the receipt, and its counters show it as the only
    // item of the first coupon.
    EXPECT_EQ(after["document"], "receipt");
    EXPECT_EQ(after["counters"]["ITENS"], 1);
    EXPECT_EQ(after["counters"]["SUBTOTAL"], 900);
    EXPECT_EQ(after["counters"]["CCF"], 1);
}

// The first read starts at index 0. Its next equals the number of lines, so reading again from
// next returns nothing and leaves next where it was.
TEST(Control, PaperAndLogReadBackFromAnIndex)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    ASSERT_TRUE(far.exchange(kSale).answer);
    const json paper = client.returned("query-paper");
    const auto lines = paper["lines"].get<std::vector<std::string>>();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(paper["next"], lines.size());
    EXPECT_EQ(paper["dropped"], 0);
    std::string text;
    for (const auto &l : lines)
        text += l + "\n";
    EXPECT_NE(text.find("CAFE"), std::string::npos) << text;
    // The socket's lines, joined with newlines, must match byte for byte what the process printed
    // on its terminal.
    EXPECT_EQ(text, p.process.paper(2000ms)) << "the socket's paper is the terminal's";

    const json rest = client.returned("query-paper", {{"from", paper["next"]}});
    EXPECT_TRUE(rest["lines"].empty());
    EXPECT_EQ(rest["next"], paper["next"]);

    // silent leaves the next command unanswered, so exchange waits only 300 ms for it and its
    // result is ignored.
    client.returned("trigger", {{"name", "silent"}});
    far.exchange(kReading, 300ms);
    // Reading from 1 skips the sale's row 0. Only the silent command's row remains, with its fault
    // named and no answer, and next becomes 2.
    const json log = client.returned("query-log", {{"from", 1}});
    ASSERT_EQ(log["rows"].size(), 1u) << log.dump();
    const json &row = log["rows"][0];
    EXPECT_EQ(row["fault"], "silent");
    EXPECT_TRUE(row["answer"].is_null());
    EXPECT_EQ(log["next"], 2);
    const json first = client.returned("query-log")["rows"][0];
    EXPECT_EQ(first["command"], "09 venda de item");
    EXPECT_EQ(first["answer"], "ACK");
    EXPECT_EQ(first["st1"], 2);
    EXPECT_EQ(first["st2"], 0);
    // 19 characters is the length of the YYYY-MM-DDTHH:MM:SS form that set-clock also uses.
    EXPECT_EQ(first["time"].get<std::string>().size(), 19u);
}

// Every K from the next command to one past a fault typed for the next.
TEST(Control, AFaultArmedAfterKTakesExactlyTheKthCommand)
{
    // Each k gets a fresh printer, so every pass starts with an empty log and the same command
    // numbering.
    for (const int k : {1, 2, 4}) {
        SCOPED_TRACE(k);
        Printer p;
        ControlClient client(p.socket);
        FarEnd far(p.process.device());
        // One command is taken before arming. That makes it log row 0, so command n after arming
        // is row n, and rows has 6 entries after 5 more.
        ASSERT_TRUE(far.exchange(kReading).answer);
        client.returned("trigger", {{"name", "nak"}, {"after", k}});
        const json armed = client.returned("query-status")["armed"];
        EXPECT_EQ(armed, json::parse(R"([{"name":"nak","after":)" + std::to_string(k) + "}]"));
        // A second fault for a command that already has one is refused, even with a different
        // name.
        EXPECT_EQ(client.call("trigger", {{"name", "silent"}, {"after", k}})["error"]["class"],
                  "BadArguments");
        for (int n = 1; n <= 5; ++n) {
            const auto r = far.exchange(kReading);
            // Only the k-th command is NAKed: with k 2, commands 1, 3, 4 and 5 get ACK.
            EXPECT_EQ(r.first, n == k ? wire::kNak : wire::kAck) << "command " << n;
        }
        const json rows = client.returned("query-log")["rows"];
        ASSERT_EQ(rows.size(), 6u);
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(rows[n]["fault"], n == k ? json("nak") : json()) << n;
        // Once its command has taken it, the fault is gone from the armed list.
        EXPECT_TRUE(client.returned("query-status")["armed"].empty());
    }
}

// One row of the ConditionsAfterK suite: trigger is the name armed and the name read back under
// conditions, and st1 and st2 are masks tested in each answer.
struct ArmedCondition {
    const char *name;
    const char *trigger;
    std::uint8_t st1; // the bits the answers carry while it is on
    std::uint8_t st2;
};

class ConditionsAfterK : public ::testing::TestWithParam<ArmedCondition> {};

// The commands before the K-th are taken as usual; the K-th already sees
// the condition, which status lists as armed until then and as on after.
TEST_P(ConditionsAfterK, AreOnForExactlyTheKthCommand)
{
    const ArmedCondition &c = GetParam();
    for (const int k : {1, 2, 4}) {
        SCOPED_TRACE(k);
        Printer p;
        ControlClient client(p.socket);
        FarEnd far(p.process.device());
        client.returned("trigger", {{"name", c.trigger}, {"after", k}});
        for (int n = 1; n <= k; ++n) {
            const json status = client.returned("query-status");
            // after counts down toward the condition's command. With k 4, status shows after 4, 3,
            // 2 and 1 before commands 1 to 4.
            EXPECT_EQ(status["armed"], json::array({{{"name", c.trigger}, {"after", k - n + 1}}}))
                << "before command " << n;
            EXPECT_FALSE(status["conditions"][c.trigger].get<bool>()) << "before command " << n;
            const auto r = far.exchange(kReading);
            ASSERT_TRUE(r.answer) << "command " << n;
            const bool on = n == k;
            // Masking with the row's bits keeps unrelated status bits out of the check: they are
            // all set on the k-th answer and all clear before it.
            EXPECT_EQ(r.answer->st1 & c.st1, on ? c.st1 : 0) << "command " << n;
            EXPECT_EQ(r.answer->st2 & c.st2, on ? c.st2 : 0) << "command " << n;
            // The commands before the k-th must also be carried out, not just free of the
            // condition's bits.
            if (!on) {
                EXPECT_EQ(r.answer->st2 & emulator::st2::kNotExecuted, 0) << "command " << n;
            }
        }
        const json status = client.returned("query-status");
        EXPECT_TRUE(status["armed"].empty()) << status.dump();
        EXPECT_TRUE(status["conditions"][c.trigger].get<bool>());
    }
}

// RamError is the only row whose condition raises bits in both status bytes.
INSTANTIATE_TEST_SUITE_P(
    Control, ConditionsAfterK,
    ::testing::Values(
        ArmedCondition{"PaperLow", "paper-low", emulator::st1::kPaperLow, 0},
        ArmedCondition{"PaperOut", "paper-out", emulator::st1::kPaperOut, 0},
        ArmedCondition{"ClockError", "clock-error", emulator::st1::kClockError, 0},
        ArmedCondition{"RamError", "ram-error", emulator::st1::kInError, emulator::st2::kRamError},
        ArmedCondition{"MemoryFull", "memory-full", 0, emulator::st2::kMemoryFull},
        ArmedCondition{"NoCompanyIds", "no-company-ids", 0, emulator::st2::kNoCompanyIds}),
    named_rows::ByName());

// "clear" disarms a condition as it does a fault: it never comes on.
TEST(Control, ClearDisarmsAnArmedCondition)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    // Armed for the second command and cleared before any command arrives. Three commands then
    // pass that point with the paper-out bit clear in every answer.
    client.returned("trigger", {{"name", "paper-out"}, {"after", 2}});
    client.returned("trigger", {{"name", "clear"}});
    EXPECT_TRUE(client.returned("query-status")["armed"].empty());
    for (int n = 1; n <= 3; ++n) {
        const auto r = far.exchange(kReading);
        ASSERT_TRUE(r.answer) << n;
        EXPECT_EQ(r.answer->st1 & emulator::st1::kPaperOut, 0) << n;
    }
    EXPECT_FALSE(client.returned("query-status")["conditions"]["paper-out"].get<bool>());
}

// A roll condition raised by "after" is kept as a typed one is: before the
// command it came with, so a sale taken under paper-low leaves the roll
// where a restart finds it.
TEST(Control, ARollConditionArmedForACommandOutlivesARestart)
{
    // Trace: armed after 2, the condition comes on at the second sale. The third sale is answered
    // under it, and the status is captured while the condition holds.
    for (const char *name : {"paper-low", "paper-out"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string state = dir / "printer.state";
        json before;
        {
            // The scoped block ends this process before the next one starts on the same socket
            // path and --state file.
            EmulatorProcess first({"--control", dir / "c", "--state", state});
            ControlClient client(dir / "c");
            FarEnd far(first.device());
            client.returned("trigger", {{"name", name}, {"after", 2}});
            for (int n = 1; n <= 3; ++n)
                ASSERT_TRUE(far.exchange(kSale).answer) << n;
            before = client.returned("query-status");
            ASSERT_TRUE(before["conditions"][name].get<bool>());
        }
        EmulatorProcess again({"--control", dir / "c", "--state", state});
        ControlClient client(dir / "c");
        const json after = client.returned("query-status");
        EXPECT_TRUE(after["conditions"][name].get<bool>());
        // The roll and the counters after the restart must match the snapshot taken just before
        // the first process ended.
        EXPECT_EQ(after["paper_left"], before["paper_left"]);
        EXPECT_EQ(after["counters"], before["counters"]);
    }
}

// Whatever order faults are armed in, status says the command each takes,
// and the log then shows each take that command.
TEST(Control, StatusSaysTheCommandEachArmedFaultTakes)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    // Faults armed with an "after" keep their command. The expected list shows the faults typed
    // for the next command filling the earliest commands left free, in the order they were typed:
    // 2, 4 and 5, around the explicit 1, 3 and 6.
    client.returned("trigger", {{"name", "nak"}});
    client.returned("trigger", {{"name", "oversize"}, {"after", 1}});
    client.returned("trigger", {{"name", "damaged"}, {"after", 3}});
    client.returned("trigger", {{"name", "oversize"}});
    client.returned("trigger", {{"name", "nak"}, {"after", 6}});
    client.returned("trigger", {{"name", "damaged"}});
    const json armed = client.returned("query-status")["armed"];
    // armed comes back in command order, whatever order the triggers were sent in.
    EXPECT_EQ(armed, json::parse(R"([{"after":1,"name":"oversize"},{"after":2,"name":"nak"},
        {"after":3,"name":"damaged"},{"after":4,"name":"oversize"},{"after":5,"name":"damaged"},
        {"after":6,"name":"nak"}])"));
    for (int n = 1; n <= 7; ++n)
        far.exchange(kReading);
    const json rows = client.returned("query-log")["rows"];
    ASSERT_EQ(rows.size(), 7u) << rows.dump();
    for (const json &a : armed)
        EXPECT_EQ(rows[a["after"].get<int>() - 1]["fault"], a["name"]) << a.dump();
    EXPECT_TRUE(rows[6]["fault"].is_null());
}

// However they are armed, at most kArmedLimit faults wait; the status that
// lists them all stays a short reply.
TEST(Control, ArmedFaultsAreBounded)
{
    Printer p;
    ControlClient client(p.socket);
    // The whole batch of requests goes out in one write and the replies are read afterwards, so
    // the requests are served pipelined.
    std::string many;
    for (std::size_t i = 1; i < emulator::kArmedLimit; ++i)
        many += R"({"execute":"trigger","arguments":{"name":"nak"}})"
                "\n";
    many += R"({"execute":"trigger","arguments":{"name":"slow","after":5000}})"
            "\n";
    client.send_raw(many);
    for (std::size_t i = 0; i < emulator::kArmedLimit; ++i)
        ASSERT_TRUE(client.reply()->contains("return")) << i;
    // Once the list is full, both a typed fault and one with an "after" are refused, with a desc
    // naming the limit.
    for (const json &refused : {json{{"name", "nak"}}, json{{"name", "late"}, {"after", 9}}}) {
        const json r = client.call("trigger", refused);
        EXPECT_EQ(r["error"]["class"], "BadArguments") << r.dump();
        EXPECT_NE(r["error"]["desc"].get<std::string>().find("1000 faults"), std::string::npos);
    }
    const json armed = client.returned("query-status")["armed"];
    EXPECT_EQ(armed.size(), emulator::kArmedLimit);
    EXPECT_EQ(armed.back(), json::parse(R"({"after":5000,"name":"slow"})"));
    // Even at its largest, the armed list must fit within one reply.
    EXPECT_LE(armed.dump().size(), emulator::control::kReplyLimit);
    // clear empties the whole list, so arming works again afterwards.
    client.returned("trigger", {{"name", "clear"}});
    client.returned("trigger", {{"name", "nak"}});
    EXPECT_EQ(client.returned("query-status")["armed"].size(), 1u);
}

// The limit counts what comes before the line's end, a CR before its LF not
// included.
TEST(Control, TheLineLimitLeavesOutTheCrLf)
{
    Printer p;
    ControlClient client(p.socket);
    const std::string request = R"({"execute":"query-status"})";
    // Returns exactly size bytes before the line's end; size must be at least the request's
    // length.
    const auto padded = [&](std::size_t size) {
        return request + std::string(size - request.size(), ' ');
    };
    const std::size_t limit = emulator::control::kRequestLimit;
    struct Line {
        std::string bytes;
        bool taken;
    };
    // Trace: with both CR LF and LF endings, a line padded to exactly limit bytes is served, and
    // one padded to limit + 1 is refused.
    for (const Line &l :
         {Line{padded(limit) + "\r\n", true}, Line{padded(limit) + "\n", true},
          Line{padded(limit + 1) + "\r\n", false}, Line{padded(limit + 1) + "\n", false}}) {
        SCOPED_TRACE(l.bytes.size());
        client.send_raw(l.bytes);
        const auto r = client.reply();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->contains("return"), l.taken) << r->dump();
    }
}

TEST(Control, SetClockDatesTheNextReceipt)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    // The reply repeats the clock it has just set.
    EXPECT_EQ(client.returned("set-clock", {{"time", "2030-06-15T10:00:00"}})["clock"],
              "2030-06-15T10:00:00");
    ASSERT_TRUE(far.exchange(kSale).answer);
    const std::string paper = p.process.paper(2000ms);
    // The last digit of the seconds is left open, because seconds pass between setting the clock
    // and printing the sale.
    EXPECT_NE(paper.find("15/06/2030 10:00:0"), std::string::npos) << paper;

    // A day on from the computer's clock.
    const std::string clock = client.returned("set-clock", {{"offset_seconds", 86400}})["clock"];
    // The expected date comes from the computer's local time plus one day, and only the date part
    // of the reply is compared.
    const std::time_t tomorrow = std::time(nullptr) + 86400;
    std::tm tm{};
    localtime_r(&tomorrow, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    EXPECT_EQ(clock.substr(0, 10), day);
}

TEST(Control, SetClockTakesTheFirstAndLastSecondThePrinterDates)
{
    Printer p;
    ControlClient client(p.socket);
    // Only 18 characters are compared, leaving the last digit of the seconds free. 2068-02-29 is a
    // leap day inside the range.
    EXPECT_EQ(client.returned("set-clock", {{"time", "1970-01-01T00:00:00"}})["clock"]
                  .get<std::string>()
                  .substr(0, 18),
              "1970-01-01T00:00:0");
    EXPECT_EQ(client.returned("set-clock", {{"time", "2068-02-29T12:00:00"}})["clock"]
                  .get<std::string>()
                  .substr(0, 18),
              "2068-02-29T12:00:0");
    // Seconds pass: the reply may be in the next year already.
    EXPECT_EQ(client.call("set-clock", {{"time", "2069-12-31T23:59:59"}}).count("return"), 1u);
}

TEST(Control, SetClockIsKeptWithTheState)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess first({"--control", dir / "c", "--state", state});
        ControlClient client(dir / "c");
        // The first process ends with its clock set, and the second reads the clock back from the
        // --state file.
        client.returned("set-clock", {{"time", "2031-01-02T03:04:05"}});
    }
    EmulatorProcess again({"--control", dir / "c", "--state", state});
    ControlClient client(dir / "c");
    // Seconds pass between the two.
    EXPECT_EQ(client.returned("query-status")["clock"].get<std::string>().substr(0, 15),
              "2031-01-02T03:0");
}

// A day opened on the 10th and kept in --state: after a restart on the
// 11th it still waits for its Z, and the status says so until it is taken.
TEST(Control, ZPendingOutlivesARestartAndEndsWithTheZ)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess first({"--control", dir / "c", "--state", state});
        ControlClient client(dir / "c");
        // Clock set so that the day's commands fall on the 10th. Both commands below must be taken
        // (st2 0) before the restart.
        client.returned("set-clock", {{"time", "2027-03-10T09:00:00"}});
        FarEnd far(first.device());
        ASSERT_EQ(far.exchange(kSale).answer->st2, 0);
        ASSERT_EQ(far.exchange(frame("10", {"0000", "1000", "a", "00000000000", ""})).answer->st2,
                  0);
        EXPECT_FALSE(client.returned("query-status")["z_pending"].get<bool>());
    }
    EmulatorProcess again({"--control", dir / "c", "--state", state});
    ControlClient client(dir / "c");
    // Moving to the 11th, with the day from the 10th still open, is what sets z_pending.
    client.returned("set-clock", {{"time", "2027-03-11T09:00:00"}});
    EXPECT_TRUE(client.returned("query-status")["z_pending"].get<bool>());
    FarEnd far(again.device());
    const auto refused = far.exchange(kSale);
    ASSERT_TRUE(refused.answer);
    // While z_pending is on, the sale is refused with st2 1, and the answer's variables end with
    // the reason.
    EXPECT_EQ(refused.answer->st2, 1);
    EXPECT_TRUE(refused.answer->variables.ends_with("\r\n\r\nMOTIVO=REDUCAO Z PENDENTE"))
        << refused.answer->variables;
    // The "01" command is the one that clears z_pending here; afterwards the same sale is taken
    // again.
    ASSERT_EQ(far.exchange(frame("01", {" R"})).answer->st2, 0);
    EXPECT_FALSE(client.returned("query-status")["z_pending"].get<bool>());
    EXPECT_EQ(far.exchange(kSale).answer->st2, 0);
}

TEST(Control, WaitReturnsOnceTheCommandIsAnsweredAndKeepsTheOrder)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    const json next = client.returned("query-log")["next"];
    // next is the number of rows already logged, so this wait is met at once and returns rows 0,
    // even with a 1 ms timeout.
    client.send_raw(R"({"execute":"wait","arguments":{"rows":)" + next.dump() +
                    R"(,"timeout_ms":1},"id":0})"
                    "\n");
    EXPECT_EQ(client.reply()->at("return")["rows"], 0) << "already there";
    // Both requests go out in one write. The query-status reply must stay behind the pending wait,
    // so no reply comes until a command is answered.
    client.send_raw(R"({"execute":"wait","arguments":{"rows":1,"timeout_ms":5000},"id":1})"
                    "\n"
                    R"({"execute":"query-status","id":2})"
                    "\n");
    EXPECT_FALSE(client.reply(200ms)) << "a reply before the command";
    ASSERT_TRUE(far.exchange(kReading).answer);
    const auto waited = client.reply();
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, json::parse(R"({"return":{"rows":1},"id":1})"));
    // The query-status reply comes right after the wait's, keeping the order of the requests.
    EXPECT_EQ(client.reply()->at("id"), 2);
}

// The reply comes when the N-th row is written: not a row sooner, not later.
TEST(Control, WaitReturnsWithTheNthRow)
{
    Printer p;
    ControlClient client(p.socket);
    FarEnd far(p.process.device());
    // One command first, so next is 1 and the wait asks for row 3.
    ASSERT_TRUE(far.exchange(kReading).answer);
    const int next = client.returned("query-log")["next"];
    client.send_raw(R"({"execute":"wait","arguments":{"rows":)" + std::to_string(next + 2) +
                    R"(,"timeout_ms":20000},"id":"w"})"
                    "\n");
    ASSERT_TRUE(far.exchange(kReading).answer);
    // With 2 rows logged, the wait must still be pending; its reply may come only with the third
    // row.
    EXPECT_FALSE(client.reply(300ms)) << "a reply a row before its row";
    ASSERT_TRUE(far.exchange(kReading).answer);
    // No row comes after this one: a wait that took one more never returns.
    const auto waited = client.reply();
    ASSERT_TRUE(waited) << "no reply with its row";
    EXPECT_EQ(*waited, json({{"return", {{"rows", next + 2}}}, {"id", "w"}}));
}

TEST(Control, BadClientsChangeNothingForTheOthersOrTheLine)
{
    Printer p;
    FarEnd far(p.process.device());
    {
        // Closes halfway through a request.
        ControlClient gone(p.socket);
        // The partial request is never completed with a newline. A later check that paper-out
        // stayed off shows it was not acted on.
        gone.send_raw(R"({"execute":"trigger","arguments":{"name":"paper-o)");
    }
    // Sends and never reads its replies.
    ControlClient deaf(p.socket);
    const std::string ask = R"({"execute":"query-paper"})"
                            "\n";
    std::string flood;
    for (int i = 0; i < 2000; ++i)
        flood += ask;
    // Non-blocking, so the flood's send returns once the socket is full instead of blocking the
    // test. The bytes sent are ignored.
    fcntl(deaf.fd(), F_SETFL, O_NONBLOCK);
    // MSG_NOSIGNAL keeps a connection the printer has closed from raising SIGPIPE in the test.
    [[maybe_unused]] const ssize_t sent = send(deaf.fd(), flood.data(), flood.size(), MSG_NOSIGNAL);
    // Twenty at once.
    std::vector<std::unique_ptr<ControlClient>> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(std::make_unique<ControlClient>(p.socket));
    for (auto &c : many)
        c->send_raw(R"({"execute":"query-status"})"
                    "\n");
    // The device line must go on taking sales while the deaf client's replies pile up and twenty
    // requests are open.
    for (int n = 0; n < 5; ++n) {
        const auto r = far.exchange(kSale);
        ASSERT_TRUE(r.answer) << "command " << n;
        EXPECT_EQ(r.answer->st2, 0);
    }
    for (auto &c : many) {
        const auto r = c->reply();
        ASSERT_TRUE(r);
        // Each of the twenty replies comes through, and none shows the half-sent paper-out.
        EXPECT_FALSE((*r)["return"]["conditions"]["paper-out"].get<bool>());
    }
    // All five sales are counted and logged once each; the log's next is 5 because no other
    // command was sent.
    EXPECT_EQ(many[0]->returned("query-status")["counters"]["ITENS"], 5);
    EXPECT_EQ(many[0]->returned("query-log")["next"], 5);
}

// A printer whose every command throws what T throws.
template <class T> class Throwing : public emulator::control::Target {
public:
    explicit Throwing(T thrown) : m_thrown(std::move(thrown)) {}
    void trigger(emulator::Trigger) override { throw m_thrown; }
    bool arm(emulator::Trigger, int) override { throw m_thrown; }
    emulator::control::Status status() const override { throw m_thrown; }
    void set_clock(std::time_t) override { throw m_thrown; }
    const emulator::control::Journal &journal() const override { throw m_thrown; }
    bool reset(emulator::control::Reset &, std::string &) override { throw m_thrown; }

private:
    T m_thrown;
};

// Calls handle directly with no process. Every command in the list, wait included, must produce an
// error reply of kind, with says in its desc, and still echo id 1.
template <class T> void each_command_fails_as(T thrown, const char *kind, const char *says)
{
    Throwing<T> printer(std::move(thrown));
    for (const char *line :
         {R"({"execute":"trigger","arguments":{"name":"paper-out"},"id":1})",
          R"({"execute":"trigger","arguments":{"name":"nak","after":2},"id":1})",
          R"({"execute":"query-status","id":1})", R"({"execute":"query-paper","id":1})",
          R"({"execute":"query-log","id":1})",
          R"({"execute":"set-clock","arguments":{"offset_seconds":0},"id":1})",
          R"({"execute":"wait","arguments":{"rows":1},"id":1})"}) {
        SCOPED_TRACE(line);
        const emulator::control::Outcome outcome = emulator::control::handle(line, printer);
        ASSERT_TRUE(outcome.reply);
        EXPECT_EQ((*outcome.reply)["error"]["class"], kind) << outcome.reply->dump();
        EXPECT_NE((*outcome.reply)["error"]["desc"].get<std::string>().find(says),
                  std::string::npos)
            << outcome.reply->dump();
        EXPECT_EQ((*outcome.reply)["id"], 1);
    }
}

// Whatever a command's run throws becomes its error reply.
TEST(Control, ACommandThatThrowsGetsAnErrorReply)
{
    // A runtime_error's text follows "failed: "; bad_alloc gives just "failed"; a json type error
    // becomes BadArguments and keeps its message.
    each_command_fails_as(std::runtime_error("disk full"), "GenericError", "failed: disk full");
    each_command_fails_as(std::bad_alloc(), "GenericError", "failed");
    each_command_fails_as(json::type_error::create(302, "type must be number", nullptr),
                          "BadArguments", "type must be number");
}

TEST(Journal, KeepsCountingWhenItDropsTheOldest)
{
    // Capacity 3. Pushing 0 to 4 keeps 2, 3 and 4, while end() keeps counting every push, so it
    // reports 5.
    emulator::control::Kept<int> kept(3);
    for (int i = 0; i < 5; ++i)
        kept.push(i);
    struct Read {
        std::size_t from;
        std::vector<int> entries;
        std::size_t dropped;
    };
    // Reading from 0 or 1 returns the kept 2, 3 and 4, and dropped counts the entries asked for
    // but already gone: 2 from index 0, 1 from index 1. From 3 nothing is dropped, and from end()
    // nothing remains.
    for (const Read &r :
         {Read{0, {2, 3, 4}, 2}, Read{1, {2, 3, 4}, 1}, Read{3, {3, 4}, 0}, Read{5, {}, 0}}) {
        // Starts at 99 so the check shows that from writes dropped on every call.
        std::size_t dropped = 99;
        EXPECT_EQ(kept.from(r.from, 10, dropped), r.entries) << r.from;
        EXPECT_EQ(dropped, r.dropped) << r.from;
    }
    std::size_t dropped = 0;
    // The second argument caps the count: reading from 2 with a cap of 2 returns only 2 and 3.
    EXPECT_EQ(kept.from(2, 2, dropped), (std::vector<int>{2, 3}));
    EXPECT_EQ(kept.end(), 5u);
}

} // namespace
} // namespace emulator_test

namespace emulator_test {
namespace {

// The printer's own processor time so far, in clock ticks.
long cpu_ticks(pid_t pid)
{
    // The command name in /proc/<pid>/stat is in parentheses and may contain spaces. Cutting two
    // characters after the last ')' starts the fields at the process state.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    // Skipping 11 fields, from the state on, leaves user and system time as the next two, in clock
    // ticks.
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// A client whose wait is pending leaves the loop idle: gone, it is not
// spun on (its hung-up socket) until the wait's end; with another request
// sent behind the wait, its socket is not watched for reading meanwhile.
TEST(Control, AClientWaitingLeavesThePrinterIdle)
{
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "gone during its wait" : "a request sent behind its wait");
        Printer p;
        auto client = std::make_unique<ControlClient>(p.socket);
        client->send_raw(R"({"execute":"wait","arguments":{"rows":9,"timeout_ms":60000}})"
                         "\n");
        ControlClient other(p.socket);
        // The reply to this request comes only after the printer has read the earlier wait, so the
        // wait is pending from here on.
        other.returned("query-status"); // the wait was taken before this
        if (gone)
            client.reset();
        else
            client->send_raw(R"({"execute":"query-status"})"
                             "\n");
        const long before = cpu_ticks(p.process.pid());
        usleep(500000);
        // A spinning loop takes the whole half second, 50 ticks.
        EXPECT_LT(cpu_ticks(p.process.pid()) - before, 20);
        // With the wait still pending, the printer goes on serving other clients.
        EXPECT_TRUE(other.returned("query-status").contains("clock"));
    }
}

// Replies that filled the client's socket while it did not read go on once
// it reads, all of them and in order, long before a stalled client is dropped.
TEST(Control, RepliesHeldByAFullSocketGoOutOnceTheClientReads)
{
    Printer p;
    ControlClient client(p.socket);
    // Replies of about 340 bytes: twice what the socket and the printer's own
    // backlog hold.
    constexpr int kRequests = 1500;
    std::string many;
    for (int i = 0; i < kRequests; ++i)
        many += R"({"execute":"query-status","id":)" + std::to_string(i) + "}\n";
    // Non-blocking: the printer reads requests only as fast as it can send replies, so a send can
    // find the socket full. The loop then retries every millisecond, for up to 5 s.
    fcntl(client.fd(), F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sent < many.size() && std::chrono::steady_clock::now() < until) {
        const ssize_t n = send(client.fd(), many.data() + sent, many.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else
            usleep(1000);
    }
    // Every request must have gone out before the replies are read.
    ASSERT_EQ(sent, many.size());
    usleep(300000); // the printer fills the socket and waits
    for (int i = 0; i < kRequests; ++i) {
        const auto r = client.reply(3000ms);
        ASSERT_TRUE(r) << "no reply " << i;
        // Each reply comes within 3 s and carries the id of the next request, so none is lost or
        // reordered.
        ASSERT_EQ((*r)["id"], i);
    }
}

} // namespace
} // namespace emulator_test
