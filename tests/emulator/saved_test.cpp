// The printer's lasting state as text: a printer restored from it goes on
// exactly as one that never stopped, and a text that is not whole, not ours
// or not sound is refused without touching the printer.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"
#include "receipt.h"
#include "saved.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using named_rows::PrintTo;

using namespace emulator;
using emulator_test::frame;

// 15 December 2026, noon UTC.
constexpr std::time_t kNoon = 1797336000;
// A step that moves the clock on by a day instead of sending a frame.
const std::string kNextDay = "next day";

// Wraps a Printer whose clock is the lambda below, so a test moves the printer's time by assigning
// now between steps. The lambda captures this, so each printer reads its own Emulated's now. now
// is declared first, so it is set before the printer is built.
struct Emulated {
    std::time_t now = kNoon;
    // The clock callable reads now each time it is called, which is how a kNextDay step advances
    // the printer's date without rebuilding it.
    Printer printer{3000, [this] { return now; }};

    // Each step's answer and paper, one string per step.
    std::vector<std::string> steps(const std::vector<std::string> &frames)
    {
        // Holds one string for each frame but none for a kNextDay marker, so the result can be
        // shorter than the input. Callers that index the result must pass frames only.
        std::vector<std::string> seen;
        for (const auto &f : frames) {
            // A kNextDay entry adds 24 hours to now and sends nothing, e.g. kNoon becomes noon of
            // the next day.
            if (f == kNextDay) {
                now += 24 * 3600;
                continue;
            }
            // The string joins the status bytes, the answer's variables and the paper, each part
            // on its own line, e.g. "ST1=0 ST2=0\n" followed by the variables. The Edge cases
            // search this layout for their expected pieces.
            const auto a = printer.execute(f);
            seen.push_back("ST1=" + std::to_string(a.st1) + " ST2=" + std::to_string(a.st2) + "\n" +
                           a.variables + "\n" + printer.take_paper());
        }
        return seen;
    }
};

// Builds 18 fields for frame 64: "255" first, "129" last and "0" in between.
std::vector<std::string> glyph()
{
    std::vector<std::string> f(18, "0");
    f[0] = "255";
    f[17] = "129";
    return f;
}

// A frame 09 with fixed description and values; only the code and the tax field change from call
// to call, with "FF" as the default tax.
std::string sale(const std::string &code, const std::string &tax = "FF")
{
    return frame("09", {code, "CAFE COM LEITE", tax, "2", "450", "1000"});
}

// The name labels the instance; before runs ahead of the save, after runs on both the printer that
// never stopped and the restored one.
struct ResumeCase {
    const char *name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

class Resume : public testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, FromTheSavedTextGivesTheSameAnswersAndPaper)
{
    const auto &c = GetParam();
    // Both printers start from the same state and clock and run the same frames, so straight ends
    // where stopped is saved. straight then goes on uninterrupted as the reference.
    Emulated straight;
    straight.steps(c.before);
    Emulated stopped;
    stopped.steps(c.before);
    const std::string text = stopped.printer.saved();

    // restore returns an error object that is empty when the text is accepted, hence ASSERT_FALSE.
    // The clock is copied from stopped because kNextDay steps in before may have advanced it past
    // kNoon.
    Emulated restarted;
    restarted.now = stopped.now;
    ASSERT_FALSE(restarted.printer.restore(text)) << text;
    // A restored printer must save the very same text, so no field is dropped, reordered or
    // reformatted by the round trip.
    EXPECT_EQ(restarted.printer.saved(), text);
    const auto expected = straight.steps(c.after);
    const auto seen = restarted.steps(c.after);
    // The sizes match whenever both runs see the same after list, so a mismatch here would mean a
    // step produced no answer string on one side.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << "after step " << i << " of\n" << text;
}

