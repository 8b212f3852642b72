// The fiscal day's rules: a document of a new date waits for the open day's
// Z, the readings and the Z do not, an open receipt finishes across
// midnight, and a clock set back before the last day on record dates
// nothing.
#include "emulator_process.h"
#include "model.h"
#include "named_rows.h"
#include "printer.h"

#include <gtest/gtest.h>

namespace day_rules {

using named_rows::PrintTo;

using namespace emulator;
using emulator_test::frame;

// "DD/MM HH:MM" of 2027, in the computer's zone as the printer reads it.
std::time_t at(const std::string &when)
{
    // The fields are cut at fixed offsets 0, 3, 6 and 9. For example, "11/03 09:00" gives `mday`
    // 11, `mon` 2 (zero-based), hour 9 and minute 0.
    std::tm tm{};
    tm.tm_year = 2027 - 1900;
    tm.tm_mday = std::stoi(when.substr(0, 2));
    tm.tm_mon = std::stoi(when.substr(3, 2)) - 1;
    tm.tm_hour = std::stoi(when.substr(6, 2));
    tm.tm_min = std::stoi(when.substr(9, 2));
    // Setting `tm_isdst` to -1 lets `mktime` decide on summer time in the local zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The MOTIVO of an answer's variables; "" when it has none.
std::string reason(const wire::Answer &a)
{
    // The key "\r\nMOTIVO=" is 9 characters long, so `found + 9` is the first byte after '='. The
    // reason runs to the end of the variables.
    const auto found = a.variables.find("\r\nMOTIVO=");
    return found == std::string::npos ? "" : a.variables.substr(found + 9);
}

// Fixed frames shared by the cases: a sale (09), a close (10), a Z (01) and an X reading (39 with
// "1").
const std::string kSale = frame("09", {"1", "CAFE", "FF", "1", "450", "0000"});
const std::string kClose = frame("10", {"0000", "100000", "a", "00000000000", ""});
const std::string kZ = frame("01", {" R"});
const std::string kX = frame("39", {"1"});

// One command at a set time, the status bits expected back, the expected reason, and whether a Z
// is due afterwards.
struct Step {
    const char *when; // DD/MM HH:MM of 2027
    std::string frame;
    int st1;
    int st2;
    std::string why;      // the answer's MOTIVO, "" for none
    bool pending = false; // a Z is due after it
};

struct DayCase {
    const char *name;
    std::vector<Step> steps;
};

class FiscalDay : public testing::TestWithParam<DayCase> {};

// The clock lambda reads `now` by reference, so setting `now` before each `execute` moves the
// printer's time.
TEST_P(FiscalDay, TakesOrRefusesEachStepByItsDate)
{
    std::time_t now = 0;
    Printer printer(3000, [&now] { return now; });
    const auto &steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        now = at(s.when);
        // Paper left over from earlier steps is discarded first, so `paper` holds only this step's
        // output.
        printer.take_paper();
        const auto answer = printer.execute(s.frame);
        const std::string paper = printer.take_paper();
        SCOPED_TRACE("step " + std::to_string(i + 1) + " at " + s.when);
        EXPECT_EQ(answer.st1, s.st1);
        EXPECT_EQ(answer.st2, s.st2);
        EXPECT_EQ(reason(answer), s.why);
        // A pending Z is checked after every step, including taken ones.
        EXPECT_EQ(printer.z_pending(), s.pending);
        if (answer.st2 & st2::kNotExecuted) {
            EXPECT_EQ(paper, "") << "a refused document prints nothing";
        }
    }
}

// Shorthands for the status bits; a refused cancellation carries both `kCancelRefused` and
// `kNotExecuted`.
constexpr int kOpen = st1::kReceiptOpen;
constexpr int kClock = st1::kClockError;
constexpr int kNotRun = st2::kNotExecuted;
constexpr int kCancelRefused = st2::kCancelRefused | st2::kNotExecuted;
const std::string kPending = kZPending;
const std::string kBehind = kClockBehind;

// In "ClockSetBeforeTheLastZ", the day of 11/03 is reduced and the clock then goes back to 05/03.
// Sales, cash, the X, the memory reading and the Z are refused with `kClockError` and
// `kClockBehind`; only `frame("39", {"0"})` is taken. Back at 11/03 21:00 a sale opens again. In
// "ClockSetBeforeTheOpenDay" no Z ran: 11/03 is refused and the Z at 12/03 is taken.
INSTANTIATE_TEST_SUITE_P(
    Dates, FiscalDay,
    testing::Values(
        DayCase{"SaleOnTheNextDayWaitsForTheZ",
                {{"10/03 09:00", kSale, kOpen, 0, ""},
                 {"10/03 09:01", kClose, 0, 0, ""},
                 {"11/03 09:00", kSale, 0, kNotRun, kPending, true},
                 {"11/03 09:01", kZ, 0, 0, ""},
                 {"11/03 09:02", kSale, kOpen, 0, ""}}},
        DayCase{"ReadingsAndProgrammingTakenWhileTheZWaits",
                {{"10/03 09:00", kX, 0, 0, ""},
                 {"11/03 09:00", kX, 0, 0, "", true},
                 {"11/03 09:01", frame("39", {"0"}), 0, 0, "", true},
                 {"11/03 09:02", frame("08", {"010327", "110327"}), 0, 0, "", true},
                 {"11/03 09:03", frame("72", {"01"}), 0, 0, "", true},
                 {"11/03 09:04", frame("07", {"1800"}), 0, 0, "", true},
                 {"11/03 09:05", frame("71", {"Cartao"}), 0, 0, "", true},
                 {"11/03 09:06", frame("60", {"02"}), 0, 0, "", true},
                 {"11/03 09:07", frame("22", {"100"}), 0, 0, "", true},
                 {"11/03 09:08", frame("57", {"1", "100", "Ana", "Rio", "9", "3", "2027", ""}), 0,
                  0, "", true},
                 {"11/03 09:09", frame("62", {"50", "2000"}), 0, 0, "", true},
                 {"11/03 09:10", kZ, 0, 0, ""}}},
        DayCase{"OpenReceiptFinishesAcrossMidnight",
                {{"10/03 23:59", kSale, kOpen, 0, ""},
                 {"11/03 00:01", kSale, kOpen, 0, "", true},
                 {"11/03 00:02", frame("31", {"1"}), kOpen, 0, "", true},
                 {"11/03 00:03", frame("32", {"D", "1000"}), kOpen, 0, "", true},
                 {"11/03 00:04", frame("33", {"Dinheiro", "500"}), kOpen, 0, "", true},
                 {"11/03 00:05", frame("34", {"Obrigado"}), 0, 0, "", true},
                 {"11/03 00:06", kSale, 0, kNotRun, kPending, true},
                 {"11/03 00:07", kZ, 0, 0, ""}}},
        DayCase{"OpenReceiptCancelledAcrossMidnight",
                {{"10/03 23:59", kSale, kOpen, 0, ""},
                 {"11/03 00:01", frame("14"), 0, 0, "", true},
                 {"11/03 00:02", kSale, 0, kNotRun, kPending, true}}},
        DayCase{"SaleTheSameDayAfterAZ",
                {{"10/03 09:00", kSale, kOpen, 0, ""},
                 {"10/03 09:01", kClose, 0, 0, ""},
                 {"10/03 20:00", kZ, 0, 0, ""},
                 {"10/03 20:01", kSale, kOpen, 0, ""}}},
        DayCase{"NothingSinceTheZLeavesNoDayOpen",
                {{"10/03 09:00", kX, 0, 0, ""},
                 {"10/03 20:00", kZ, 0, 0, ""},
                 {"15/03 09:00", frame("25", {"SU", "1000"}), 0, 0, ""}}},
        DayCase{"ClockSetBeforeTheLastZ",
                {{"11/03 09:00", kSale, kOpen, 0, ""},
                 {"11/03 09:01", kClose, 0, 0, ""},
                 {"11/03 20:00", kZ, 0, 0, ""},
                 {"05/03 09:00", kSale, kClock, kNotRun, kBehind},
                 {"05/03 09:01", frame("25", {"SU", "1000"}), kClock, kNotRun, kBehind},
                 {"05/03 09:02", kX, kClock, kNotRun, kBehind},
                 {"05/03 09:03", frame("08", {"010327", "310327"}), kClock, kNotRun, kBehind},
                 {"05/03 09:04", kZ, kClock, kNotRun, kBehind},
                 {"05/03 09:05", frame("39", {"0"}), 0, 0, ""},
                 {"11/03 21:00", kSale, kOpen, 0, ""}}},
        DayCase{"ClockSetBeforeTheOpenDay",
                {{"12/03 09:00", kSale, kOpen, 0, ""},
                 {"12/03 09:01", kClose, 0, 0, ""},
                 {"11/03 09:00", kSale, kClock, kNotRun, kBehind},
                 {"11/03 09:01", kZ, kClock, kNotRun, kBehind},
                 {"12/03 10:00", kZ, 0, 0, ""}}}),
    named_rows::ByName());

// Every document that opens a day's record, with the day open on 10/03:
// refused on 11/03 and taken once the Z is.
struct NewDocumentCase {
    const char *name;
    std::string frame;
    int st2_after_z; // a receipt closed before the Z is no longer the last document
};

class NewDocument : public testing::TestWithParam<NewDocumentCase> {};

// The day of 10/03 is opened by a sale and a close, then the clock moves to 11/03 with no Z.
TEST_P(NewDocument, WaitsForTheOpenDaysZ)
{
    std::time_t now = at("10/03 09:00");
    Printer printer(3000, [&now] { return now; });
    ASSERT_EQ(printer.execute(kSale).st2, 0);
    ASSERT_EQ(printer.execute(kClose).st2, 0);
    now = at("11/03 09:00");
    printer.take_paper();
    // The printer's standing refusal is captured so the refused document can be shown not to
    // change it.
    const auto before = printer.refusal().variables;
    const auto refused = printer.execute(GetParam().frame);
    EXPECT_EQ(refused.st2, kNotRun);
    EXPECT_EQ(reason(refused), kPending);
    EXPECT_EQ(printer.take_paper(), "");
    EXPECT_EQ(printer.refusal().variables, before);
    // The Z itself is taken while the day waits. Afterwards the same frame is run again at 11/03.
    ASSERT_EQ(printer.execute(kZ).st2, 0);
    EXPECT_EQ(printer.execute(GetParam().frame).st2, GetParam().st2_after_z);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, NewDocument,
    testing::Values(NewDocumentCase{"Sale09", kSale, 0},
                    NewDocumentCase{"Sale56",
                                    frame("56", {"2", "GAS", "FF", "0001500", "00001125", "0000"}),
                                    0},
                    NewDocumentCase{"Sale63",
                                    frame("63", {"II", "1000", "0001500", "0000000000",
                                                 "0000000000", "01", "0", "KG", "C63", "Arroz"}),
                                    0},
                    NewDocumentCase{"Report40", frame("40", {"11", "Relatorio"}), 0},
                    NewDocumentCase{"Text66", frame("66", {"Texto livre"}), 0},
                    NewDocumentCase{"CashIn25", frame("25", {"SU", "1000"}), 0},
                    NewDocumentCase{"CashOut25", frame("25", {"SA", "100"}), 0},
                    NewDocumentCase{"CancelLastReceipt14", frame("14"), kCancelRefused}),
    named_rows::ByName());

// The Z the morning after writes the open day's date to the fiscal memory,
// and the new day's sales go to the next reduction.
TEST(DayMemory, EachReductionKeepsTheDayItCloses)
{
    // Two days each closed by the next morning's Z: 10/03's Z runs on 11/03 09:00, and 11/03's Z
    // runs on 12/03 08:00.
    std::time_t now = at("10/03 09:00");
    Printer printer(3000, [&now] { return now; });
    for (const auto &[when, f] :
         std::vector<std::pair<const char *, std::string>>{{"10/03 09:00", kSale},
                                                           {"10/03 23:59", kClose},
                                                           {"11/03 09:00", kZ},
                                                           {"11/03 09:01", kSale},
                                                           {"11/03 09:02", kSale},
                                                           {"11/03 09:03", kClose},
                                                           {"12/03 08:00", kZ}}) {
        now = at(when);
        ASSERT_EQ(printer.execute(f).st2, 0) << when;
    }
    // A memory reading from 01/03/27 to 31/03/27 lists every reduction made here.
    const auto reading = printer.execute(frame("08", {"010327", "310327"})).variables;
    // The first reduction carries 10/03 although it ran on 11/03, and the second carries 11/03. No
    // record carries 12/03, the day both Zs were run on.
    EXPECT_NE(reading.find("CRZ 0001 10/03/2027"), std::string::npos) << reading;
    EXPECT_NE(reading.find("CRZ 0002 11/03/2027"), std::string::npos) << reading;
    EXPECT_EQ(reading.find("12/03/2027"), std::string::npos) << reading;
}

} // namespace day_rules
