// The printer's lasting state as text: a printer restored from it goes on
// exactly as one that never stopped, and a text that is not whole, not ours
// or not sound is refused without touching the printer.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"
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

struct Emulated {
    std::time_t now = kNoon;
    Printer printer{3000, [this] { return now; }};

    // Each step's answer and paper, one string per step.
    std::vector<std::string> steps(const std::vector<std::string> &frames)
    {
        std::vector<std::string> seen;
        for (const auto &f : frames) {
            if (f == kNextDay) {
                now += 24 * 3600;
                continue;
            }
            const auto a = printer.execute(f);
            seen.push_back("ST1=" + std::to_string(a.st1) + " ST2=" + std::to_string(a.st2) + "\n" +
                           a.variables + "\n" + printer.take_paper());
        }
        return seen;
    }
};

std::vector<std::string> glyph()
{
    std::vector<std::string> f(18, "0");
    f[0] = "255";
    f[17] = "129";
    return f;
}

std::string sale(const std::string &code, const std::string &tax = "FF")
{
    return frame("09", {code, "CAFE COM LEITE", tax, "2", "450", "1000"});
}

struct ResumeCase {
    const char *name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

class Resume : public testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, FromTheSavedTextGivesTheSameAnswersAndPaper)
{
    const auto &c = GetParam();
    Emulated straight;
    straight.steps(c.before);
    Emulated stopped;
    stopped.steps(c.before);
    const std::string text = stopped.printer.saved();

    Emulated restarted;
    restarted.now = stopped.now;
    ASSERT_FALSE(restarted.printer.restore(text)) << text;
    EXPECT_EQ(restarted.printer.saved(), text);
    const auto expected = straight.steps(c.after);
    const auto seen = restarted.steps(c.after);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << "after step " << i << " of\n" << text;
}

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

// A printer with a bit of everything in its state.
std::string rich_text()
{
    Emulated r;
    r.steps({frame("07", {"1800"}), frame("71", {"Cartao"}), sale("1", "01"),
             frame("10", {"0000", "100000", "a", "00000000000", "x"}), frame("01", {" R"}),
             frame("62", {"51", "LT"}), sale("2", "01"), frame("31", {"1"}), sale("3"),
             frame("32", {"D", "0500"}), frame("33", {"Dinheiro", "10"})});
    return r.printer.saved();
}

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
        ASSERT_TRUE(r.printer.restore(good.substr(0, at))) << "cut at " << at;
    }
    EXPECT_EQ(r.printer.saved(), before);
    EXPECT_FALSE(r.printer.restore(good));
}

// text with its checksum line made anew, as a hand edit would.
std::string signed_again(std::string text)
{
    text.erase(text.rfind("checksum = "));
    char sum[32];
    std::snprintf(sum, sizeof sum, "checksum = %08x\n", wire::crc32(text));
    return text + sum;
}

std::string replaced(const std::string &text, const std::string &from, const std::string &to)
{
    std::string out = text;
    const auto at = out.find(from);
    return at == std::string::npos ? "<" + from + " not found>" : out.replace(at, from.size(), to);
}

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
std::string edited(const std::string &t, const std::string &from, const std::string &to)
{
    return signed_again(replaced(t, from, to));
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
                    return edited(t, "day.receipts = 0\n", "day.receipts = 99\n");
                },
                Kind::OutOfRange, "day.receipts"},
        BadCase{"TotalUnderARateNotProgrammed",
                [](const std::string &t) { return edited(t, "rate = 1800\n", ""); },
                Kind::OutOfRange, "day.tax"},
        BadCase{"PaidInCashMoreThanPaid",
                [](const std::string &t) { return edited(t, " 10 10 1\n", " 10 11 1\n"); },
                Kind::OutOfRange, "receipt"},
        BadCase{"NumberWithALeadingZero",
                [](const std::string &t) { return edited(t, "crz = 1\n", "crz = 01\n"); },
                Kind::Malformed, "crz"},
        BadCase{"NumberPast64Bits",
                [](const std::string &t) {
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
                    return signed_again(t.substr(0, t.rfind("checksum")) +
                                        "extra = 1\nchecksum = 0\n");
                },
                Kind::Malformed, "checksum"}));

TEST(SavedText, TextsKeepEveryByteOnItsLine)
{
    Emulated r;
    r.steps({frame("66", {"x"}), frame("63", {"FF", "1000", "0001500", "0", "0", "01", "0", "\\n",
                                              "C\x01=\\x", " a = b \r\n\xff"})});
    const std::string text = r.printer.saved();
    EXPECT_NE(text.find("item.description =  a = b \\x0d\\x0a\\xff\n"), std::string::npos) << text;
    Emulated again;
    ASSERT_FALSE(again.printer.restore(text));
    EXPECT_EQ(again.printer.saved(), text);
}

} // namespace