// DayAfterAReductionZ puts kNextDay in both lists, which is why the restarted printer has to take
// over stopped's clock rather than kNoon.
INSTANTIATE_TEST_SUITE_P(
    Restart, Resume,
    testing::Values(
        ResumeCase{"OpenReceiptWithItemsCancelAndNextItemsShape",
                   {frame("07", {"1800"}), frame("71", {"Cartao"}), frame("65", {"02", "BEBIDAS"}),
                    frame("61", {"05"}), sale("789", "01"),
                    frame("56", {"123", "GASOLINA", "FF", "0001500", "00001125", "0000"}),
                    frame("63", {"II", "1000", "0001500", "0000000010", "0000000020", "02", "0",
                                 "KG", "C63", "Descri\xe7\xe3o longa"}),
                    frame("31", {"2"}), frame("62", {"50", "2500"}), frame("62", {"51", "LT"}),
                    frame("62", {"52", "Nome trocado"})},
                   {sale("790"), frame("31", {"2"}), frame("32", {"D", "0500"}),
                    frame("33", {"Cartao", "500"}), frame("33", {"Dinheiro", "100000"}),
                    frame("34", {"Obrigado"}), frame("72", {"02"}), frame("39", {"1"}),
                    frame("14")}},
        ResumeCase{
            "PaidButNotClosed",
            {sale("1"), sale("2"), frame("32", {"A", "0100"}), frame("33", {"Dinheiro", "500"})},
            {sale("3"), frame("31", {"1"}), frame("33", {"Dinheiro", "100000"}),
             frame("34", {"Volte sempre"}), frame("14"), frame("39", {"0"})}},
        ResumeCase{"ClosedReceiptStillCancellable",
                   {sale("1"), frame("10", {"0000", "100000", "a", "00000000000", "Volte"})},
                   {frame("14"), frame("14"), frame("39", {"1"})}},
        ResumeCase{"NonFiscalDocuments",
                   {frame("25", {"SU", "10000"}), frame("40", {"21", "Relatorio"}),
                    frame("66", {"Texto livre\r\nsegunda linha"}), frame("60", {"02"}),
                    frame("64", glyph()), frame("73", {"", "Cheque", "Vale"})},
                   {frame("25", {"SA", "2500"}), frame("25", {"SA", "999999"}), frame("72", {"03"}),
                    sale("1"), frame("33", {"Cheque", "1000"}), frame("34", {"Fim"}),
                    frame("39", {"1"}), frame("73", {"02", "Pix"})}},
        ResumeCase{"DayAfterAReductionZ",
                   {sale("1"), frame("10", {"0000", "100000", "a", "00000000000", "x"}),
                    frame("01", {" R"}), kNextDay, sale("2"), frame("31", {"1"}), sale("3"),
                    frame("10", {"0500", "100000", "d", "12345678909", "y"})},
                   {kNextDay, frame("01", {" R"}), frame("08", {"010126", "311226"}), sale("4"),
                    frame("01", {" R"})}}));

// A new printer's text with each from made to, and more lines before the
// checksum, signed again: a state as a printer late in its life holds it.
std::string late_in_life(const std::vector<std::pair<std::string, std::string>> &edits,
                         const std::string &more = {});

// `count` reductions from CRZ 1, all of 14 December 2026 and of nothing.
std::string reductions(int count)
{
    // Builds one memory line for each CRZ, e.g. count 2 gives "memory = 1 20261214 0 0 0\nmemory =
    // 2 20261214 0 0 0\n".
    std::string lines;
    for (int crz = 1; crz <= count; ++crz)
        lines += "memory = " + std::to_string(crz) + " 20261214 0 0 0\n";
    return lines;
}

// 1 January 2070, noon UTC: past the years the fiscal memory names.
constexpr std::time_t k2070 = 3155803200;

// Each case starts from a new printer or from the state that start builds, runs the steps one at a
// time, and checks pieces of the last step's output.
struct EdgeCase {
    const char *name;
    std::function<std::string()> start; // a state to begin from; none: a new printer
    // Each entry is sent as a one-frame step whose first answer is read, so a kNextDay here would
    // leave nothing to index.
    std::vector<std::string> steps;
    // What the last step's answer and paper hold.
    std::vector<std::string> last;
    // Defaults to kNoon; ClockPastTheYearsTheMemoryNames sets k2070 instead.
    std::time_t now = kNoon;
};

class Edge : public testing::TestWithParam<EdgeCase> {};

// The text saved restores to a printer that saves the same text; the
// reason when it does not.
std::string restores(const std::string &text, std::time_t now, Emulated &restarted)
{
    // The clock is set before restore so the restored printer sees the same time as the one that
    // saved the text.
    restarted.now = now;
    // A refusal becomes a message with its line and detail, so the ASSERT_EQ against "" prints the
    // reason.
    if (const auto error = restarted.printer.restore(text))
        return "refused at line " + std::to_string(error->line) + " (" + error->detail + ")";
    // Returns "" only when the text is accepted and the restored printer saves it back byte for
    // byte.
    return restarted.printer.saved() == text ? "" : "saved otherwise";
}

// Every state along the way is saved, restored into a fresh printer and then given the same next
// step; both answers and paper must match. This covers each state a case passes through, not only
// its end.
TEST_P(Edge, EveryStateOnTheWaySavesAndRestoresToTheSamePrinter)
{
    const auto &c = GetParam();
    Emulated printer;
    printer.now = c.now;
    // A start state that restore refuses stops the case here, before any step runs.
    if (c.start) {
        ASSERT_FALSE(printer.printer.restore(c.start()));
    }
    // Keeps only the latest step's output, which the last pieces are checked against once the loop
    // ends.
    std::string seen;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const std::string text = printer.printer.saved();
        Emulated restarted;
        ASSERT_EQ(restores(text, printer.now, restarted), "") << "before step " << i << "\n"
                                                              << text;
        seen = printer.steps({c.steps[i]})[0];
        EXPECT_EQ(restarted.steps({c.steps[i]})[0], seen) << "step " << i << " of\n" << text;
    }
    // The state after the final step must round-trip too.
    Emulated restarted;
    EXPECT_EQ(restores(printer.printer.saved(), printer.now, restarted), "");
    // Each piece only has to appear somewhere in the last step's output; their order is not
    // checked.
    for (const auto &piece : c.last)
        EXPECT_NE(seen.find(piece), std::string::npos) << piece << " not in\n" << seen;
}

// A one-item sale frame and a frame 10 closing, reused by several Edge cases.
const std::string kFourFifty = frame("09", {"1", "CAFE", "FF", "1", "450", "0000"});
const std::string kCloseInCash = frame("10", {"0000", "100000", "a", "00000000000", ""});

INSTANTIATE_TEST_SUITE_P(
    Ends, Edge,
    testing::Values(
        EdgeCase{"ChequeWithChangeThenCancelled",
                 {},
                 {frame("71", {"Cheque_Pre"}), kFourFifty, frame("33", {"Cheque_Pre", "10000"}),
                  frame("34", {"Obrigado"}), frame("14")},
                 {"ST1=0 ST2=0\n", "CAIXA=0,00"}},
        EdgeCase{"ChequeChangeAtItsMost",
                 {},
                 {frame("71", {"Cheque"}), kFourFifty, frame("33", {"Cheque", "449"}),
                  frame("33", {"Cheque", "999999999999"}),
                  frame("10", {"0000", "0", "a", "00000000000", ""}), frame("39", {"0"})},
                 {"CAIXA=-9999999999,98"}},
        EdgeCase{"TenThousandthReductionIsRefused",
                 [] {
                     // crz is raised together with 9998 memory lines, because a crz with no memory
                     // line for it is refused, as ReductionMissing shows.
                     return late_in_life({{"crz = 0\n", "crz = 9998\n"}}, reductions(9998));
                 },
                 {kFourFifty, kCloseInCash, frame("01", {"R"}), kFourFifty, frame("39", {"1"}),
                  frame("08", {"151226", "151226"}), frame("01", {"R"})},
                 {"ST1=0 ST2=65\n", "CRZ=9999\r\n"}},
        EdgeCase{"LastCooIsTheReductions",
                 [] {
                     // Starts the COO just below its six-digit end, so the documents in this
                     // case's steps reach COO=999999.
                     return late_in_life({{"coo = 0\n", "coo = 999996\n"}});
                 },
                 {kFourFifty, kCloseInCash, kFourFifty, kCloseInCash, frame("40", {"11", "x"}),
                  frame("14"), frame("01", {"R"}), frame("39", {"1"}), frame("39", {"0"})},
                 {"ST1=0 ST2=64\n", "COO=999999\r\nCCF=000002\r\nCRZ=0001"}},
        EdgeCase{"GrandTotalAtItsEnd",
                 [] {
                     // Starts the grand total 450 short of eighteen nines: kFourFifty adds 450,
                     // 549 + 450 = 999, so GT reads 9999999999999999,99 and the next item's 1 is
                     // refused with ST2=129.
                     return late_in_life({{"gt = 0\n", "gt = 999999999999999549\n"}});
                 },
                 {kFourFifty, frame("09", {"2", "BALA", "FF", "1", "1", "0000"})},
                 {"ST1=2 ST2=129\n", "GT=9999999999999999,99"}},
        EdgeCase{"ChangeThatWouldPassTheDrawersEnd",
                 [] {
                     // The expected CAIXA is this same starting value written with two decimals,
                     // so the cheque's change does not move the drawer.
                     return late_in_life({{"cash = 0\n", "cash = -999999999999990000\n"}});
                 },
                 {frame("71", {"Cheque"}), kFourFifty, frame("33", {"Cheque", "99999"}),
                  frame("34", {"x"}), frame("14")},
                 {"ST1=0 ST2=0\n", "CAIXA=-9999999999999900,00"}},
        EdgeCase{"ClockPastTheYearsTheMemoryNames",
                 {},
                 {frame("39", {"0"}), kFourFifty},
                 {"ST1=32 ST2=1\n"},
                 k2070},
        // As an earlier emulator left it: a day opened the day before,
        // which then waits for its Z, and reductions dated out of turn.
        EdgeCase{"DayOpenedTheDayBeforeWaitsForItsZ",
                 [] {
                     // The day is opened on the 14th while the clock stands on the 15th, the state
                     // the comment above describes.
                     return late_in_life({{"day.opened = 0\n", "day.opened = 20261214\n"}});
                 },
                 {kFourFifty},
                 {"ST1=0 ST2=1\n", "\r\n\r\nMOTIVO=REDUCAO Z PENDENTE\n"}},
        EdgeCase{"DayOpenedTheDayBeforeClosesOnItsDate",
                 [] {
                     return late_in_life({{"day.opened = 0\n", "day.opened = 20261214\n"}});
                 },
                 {kFourFifty, frame("01", {"R"}), kFourFifty, kCloseInCash,
                  frame("08", {"141226", "151226"})},
                 {"ST1=0 ST2=0\n", "CRZ 0001 14/12/2026"}},
        EdgeCase{"ReductionsDatedOutOfTurn",
                 [] {
                     // Two reductions with the second dated before the first, matching crz = 2 so
                     // the memory line count agrees.
                     return late_in_life({{"crz = 0\n", "crz = 2\n"}},
                                         "memory = 1 20261216 0 0 0\nmemory = 2 20261213 0 0 0\n");
                 },
                 {frame("39", {"0"}), frame("39", {"1"})},
                 {"ST1=32 ST2=1\n", "\r\n\r\nMOTIVO=RELOGIO ATRASADO\n"}}),
    named_rows::ByName());

// A printer with a bit of everything in its state.
std::string rich_text()
{
    // Leaves a printer with a programmed rate, a payment method, a reduction Z, a closed receipt
    // and an open one with a discount and a partial payment. The BadText cases and the tests below
    // find exact lines of this text, such as "payment = 10" and "receipt = 1 -40 10 ".
    Emulated r;
    r.steps({frame("07", {"1800"}), frame("71", {"Cartao"}), sale("1", "01"),
             frame("10", {"0000", "100000", "a", "00000000000", "x"}), frame("01", {" R"}),
             frame("62", {"51", "LT"}), sale("2", "01"), frame("31", {"1"}), sale("3"),
             frame("32", {"D", "0500"}), frame("33", {"Dinheiro", "10"})});
    return r.printer.saved();
}

// Flips each bit of each byte, and cuts the text after each length from 0 up to one short of the
// whole. Every such text must be refused, and the printer r must save the same text afterwards, so
// no refusal leaves a partial change.
TEST(SavedText, EveryFlippedBitAndEveryCutIsRefusedAndChangesNothing)
{
    const std::string good = rich_text();
    Emulated r;
    r.steps({sale("9")});
    const std::string before = r.printer.saved();
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
            ASSERT_TRUE(r.printer.restore(bad)) << "bit " << bit << " of byte " << at;
        }
        // at starts at 0, so the empty text is tried too; the whole text never is.
        ASSERT_TRUE(r.printer.restore(good.substr(0, at))) << "cut at " << at;
    }
    EXPECT_EQ(r.printer.saved(), before);
    // The unchanged text is still accepted after all those refusals.
    EXPECT_FALSE(r.printer.restore(good));
}

// text with its checksum line made anew, as a hand edit would.
std::string signed_again(std::string text)
{
    // Drops everything from the last "checksum = " on, so the CRC covers every line before it. The
    // text must hold that marker, because std::string::erase throws std::out_of_range when given
    // npos.
    text.erase(text.rfind("checksum = "));
    char sum[32];
    // Written as eight lowercase hex digits followed by a newline.
    std::snprintf(sum, sizeof sum, "checksum = %08x\n", wire::crc32(text));
    return text + sum;
}

std::string late_in_life(const std::vector<std::pair<std::string, std::string>> &edits,
                         const std::string &more)
{
    // A new printer's text, saved on the default clock kNoon.
    std::string text = Emulated().printer.saved();
    // Each edit replaces only the first occurrence of from, and from must be present, since
    // replace at npos throws.
    for (const auto &[from, to] : edits)
        text.replace(text.find(from), from.size(), to);
    // The extra lines go just ahead of the checksum line and are covered by the new checksum.
    return signed_again(text.insert(text.rfind("checksum = "), more));
}

// Replaces the first occurrence. When from is absent it returns a marker text instead, so a case
// whose edit misses cannot restore the unedited state.
std::string replaced(const std::string &text, const std::string &from, const std::string &to)
{
    std::string out = text;
    const auto at = out.find(from);
    return at == std::string::npos ? "<" + from + " not found>" : out.replace(at, from.size(), to);
}

// edit turns rich_text into the bad text. detail is the key named in the refusal, or empty where
// the whole text is at fault.
struct BadCase {
    const char *name;
    std::function<std::string(const std::string &)> edit;
    SavedError::Kind kind;
    std::string detail;
};

class BadText : public testing::TestWithParam<BadCase> {};

TEST_P(BadText, IsRefusedWithWhatIsWrong)
{
    const auto &c = GetParam();
    Emulated r;
    const auto error = r.printer.restore(c.edit(rich_text()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->detail, c.detail);
}

using Kind = SavedError::Kind;
// Edits and then re-signs, so the checksum passes and the refusal comes from the content check
// each case aims at. EditedWithoutANewChecksum uses replaced alone to reach Kind::Checksum.
std::string edited(const std::string &t, const std::string &from, const std::string &to)
{
    return signed_again(replaced(t, from, to));
}

// t with the line of key holding value instead, signed again.
std::string with_line(const std::string &t, const std::string &key, const std::string &value)
{
    // Searches for "\n" + key so the match starts a line; at + 1 is the first character of that
    // line.
    const auto at = t.find("\n" + key + " = ");
    if (at == std::string::npos)
        return "<" + key + " not found>";
    std::string out = t;
    // Replaces the line up to but not including its newline, e.g. "day.gross = 900" becomes
    // "day.gross = 1".
    out.replace(at + 1, out.find('\n', at + 1) - at - 1, key + " = " + value);
    return signed_again(out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadText,
    testing::Values(
        BadCase{"Empty", [](const std::string &) { return std::string(); }, Kind::Empty, ""},
        BadCase{"NotOurs", [](const std::string &) { return std::string("[printer]\nx=1\n"); },
                Kind::NotOurs, ""},
        BadCase{"CutWithinItsTitle", [](const std::string &t) { return t.substr(0, 8); },
                Kind::Truncated, ""},
        BadCase{"WithoutItsChecksumLine",
                [](const std::string &t) { return t.substr(0, t.rfind("checksum")); },
                Kind::Truncated, ""},
        BadCase{"EditedWithoutANewChecksum",
                [](const std::string &t) { return replaced(t, "crz = 1\n", "crz = 2\n"); },
                Kind::Checksum, ""},
        BadCase{"NewerVersion",
                [](const std::string &t) { return edited(t, "version = 1\n", "version = 2\n"); },
                Kind::Newer, "2"},
        BadCase{"NegativeGrandTotal",
                [](const std::string &t) { return edited(t, "\ngt = ", "\ngt = -"); },
                Kind::OutOfRange, "gt"},
        BadCase{"CooPastItsSixDigits",
                [](const std::string &t) { return edited(t, "\ncoo = ", "\ncoo = 100000"); },
                Kind::OutOfRange, "coo"},
        BadCase{"CrzPastItsFourDigits",
                [](const std::string &t) { return edited(t, "crz = 1\n", "crz = 10000\n"); },
                Kind::OutOfRange, "crz"},
        BadCase{"MoreReceiptsThanCcf",
                [](const std::string &t) {
                    // A day.receipts that the CCF numbers cannot account for.
                    return edited(t, "day.receipts = 0\n", "day.receipts = 99\n");
                },
                Kind::OutOfRange, "day.receipts"},
        BadCase{"TotalUnderARateNotProgrammed",
                [](const std::string &t) { return edited(t, "rate = 1800\n", ""); },
                Kind::OutOfRange, "day.tax"},
        BadCase{"PaidInCashMoreThanPaid",
                [](const std::string &t) { return edited(t, " 10 10 1\n", " 10 11 1\n"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"MonthThirteen",
                [](const std::string &t) {
                    // 20261315 names month 13.
                    return edited(t, "day.opened = 20261215", "day.opened = 20261315");
                },
                Kind::OutOfRange, "day.opened"},
        BadCase{"DayForty",
                [](const std::string &t) {
                    return edited(t, "day.opened = 20261215", "day.opened = 20261240");
                },
                Kind::OutOfRange, "day.opened"},
        BadCase{"February29OfACommonYear",
                [](const std::string &t) {
                    // 2027 is not a leap year, so 29 February 2027 does not exist.
                    return edited(t, "day.opened = 20261215", "day.opened = 20270229");
                },
                Kind::OutOfRange, "day.opened"},
        BadCase{"ReductionOfYear9999",
                [](const std::string &t) {
                    return edited(t, "memory = 1 20261215", "memory = 1 99991215");
                },
                Kind::OutOfRange, "memory"},
        BadCase{"ReductionDatedZero",
                [](const std::string &t) {
                    return edited(t, "memory = 1 20261215", "memory = 1 0");
                },
                Kind::OutOfRange, "memory"},
        BadCase{"ReductionOutOfTurn",
                [](const std::string &t) {
                    // Renumbers the first reduction to 2, so the memory lines no longer run from
                    // CRZ 1.
                    return edited(t, "memory = 1 ", "memory = 2 ");
                },
                Kind::OutOfRange, "memory"},
        BadCase{"ReductionMissing",
                [](const std::string &t) { return edited(t, "crz = 1\n", "crz = 2\n"); },
                Kind::Malformed, "memory"},
        BadCase{"ReductionGrandTotalPastTheCounters",
                [](const std::string &t) { return edited(t, " 810 900\n", " 810 2701\n"); },
                Kind::OutOfRange, "memory"},
        BadCase{"CashPastEighteenDigits",
                [](const std::string &t) {
                    // This value still fits in 64 bits but has more than 18 digits, so it is
                    // OutOfRange, unlike NumberPast64Bits, which is Malformed.
                    return edited(t, "cash = 820", "cash = -9200000000000000000");
                },
                Kind::OutOfRange, "cash"},
        BadCase{"PaidAtTheEndOf64Bits",
                [](const std::string &t) {
                    // The largest signed 64-bit value as the amount paid.
                    return edited(t, "receipt = 1 -40 10 ", "receipt = 1 -40 9223372036854775807 ");
                },
                Kind::OutOfRange, "receipt"},
        BadCase{"PaidPastTheTotalAndOnePayment",
                [](const std::string &t) {
                    return edited(t, "receipt = 1 -40 10 ", "receipt = 1 -40 1000000000769 ");
                },
                Kind::OutOfRange, "receipt"},
        BadCase{"PaidWithoutTheTotalPrinted",
                [](const std::string &t) { return edited(t, " 10 10 1\n", " 10 10 0\n"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"DiscountOfTheWholeSubtotal",
                [](const std::string &t) {
                    return edited(t, "receipt = 1 -40 ", "receipt = 1 -810 ");
                },
                Kind::OutOfRange, "receipt"},
        BadCase{"CashKeptPastTheTotal",
                [](const std::string &t) {
                    return edited(t, "last_closed = 1 1 810 810", "last_closed = 1 1 810 811");
                },
                Kind::OutOfRange, "last_closed"},
        BadCase{"LastClosedPastTheCcf",
                [](const std::string &t) {
                    return edited(t, "last_closed = 1 1 810 810", "last_closed = 3 1 810 810");
                },
                Kind::OutOfRange, "last_closed"},
        BadCase{"OpenReceiptOnTheLastClosedsCcf",
                [](const std::string &t) { return edited(t, "\nccf = 2\n", "\nccf = 1\n"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"OpenReceiptBeforeTheDaysFirstDocument",
                [](const std::string &t) {
                    return edited(t, "day.opened = 20261215", "day.opened = 0");
                },
                Kind::OutOfRange, "receipt"},
        BadCase{"CancelledReceiptsLeavingNoCcfForTheOpenOne",
                [](const std::string &t) {
                    return edited(t, "day.cancelled_receipts = 0", "day.cancelled_receipts = 2");
                },
                Kind::OutOfRange, "receipt"},
        BadCase{"OpenReceiptsItemsNotInTheDaysGross",
                [](const std::string &t) { return with_line(t, "day.gross", "1"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"OpenReceiptsDiscountsNotInTheDays",
                [](const std::string &t) { return with_line(t, "day.discounts", "0"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"OpenReceiptsCancelledItemNotInTheDays",
                [](const std::string &t) { return with_line(t, "day.cancelled", "0"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"ItemQuantityPastItsField",
                [](const std::string &t) {
                    // A quantity wider than its field, on an item that is otherwise unchanged.
                    return edited(t, "item = 2000 4500 90 0 1 0", "item = 10000000000 1 90 0 1 0");
                },
                Kind::OutOfRange, "item"},
        BadCase{"MoreItemsThanAReceiptHolds",
                [](const std::string &t) {
                    // Copies the first item's block, from its "item = " line through its
                    // "item.unit" line.
                    const auto from = t.find("\nitem = ") + 1;
                    const auto to = t.find("\nitem.unit = ", from);
                    const std::string one = t.substr(from, t.find('\n', to + 1) + 1 - from);
                    std::string more;
                    // Replaces that first block with kMaxItems copies of it; with the receipt's
                    // second item still there, the receipt ends up with kMaxItems + 1 items.
                    for (std::size_t i = 0; i < kMaxItems; ++i)
                        more += one;
                    return edited(t, one, more);
                },
                Kind::OutOfRange, "item"},
        BadCase{"ByteOrderMark", [](const std::string &t) { return "\xef\xbb\xbf" + t; },
                Kind::ByteOrderMark, ""},
        BadCase{"CrLfLineEnds",
                [](const std::string &t) {
                    // Turns every newline into CR LF, the checksum line's included, and does not
                    // re-sign. The expected kind is still CrLf.
                    std::string out;
                    for (const char c : t)
                        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
                    return out;
                },
                Kind::CrLf, ""},
        BadCase{"NumberWithALeadingZero",
                [](const std::string &t) { return edited(t, "crz = 1\n", "crz = 01\n"); },
                Kind::Malformed, "crz"},
        BadCase{"NumberPast64Bits",
                [](const std::string &t) {
                    // Twenty digits cannot be held in 64 bits, so the number is Malformed rather
                    // than OutOfRange.
                    return edited(t, "\ngt = ", "\ngt = 99999999999999999999");
                },
                Kind::Malformed, "gt"},
        BadCase{"LinesOutOfOrder",
                [](const std::string &t) { return edited(t, "coo = ", "ccf = 0\ncoo = "); },
                Kind::Malformed, "coo"},
        BadCase{"UnknownEscape", [](const std::string &t) { return edited(t, "CAFE", "CA\\qFE"); },
                Kind::Malformed, "key = value"},
        BadCase{"ALineTooMany",
                [](const std::string &t) {
                    // signed_again erases from the last "checksum = ", here the appended one, so
                    // "extra = 1" stays in and is covered by a valid checksum. The refusal names
                    // "checksum" because another line stands where the checksum should.
                    return signed_again(t.substr(0, t.rfind("checksum")) +
                                        "extra = 1\nchecksum = 0\n");
                },
                Kind::Malformed, "checksum"},
        BadCase{"PaymentsShortOfThePaid",
                [](const std::string &t) { return edited(t, "payment = 10\n", "payment = 9\n"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"PaymentPastThePaid",
                [](const std::string &t) { return edited(t, "payment = 10\n", "payment = 11\n"); },
                Kind::OutOfRange, "payment.method"},
        BadCase{"PaymentByAMethodTheTablesHaveNot",
                [](const std::string &t) {
                    // A method name the state's tables do not hold.
                    return edited(t, "payment.method = Dinheiro", "payment.method = Pix");
                },
                Kind::OutOfRange, "payment.method"}));

// A receipt restored over one under way ends as the state's: its own COO, its
// lines from the printer's start.
TEST(SavedText, AReceiptRestoredOverAnotherEndsWithItsOwnRecord)
{
    // The printer has its own open receipt from sale("9") before the restore replaces it with the
    // state's open receipt.
    const std::string text = rich_text();
    Emulated r;
    r.steps({sale("9")});
    ASSERT_FALSE(r.printer.restore(text));
    r.steps({frame("10", {"0000", "100000", "a", "00000000000", ""})});
    const auto documents = r.printer.take_documents();
    ASSERT_EQ(documents.size(), 1u);
    // The closed document carries the restored counters, and its lines start at 0, from the
    // restored printer's start, not the receipt that was under way.
    EXPECT_EQ(documents[0].coo, r.printer.counters().coo);
    EXPECT_EQ(documents[0].ccf, r.printer.counters().ccf);
    EXPECT_EQ(documents[0].first_line, 0);
    // The two items of rich_text's open receipt; the replaced sale("9") adds none.
    EXPECT_EQ(documents[0].items.size(), 2u);
}

// The open receipt's payments are kept, for its record; a state from before
// they were has none, loads, and its receipt ends with none listed.
TEST(SavedText, TheOpenReceiptsPaymentsAreKeptAndAStateWithoutThemLoads)
{
    const std::string text = rich_text();
    // Removes the lines from "payment = 10" through the end of the payment.method line that
    // follows it, then re-signs, giving a state without stored payments.
    const auto from = text.find("payment = 10\n");
    ASSERT_NE(from, std::string::npos) << text;
    const std::string before = signed_again(std::string(text).erase(
        from, text.find('\n', text.find("payment.method", from)) + 1 - from));
    // The full text should list its one stored payment, and the trimmed text none.
    for (const auto &[state, listed] : {std::pair{text, 1u}, std::pair{before, 0u}}) {
        Emulated r;
        ASSERT_FALSE(r.printer.restore(state));
        // Emptied here so that only the receipt closed by the next step is counted below.
        r.printer.take_documents();
        r.steps({frame("10", {"0000", "100000", "a", "00000000000", ""})});
        const auto documents = r.printer.take_documents();
        ASSERT_EQ(documents.size(), 1u);
        // The closing frame 10 adds one payment of 100000 after any stored ones.
        ASSERT_EQ(documents[0].payments.size(), listed + 1);
        if (listed) {
            EXPECT_EQ(documents[0].payments[0].amount, 10);
        }
        EXPECT_EQ(documents[0].payments.back().amount, 100000);
    }
}

// Numbers then a text, on every key that has them: the writer leaves an empty
// text out, so a line that ends in a blank after its numbers is not its.
TEST(SavedText, EveryTextAfterNumbersIsRefusedEmpty)
{
    const std::string text = rich_text();
    for (const char *key : {"department", "day.tax", "day.method", "item"}) {
        // When the key is missing, find gives npos and npos + 1 wraps to 0, which the ASSERT_NE
        // catches.
        const auto at = text.find("\n" + std::string(key) + " = ") + 1;
        ASSERT_NE(at, 0u) << key;
        const auto end = text.find('\n', at);
        // blank is the last space on the line, so the erase leaves the numbers and a trailing
        // space, e.g. "department = 1 GERAL" becomes "department = 1 ".
        const auto blank = text.rfind(' ', end);
        std::string emptied = text;
        emptied.erase(blank + 1, end - blank - 1);
        Emulated r;
        const auto error = r.printer.restore(signed_again(emptied));
        ASSERT_TRUE(error) << key;
        EXPECT_EQ(error->kind, Kind::Malformed) << key;
        EXPECT_EQ(error->detail, key);
    }
}

// Written by the version before counters and amounts had their ends: a
// cheque paid with change (the cash kept is negative, which that version
// then refused), and the same on a clock in 2070.
const std::string kEarlierState = "fiscal-emulator state\n"
                                  "version = 1\n"
                                  "paper.left = 2963\n"
                                  "paper.feed_after = 3\n"
                                  "rate = 1800\n"
                                  "method = Dinheiro\n"
                                  "method = Cheque_Pre\n"
                                  "department = 1 GERAL\n"
                                  "glyph = 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                  "coo = 2\n"
                                  "ccf = 2\n"
                                  "crz = 0\n"
                                  "gt = 1050\n"
                                  "cash = -9550\n"
                                  "day.opened = 20261215\n"
                                  "day.gross = 1050\n"
                                  "day.cancelled = 0\n"
                                  "day.discounts = 30\n"
                                  "day.surcharges = 0\n"
                                  "day.tax = 450 FF\n"
                                  "day.tax = 570 T01\n"
                                  "day.method = 10000 Cheque_Pre\n"
                                  "day.supply = 0\n"
                                  "day.withdrawal = 0\n"
                                  "day.receipts = 1\n"
                                  "day.cancelled_receipts = 0\n"
                                  "pending.unit = KG\n"
                                  "last_closed = 1 1 450 -9550\n"
                                  "receipt = 0 0 0 0 0\n"
                                  "item = 2000 3000 30 0 1 0 T01\n"
                                  "item.code = 2\n"
                                  "item.description = P\\xc3O\n"
                                  "item.unit = UN\n";

TEST(SavedText, AnEarlierVersionsStateLoadsOrIsRefusedByName)
{
    Emulated r;
    // The pinned checksum keeps this literal as written, without re-signing.
    const std::string text = kEarlierState + "checksum = c7791e60\n";
    ASSERT_FALSE(r.printer.restore(text));
    // Saving again gives the same bytes, so the writer adds nothing to an earlier state.
    EXPECT_EQ(r.printer.saved(), text);
    // The drawer is short of the cheque's change, the open receipt is
    // cancelled as any other, and the next sale takes the unit set for it.
    const auto seen = r.steps({frame("14"), kFourFifty});
    // After frame 14 cancels the open receipt, CAIXA shows the stored cash -9550 with two
    // decimals.
    EXPECT_NE(seen[0].find("ST1=0 ST2=0\n"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("CAIXA=-95,50"), std::string::npos) << seen[0];
    // kFourFifty takes the KG unit stored as pending.unit.
    EXPECT_NE(seen[1].find("1 KG X 4,50"), std::string::npos) << seen[1];

    // replaced changes only the first occurrence of 20261215, which here is day.opened.
    const std::string in2070 = replaced(kEarlierState, "20261215", "20700101");
    // The same state on a 2070 date is refused on day.opened, with no other change.
    const auto error = r.printer.restore(in2070 + "checksum = 6d6a11b3\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::OutOfRange);
    EXPECT_EQ(error->detail, "day.opened");
}

TEST(SavedText, TextsKeepEveryByteOnItsLine)
{
    Emulated r;
    // The description holds a leading blank, an " = ", CR, LF and the byte 0xFF, and the field
    // before it holds a backslash.
    r.steps({frame("66", {"x"}), frame("63", {"FF", "1000", "0001500", "0", "0", "01", "0", "\\n",
                                              "C\x01=\\x", " a = b \r\n\xff"})});
    const std::string text = r.printer.saved();
    // The leading blank and the inner " = " are written as they are, while CR, LF and 0xFF become
    // \x escapes; the restore must read them back to the same text.
    EXPECT_NE(text.find("item.description =  a = b \\x0d\\x0a\\xff\n"), std::string::npos) << text;
    Emulated again;
    ASSERT_FALSE(again.printer.restore(text));
    EXPECT_EQ(again.printer.saved(), text);
}

} // namespace
