// The printer model alone: frames in, answers and paper out.
#include "amounts.h"
#include "cp1252.h"
#include "emulator_process.h"
#include "frame.h"
#include "layout.h"
#include "named_rows.h"
#include "presets.h"
#include "printer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using named_rows::PrintTo;

using namespace emulator;
using emulator_test::frame;

// 15 December 2026, noon UTC.
constexpr std::time_t kNow = 1797336000;

// The frame the window sends for a code after its presets filled the fields.
std::string preset_frame(const std::string &code, const std::string &par1 = {},
                         const char *par2 = nullptr)
{
    // presets::Field numbers its parameters from 1 and Parameters indexes from 0. Each preset text
    // is converted from UTF-8 to code page 1252 before framing. par1 counts only when par2 is
    // given; the two then replace the first two parameters, as command 62's follow-ups need.
    frame::Parameters p;
    for (const presets::Field &f : presets::forCode(code))
        p[f.parameter - 1] = cp1252::fromUtf8(f.text);
    if (par2) {
        p[0] = par1;
        p[1] = cp1252::fromUtf8(par2);
    }
    return frame::general(code, p);
}

// The value of a "NAME=value" line of the variables.
std::string counter(const wire::Answer &a, const std::string &name)
{
    const auto at = a.variables.find(name + "=");
    if (at == std::string::npos)
        return "<none>";
    const auto start = at + name.size() + 1;
    return a.variables.substr(start, a.variables.find('\r', start) - start);
}

// The two status bytes of an answer, compared as a pair so that a failure prints both through
// operator<<.
struct Bits {
    int st1;
    int st2;
    bool operator==(const Bits &) const = default;
    friend std::ostream &operator<<(std::ostream &os, const Bits &b)
    {
        return os << "ST1=" << b.st1 << " ST2=" << b.st2;
    }
};

// A line of the roll with text at both ends.
std::string row(const std::string &left, const std::string &right)
{
    // Pads between the two texts so the line is exactly kRollWidth wide; callers keep left and
    // right together within that width.
    return left + std::string(kRollWidth - left.size() - right.size(), ' ') + right;
}

Bits bits(const wire::Answer &a)
{
    return {a.st1, a.st2};
}

class PrinterTest : public testing::Test {
protected:
    // The clock always returns kNow, so dates printed and read are the same on every run. The roll
    // length defaults to 3000, and ShortRoll passes less.
    explicit PrinterTest(int roll = 3000) : printer(roll, [] { return kNow; }) {}

    wire::Answer run(const std::string &code, const std::vector<std::string> &fields = {})
    {
        return printer.execute(frame(code, fields));
    }
    wire::Answer preset(const std::string &code) { return printer.execute(preset_frame(code)); }
    // Runs each step and expects it taken.
    void steps(const std::vector<std::string> &frames)
    {
        // Each step must answer with ST2 zero; the frame is printed on failure to show which step
        // was refused.
        for (const auto &f : frames)
            ASSERT_EQ(printer.execute(f).st2, 0) << f;
    }

    Printer printer;
};

// Functions, not constants: the preset tables are another file's statics,
// ready only once main() runs.
std::string sale09()
{
    return preset_frame("09");
}
std::string pay33()
{
    return preset_frame("33");
}
std::string close34()
{
    return preset_frame("34");
}

// A check from the panel's eight fields.
std::string check_of(const std::string &value, const std::string &year = "2026",
                     const std::string &comment = "")
{
    // The first field is the bank, as CHEQUE BANCO 237 on the panel's paper shows. Payee, place,
    // day 9 and month 3 are fixed, so only value, year and comment vary between cases.
    return frame("57", {"1", value, "Ana", "Rio", "9", "3", year, comment});
}

// A check of 1,01 laid out by the twenty-field form: value, words, second
// words line, payee, place, day, month and year columns, then the value,
// words, payee, date and comment rows.
std::string laid_out_check(const std::vector<int> &places)
{
    // Six values, thirteen places and the comment make the twenty fields. The places follow the
    // order listed above: eight columns, then five rows.
    std::vector<std::string> f = {"1,01", "Ana", "Rio", "9", "3", "2026"};
    for (const int p : places)
        f.push_back(std::to_string(p));
    f.emplace_back("Obs");
    return frame("57", f);
}

std::string glyph_of(int first_column)
{
    // Eighteen fields of "0", with only the first column's byte set, so the test print shows that
    // column alone.
    std::vector<std::string> f(18, "0");
    f[0] = std::to_string(first_column);
    return frame("64", f);
}

// Names M<first> to M<last> appended to the table.
std::string methods_appended(int first, int last)
{
    // The empty first field asks for the names to be appended; a number there puts them from that
    // place in the table instead.
    std::vector<std::string> f = {""};
    for (int i = first; i <= last; ++i)
        f.push_back("M" + std::to_string(i));
    return frame("73", f);
}

// before holds frames that run first and must be taken, so a case can refuse a frame only in a
// certain state. expected is the answer's whole status pair.
struct RefusalCase {
    const char *name;
    std::vector<std::string> before;
    std::string frame;
    Bits expected;
};

class Refusal : public PrinterTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, RaisesItsConditionsAndPrintsNothing)
{
    steps(GetParam().before);
    printer.take_paper();
    // take_paper empties what the before steps printed. The document counter COO and the paper
    // counter PAPEL, joined, must be the same after the refusal, so a refused frame uses neither a
    // number nor paper.
    const auto before = counter(printer.refusal(), "COO") + counter(printer.refusal(), "PAPEL");
    EXPECT_EQ(bits(printer.execute(GetParam().frame)), GetParam().expected);
    EXPECT_EQ(printer.take_paper(), "");
    EXPECT_EQ(counter(printer.refusal(), "COO") + counter(printer.refusal(), "PAPEL"), before);
}

// kBad marks a field the printer could not take; kNotRun alone marks a command refused for the
// state it came in.
constexpr int kNotRun = st2::kNotExecuted;
constexpr int kBad = st2::kBadParameter | st2::kNotExecuted;
constexpr int kOpen = st1::kReceiptOpen;
const std::string kEsc = "\x1b";

// Frame errors raise their own ST1 bit with only kNotExecuted. Field errors raise kBadParameter
// and leave ST1 at zero or at the open receipt. For example, TooFewFields gives 09 five of the six
// fields the other 09 cases carry.
INSTANTIATE_TEST_SUITE_P(
    Frames, Refusal,
    testing::Values(
        RefusalCase{"Empty", {}, "", {st1::kNotEsc, kNotRun}},
        RefusalCase{"FirstByteNotEsc", {}, "x|39|1|" + kEsc, {st1::kNotEsc, kNotRun}},
        RefusalCase{"CodeNotANumber", {}, kEsc + "|ab|" + kEsc, {st1::kBadNumber, kNotRun}},
        RefusalCase{"CodeEmpty", {}, kEsc + "||" + kEsc, {st1::kBadNumber, kNotRun}},
        RefusalCase{"NoBarAfterEsc", {}, kEsc + "39|1|" + kEsc, {st1::kBadNumber, kNotRun}},
        RefusalCase{"UnknownCode", {}, kEsc + "|99|" + kEsc, {st1::kUnknownCommand, kNotRun}},
        RefusalCase{"UnknownLongCode", {}, kEsc + "|100|" + kEsc, {st1::kUnknownCommand, kNotRun}},
        RefusalCase{"NoClosingEsc", {}, kEsc + "|39|1|", {0, kBad}},
        RefusalCase{"LastFieldWithoutBar", {}, kEsc + "|39|1" + kEsc, {0, kBad}},
        RefusalCase{"EndsWithoutEsc", {}, kEsc + "|39|0|x", {0, kBad}},
        RefusalCase{"TooManyFields", {}, frame("39", {"0", "1"}), {0, kBad}},
        RefusalCase{"TooFewFields", {}, frame("09", {"C", "D", "FF", "1", "10"}), {0, kBad}},
        RefusalCase{"EmptyField", {}, frame("09", {"C", "", "FF", "1", "10", "0"}), {0, kBad}},
        RefusalCase{
            "LettersInQuantity", {}, frame("09", {"C", "D", "FF", "1x", "10", "0"}), {0, kBad}},
        RefusalCase{"ZeroPrice", {}, frame("09", {"C", "D", "FF", "1", "0", "0"}), {0, kBad}},
        RefusalCase{"ItemPastTheLargestAmount",
                    {frame("62", {"50", "9999999999"})},
                    frame("09", {"C", "D", "FF", "1", "999999999", "0"}),
                    {0, kBad}},
        RefusalCase{"NumberPast64Bits",
                    {},
                    frame("63", {"FF", "1000", "0001500", "0000000000", "0000000000", "01",
                                 "99999999999999999999", "KG", "C", "D"}),
                    {0, kBad}},
        RefusalCase{"UnknownTaxCode", {}, frame("09", {"C", "D", "XY", "1", "10", "0"}), {0, kBad}},
        RefusalCase{"DateThatIsNot", {}, frame("08", {"310299", "301200"}), {0, kBad}},
        RefusalCase{"DatesReversed", {}, frame("08", {"301200", "010199"}), {0, kBad}},
        RefusalCase{"TextSize31", {}, frame("40", {"31", "x"}), {0, kBad}},
        RefusalCase{"EmptyCheckPanel", {}, frame::check({}), {0, kBad}},
        RefusalCase{"CheckMonth13",
                    {},
                    frame("57", {"1", "100", "A", "B", "1", "13", "2020", ""}),
                    {0, kBad}},
        RefusalCase{"UnknownSubCode62", {}, frame("62", {"53", "x"}), {0, kBad}},
        RefusalCase{"CheckCentsOfOneDigit", {}, check_of("99,9"), {0, kBad}},
        RefusalCase{"CheckOfNothing", {}, check_of("0"), {0, kBad}},
        RefusalCase{"CheckYearOfThreeDigits", {}, check_of("100", "202"), {0, kBad}},
        RefusalCase{"CheckCommentOfFiveLines",
                    {},
                    check_of("100", "2026", "1\r\n2\r\n3\r\n4\r\n5"),
                    {0, kBad}},
        RefusalCase{"CheckOfNineFields",
                    {},
                    frame("57", {"1", "100", "A", "B", "1", "1", "2020", "", ""}),
                    {0, kBad}},
        RefusalCase{"CheckRowPastTwenty",
                    {},
                    laid_out_check({61, 70, 11, 5, 7, 40, 44, 60, 21, 2, 4, 5, 6}),
                    {0, kBad}},
        RefusalCase{"TaxCodeOfOneDigit",
                    {preset_frame("07")},
                    frame("09", {"C", "D", "1", "1", "10", "0"}),
                    {0, kBad}},
        RefusalCase{"MethodsFromTheFirst", {}, frame("73", {"01", "Vale"}), {0, kBad}},
        RefusalCase{"MethodsPastTheEnd", {}, frame("73", {"03", "Vale"}), {0, kBad}},
        RefusalCase{"GlyphColumnPast255", {}, glyph_of(256), {0, kBad}},
        RefusalCase{"FeedOfNoLines", {}, frame("60", {"0"}), {0, kBad}},
        RefusalCase{"FeedAfterPastTwenty", {}, frame("61", {"21"}), {0, kBad}},
        RefusalCase{"DrawerForNoTime", {}, frame("22", {"0"}), {0, kBad}},
        RefusalCase{"TextSize13", {}, frame("40", {"13", "x"}), {0, kBad}},
        RefusalCase{"TextPastFortyLines",
                    {},
                    frame("66", {std::string(40 * kRollWidth + 1, 'x')}),
                    {0, kBad}},
        RefusalCase{"CashOfAnotherKind", {}, frame("25", {"XX", "100"}), {0, kBad}},
        RefusalCase{"CashOfNothing", {}, frame("25", {"SU", "0"}), {0, kBad}},
        RefusalCase{"ItemWorthLessThanACent",
                    {},
                    frame("63", {"FF", "0000001", "0000001", "0000000000", "0000000001", "01", "0",
                                 "UN", "C", "D"}),
                    {0, kBad}},
        RefusalCase{"DiscountOfTheWholeItem",
                    {},
                    frame("63", {"FF", "0001000", "0000100", "0000000010", "0000000000", "01", "0",
                                 "UN", "C", "D"}),
                    {0, kBad}},
        RefusalCase{"FooterOfNineLines",
                    {sale09(), pay33()},
                    frame("34", {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9"}),
                    {kOpen, kBad}},
        RefusalCase{"FooterLineWiderThanTheRoll",
                    {sale09(), pay33()},
                    frame("34", {std::string(kRollWidth + 1, 'x')}),
                    {kOpen, kBad}},
        RefusalCase{"BuyerIdOfTwelveDigits",
                    {sale09()},
                    frame("10", {"0000", "100", "D", "123456789012", ""}),
                    {kOpen, kBad}},
        RefusalCase{"ReductionWithoutR", {}, frame("01", {"X"}), {0, kBad}},
        RefusalCase{
            "DateOn29FebruaryOfACommonYear", {}, frame("08", {"290225", "010325"}), {0, kBad}}),
    named_rows::ByName());

// Commands out of order are refused with kNotExecuted alone, and ST1 still shows a receipt left
// open by the before steps. PayWhenPaidExactly shows that a receipt paid to its total takes no
// further payment.
INSTANTIATE_TEST_SUITE_P(
    Receipt, Refusal,
    testing::Values(
        RefusalCase{"PayWithNoReceipt", {}, pay33(), {0, kNotRun}},
        RefusalCase{"DiscountWithNoReceipt", {}, preset_frame("32"), {0, kNotRun}},
        RefusalCase{"CloseBeforePaying", {sale09()}, close34(), {kOpen, kNotRun}},
        RefusalCase{"SellAfterPaying", {sale09(), pay33()}, sale09(), {kOpen, kNotRun}},
        RefusalCase{
            "SellAfterADiscount", {sale09(), preset_frame("32")}, sale09(), {kOpen, kNotRun}},
        RefusalCase{"PayWhenPaid", {sale09(), pay33()}, pay33(), {kOpen, kNotRun}},
        RefusalCase{"PayWhenPaidExactly",
                    {sale09(), frame("33", {"Dinheiro", "10"})},
                    frame("33", {"Dinheiro", "10"}),
                    {kOpen, kNotRun}},
        RefusalCase{"DiscountWithEveryItemCancelled",
                    {sale09(), frame("31", {"1"})},
                    preset_frame("32"),
                    {kOpen, kNotRun}},
        RefusalCase{"CloseWithADiscountAfterOne",
                    {sale09(), preset_frame("32")},
                    frame("10", {"0100", "100", "D", "12345678901", ""}),
                    {kOpen, kNotRun}},
        RefusalCase{"CloseShortOfItsSurcharge",
                    {sale09()},
                    frame("10", {"1000", "10", "A", "12345678901", ""}),
                    {kOpen, kNotRun}},
        RefusalCase{
            "SecondDiscount", {sale09(), preset_frame("32")}, preset_frame("32"), {kOpen, kNotRun}},
        RefusalCase{
            "CloseShortOfTheTotal", {preset_frame("56")}, preset_frame("10"), {kOpen, kNotRun}},
        RefusalCase{
            "UnknownPaymentMethod", {sale09()}, frame("33", {"Vale", "100"}), {kOpen, kNotRun}},
        RefusalCase{"ProgramRateWhileOpen", {sale09()}, preset_frame("07"), {kOpen, kNotRun}},
        RefusalCase{"ReductionWhileOpen", {sale09()}, preset_frame("01"), {kOpen, kNotRun}},
        RefusalCase{"ReadingWhileOpen", {sale09()}, preset_frame("08"), {kOpen, kNotRun}},
        RefusalCase{"TextWhileOpen", {sale09()}, preset_frame("66"), {kOpen, kNotRun}},
        RefusalCase{"SizedTextWhileOpen", {sale09()}, frame("40", {"11", "x"}), {kOpen, kNotRun}},
        RefusalCase{"WithdrawMoreThanTheDrawer", {}, frame("25", {"SA", "1"}), {0, kNotRun}},
        RefusalCase{"SameMethodTwice", {preset_frame("71")}, preset_frame("71"), {0, kNotRun}},
        RefusalCase{
            "TwentyOneMethods", {methods_appended(1, 10)}, methods_appended(11, 20), {0, kNotRun}},
        RefusalCase{"MethodWhileOpen", {sale09()}, frame("71", {"Vale"}), {kOpen, kNotRun}},
        RefusalCase{
            "DepartmentWhileOpen", {sale09()}, frame("65", {"02", "Bebidas"}), {kOpen, kNotRun}},
        RefusalCase{"RateNotProgrammed",
                    {},
                    frame("09", {"C", "D", "01", "1", "10", "0"}),
                    {0, st2::kRateNotProgrammed | kNotRun}}),
    named_rows::ByName());

// A refused cancel adds kCancelRefused to kNotExecuted.
constexpr int kNoCancel = st2::kCancelRefused | st2::kNotExecuted;

// A cancelled receipt cannot be cancelled again. Once another document is printed, the receipt
// before it can no longer be cancelled either.
INSTANTIATE_TEST_SUITE_P(
    Cancelling, Refusal,
    testing::Values(
        RefusalCase{"ItemWithNoReceipt", {}, preset_frame("31"), {0, kNoCancel}},
        RefusalCase{"ItemNotSold", {sale09()}, frame("31", {"2"}), {kOpen, kNoCancel}},
        RefusalCase{
            "ItemTwice", {sale09(), preset_frame("31")}, preset_frame("31"), {kOpen, kNoCancel}},
        RefusalCase{"ItemAfterPaying", {sale09(), pay33()}, preset_frame("31"), {kOpen, kNoCancel}},
        RefusalCase{"ReceiptWithNone", {}, frame("14"), {0, kNoCancel}},
        RefusalCase{"ReceiptTwice",
                    {sale09(), pay33(), close34(), frame("14")},
                    frame("14"),
                    {0, kNoCancel}},
        RefusalCase{"ReceiptAfterAnotherDocument",
                    {sale09(), pay33(), close34(), preset_frame("66")},
                    frame("14"),
                    {0, kNoCancel}}),
    named_rows::ByName());

// The command log names each frame by what the printer made of it.
TEST_F(PrinterTest, LastCommandNamesWhatCameIn)
{
    // Refused frames are named too, by how far parsing got; a one-digit code is named with two
    // digits, so 9 becomes 09.
    const std::pair<std::string, const char *> rows[] = {
        {"", "sem ESC"},
        {kEsc + "|ab|" + kEsc, "numero invalido"},
        {kEsc + "|99|" + kEsc, "99 inexistente"},
        {frame("39", {"0"}), "39 leitura X"},
        {frame("9", {"C"}), "09 venda de item"},
    };
    for (const auto &[f, name] : rows) {
        printer.execute(f);
        EXPECT_EQ(printer.last_command(), name) << f;
    }
}

// What the window's presets send must be taken as the printer's own commands.
struct PresetCase {
    // name is a std::string because the cases are built at run time from the preset tables.
    std::string name;
    std::string frame;
    std::vector<std::string> before;
};

class Preset : public PrinterTest, public testing::WithParamInterface<PresetCase> {};

TEST_P(Preset, IsTakenAndRun)
{
    steps(GetParam().before);
    const auto answer = printer.execute(GetParam().frame);
    // ST2 must be zero. ST1 may carry only the open receipt bit, which the before steps or the
    // command itself set.
    EXPECT_EQ(answer.st2, 0) << answer.variables;
    EXPECT_EQ(answer.st1 & ~st1::kReceiptOpen, 0);
}

// Commands in this map need a receipt before they are taken, and 34 needs a paid one.
std::vector<PresetCase> preset_cases()
{
    // Commands that belong inside a receipt get one first.
    const std::map<std::string, std::vector<std::string>> before = {{"32", {sale09()}},
                                                                    {"33", {sale09()}},
                                                                    {"10", {sale09()}},
                                                                    {"31", {sale09()}},
                                                                    {"34", {sale09(), pay33()}}};
    std::vector<PresetCase> cases;
    // One case per preset row, named after its code, with the receipt the map gives it or none.
    for (const presets::Row &row : presets::kCommandRows) {
        const auto found = before.find(row.code);
        cases.push_back({std::string("Code") + row.code, preset_frame(row.code),
                         found == before.end() ? std::vector<std::string>{} : found->second});
    }
    // Each follow-up of the follow-up code is sent with its own first two parameters in place of
    // the preset's.
    for (const presets::FollowUp &f : presets::kFollowUps)
        cases.push_back({std::string("Code62Sub") + f.par1,
                         preset_frame(std::string(presets::kFollowUpCode), f.par1, f.par2),
                         {}});
    cases.push_back({"CheckPanel",
                     frame::check({"341", "1500", "Ana", "Recife", "05", "Maio", "2003", ""}),
                     {}});
    // Text already in code page 1252 bytes and a two-digit year; the check must be taken while a
    // receipt is open, too.
    cases.push_back({"CheckPanelWhileAReceiptIsOpen",
                     frame::check({"237", "99,90", "Jo\xE3o", "S\xE3o Paulo", "1", "Mar\xE7o", "26",
                                   "Pr\xE9-datado"}),
                     {sale09()}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Window, Preset, testing::ValuesIn(preset_cases()), named_rows::ByName());

TEST_F(PrinterTest, SaleWithThePresetsPrintsTheReceiptAndCountsIt)
{
    // Preset 09 sells one unit at 0,10 and opens the first receipt, so CCF is 000001 and ST1 shows
    // the receipt open.
    auto a = preset("09");
    EXPECT_EQ(bits(a), (Bits{kOpen, 0}));
    EXPECT_EQ(counter(a, "ITENS"), "1");
    EXPECT_EQ(counter(a, "SUBTOTAL"), "0,10");
    EXPECT_EQ(counter(a, "CCF"), "000001");
    std::string paper = printer.take_paper();
    EXPECT_NE(paper.find("CUPOM FISCAL"), std::string::npos);
    EXPECT_NE(paper.find("001 COD3888006-18 Produto Numero 1 Tervalic"), std::string::npos);
    EXPECT_NE(paper.find("1 UN X 0,10"), std::string::npos);

    EXPECT_EQ(bits(preset("32")), (Bits{kOpen, 0}));
    a = preset("33");
    EXPECT_EQ(bits(a), (Bits{kOpen, 0}));
    EXPECT_EQ(counter(a, "PAGO"), "1,00");
    // Paying 1,00 against 0,10 gives 0,90 change. The grand total and the drawer both gain only
    // the 0,10 sold.
    a = preset("34");
    EXPECT_EQ(bits(a), (Bits{0, 0}));
    EXPECT_EQ(counter(a, "GT"), "0,10");
    EXPECT_EQ(counter(a, "CAIXA"), "0,10");
    paper = printer.take_paper();
    for (const std::string &line :
         {row("TOTAL R$", "0,10"), row("Dinheiro", "1,00"), row("TROCO R$", "0,90"),
          std::string("Agredecemos a Preferencia")})
        EXPECT_NE(paper.find(line), std::string::npos) << line;

    // The next receipt counts on to 000002.
    EXPECT_EQ(counter(preset("09"), "CCF"), "000002");
}

TEST_F(PrinterTest, ItemTotalsTruncateToTheCent)
{
    // 1,500 at 1,125 is 1,6875; a 10% discount on 1,68 is 0,168.
    run("56", {"C", "Gasolina", "FF", "1500", "1125", "1000"});
    // The first item nets 1,68 − 0,16 = 1,52. The second, 3 at 0,33, adds 0,99, so the subtotal is
    // 2,51.
    const auto a = run("09", {"C", "D", "II", "3", "33", "0"});
    EXPECT_EQ(counter(a, "SUBTOTAL"), "2,51");
    const std::string paper = printer.take_paper();
    EXPECT_NE(paper.find("1,500 UN X 1,125"), std::string::npos);
    EXPECT_NE(paper.find("-0,16"), std::string::npos);
}

TEST_F(PrinterTest, TaxRatesAreProgrammedInOrderUpToSixteen)
{
    const auto first = preset("07");
    EXPECT_EQ(bits(first), (Bits{0, 0}));
    EXPECT_NE(first.variables.find("T01 18,00%"), std::string::npos);
    // Tax code 01 names the rate just programmed; 02 has none yet.
    EXPECT_EQ(bits(run("09", {"C", "D", "01", "1", "10", "0"})), (Bits{kOpen, 0}));
    EXPECT_NE(printer.take_paper().find("T01 0,10"), std::string::npos);
    EXPECT_EQ(run("09", {"C", "D", "02", "1", "10", "0"}).st2,
              st2::kRateNotProgrammed | st2::kNotExecuted);
    // Cancels the open receipt, since programming a rate is refused while one is open. The loop
    // then fills rates 2 to 16 with 2,00% to 16,00%, and a seventeenth is refused as kRatesFull.
    run("14");
    for (int i = 2; i <= 16; ++i)
        ASSERT_EQ(run("07", {std::to_string(i * 100)}).st2, 0);
    EXPECT_EQ(bits(run("07", {"1700"})), (Bits{0, st2::kRatesFull | kNotRun}));
}

TEST_F(PrinterTest, CancellingAnItemOrTheReceipt)
{
    preset("09");
    // The subtotal is 0,10 + 2 × 0,50 = 1,10; cancelling item 1 leaves 1,00 and one item.
    run("09", {"C2", "D2", "FF", "2", "50", "0"});
    auto a = run("31", {"00001"});
    EXPECT_EQ(bits(a), (Bits{kOpen, 0}));
    EXPECT_EQ(counter(a, "SUBTOTAL"), "1,00");
    EXPECT_EQ(counter(a, "ITENS"), "1");
    EXPECT_NE(printer.take_paper().find("CANCELAMENTO ITEM 001"), std::string::npos);
    EXPECT_EQ(bits(run("14")), (Bits{0, 0}));

    preset("09");
    preset("33");
    preset("34");
    printer.take_paper();
    // A closed receipt is cancelled while it is the last document. With the open one cancelled
    // before, the X reading counts two cancelled receipts, no net sales and the cash taken back
    // out of the drawer.
    EXPECT_EQ(bits(run("14")), (Bits{0, 0}));
    EXPECT_NE(printer.take_paper().find("CANCELAMENTO DE CUPOM FISCAL"), std::string::npos);
    const auto x = run("39", {"0"});
    EXPECT_NE(x.variables.find(row("CUPONS CANCELADOS", "2")), std::string::npos);
    EXPECT_NE(x.variables.find(row("VENDA LIQUIDA", "0,00")), std::string::npos);
    EXPECT_EQ(counter(x, "CAIXA"), "0,00");
}

// What a cancelled item or receipt gives back: its net amount, discount
// included, and nothing to its tax total twice.
TEST_F(PrinterTest, CancelsGiveBackTheNetAmountOnce)
{
    run("09", {"C1", "D1", "FF", "1", "100", "1000"}); // 1,00 less 10%
    run("09", {"C2", "D2", "FF", "1", "50", "0"});
    // Item 1 nets 0,90 and item 2 nets 0,50. Cancelling item 1 leaves 0,50, and cancelling the
    // receipt then gives back only that 0,50, so FF returns to 0,00 and cancellations total 0,90 +
    // 0,50 = 1,40.
    EXPECT_EQ(counter(run("31", {"1"}), "SUBTOTAL"), "0,50");
    ASSERT_EQ(run("14").st2, 0);
    const auto x = run("39", {"0"});
    EXPECT_NE(x.variables.find(row("FF", "0,00")), std::string::npos) << x.variables;
    EXPECT_NE(x.variables.find(row("CANCELAMENTOS", "1,40")), std::string::npos) << x.variables;
}

// The receipt's totals through a discount or surcharge on its subtotal, an
// exact payment and the closing; the grand total counts every surcharge.
TEST_F(PrinterTest, AdjustedReceiptsCloseOnTheirTotal)
{
    EXPECT_EQ(counter(run("09", {"C", "D", "FF", "1", "100000", "0001"}), "SUBTOTAL"), "999,90")
        << "0,01% of R$ 1000,00 is a cent";
    // 1000,00 less 0,01% is 999,90; 10% off that is 99,99, leaving 899,91, which the payment
    // matches exactly.
    ASSERT_EQ(run("32", {"D", "1000"}).st2, 0);
    ASSERT_EQ(run("33", {"Dinheiro", "89991"}).st2, 0);
    printer.take_paper();
    EXPECT_EQ(bits(run("34", {""})), (Bits{0, 0})) << "paid exactly the discounted total";
    EXPECT_EQ(printer.take_paper().find("TROCO"), std::string::npos) << "no change to give";

    // The grand total keeps the 1000,00 sold before discounts.
    EXPECT_EQ(counter(printer.refusal(), "GT"), "1000,00") << "discounts leave the grand total";
    // 1,000 at 1,000 is 1,00, with a 0,05 surcharge. 10% on the subtotal 1,05 is 0,105, kept as
    // 0,10, so the grand total rises by 1,15.
    run("63", {"FF", "0001000", "0001000", "0000000000", "0000000005", "01", "0", "UN", "C", "D"});
    run("32", {"A", "1000"});
    run("33", {"Dinheiro", "200"});
    ASSERT_EQ(run("34", {""}).st2, 0);
    // 1,00 sold, 0,05 on the item and 10% of 1,05 on the subtotal.
    EXPECT_EQ(counter(printer.refusal(), "GT"), "1001,15");
}

// An X reading is no reduction: no CRZ line, and each payment method once.
TEST_F(PrinterTest, ReadingXNamesEachMethodOnce)
{
    preset("09");
    preset("33");
    preset("34");
    const auto x = run("39", {"0"});
    EXPECT_EQ(x.variables.find(row("CRZ", "0000")), std::string::npos) << x.variables;
    const auto first = x.variables.find(row("Dinheiro", "1,00"));
    ASSERT_NE(first, std::string::npos) << x.variables;
    // The second search starts past the first match, so any repeat of the line fails.
    EXPECT_EQ(x.variables.find(row("Dinheiro", "1,00"), first + 1), std::string::npos)
        << x.variables;
}

TEST_F(PrinterTest, ReductionReportsTheDayAndTheFiscalMemoryKeepsIt)
{
    preset("09");
    preset("33");
    preset("34");
    const auto z = preset("01");
    EXPECT_EQ(bits(z), (Bits{0, 0}));
    // The first reduction numbers itself 0001.
    EXPECT_EQ(counter(z, "CRZ"), "0001");
    EXPECT_NE(z.variables.find("\r\n\r\nREDUCAO Z\r\n"), std::string::npos);
    EXPECT_NE(z.variables.find(row("VENDA BRUTA DIARIA", "0,10")), std::string::npos);
    EXPECT_NE(printer.take_paper().find("REDUCAO Z"), std::string::npos);

    // After the reduction the day's gross is back to 0,00; 39 with 0 answers with the reading
    // without printing it.
    const auto x = run("39", {"0"});
    EXPECT_NE(x.variables.find(row("VENDA BRUTA DIARIA", "0,00")), std::string::npos);
    EXPECT_EQ(printer.take_paper(), "") << "an X reading for the answer alone prints nothing";

    std::tm tm{};
    localtime_r(&kNow, &tm);
    char today[8];
    // %d%m%y makes six digits, which fit today with the terminator. The same day as start and end
    // finds the reduction just made, while the presets' period holds none.
    std::strftime(today, sizeof today, "%d%m%y", &tm);
    const auto reading = run("08", {today, today});
    EXPECT_NE(reading.variables.find("CRZ 0001"), std::string::npos);
    EXPECT_NE(reading.variables.find("0,10"), std::string::npos);
    EXPECT_NE(preset("08").variables.find("NENHUMA REDUCAO NO PERIODO"), std::string::npos);
}

TEST_F(PrinterTest, LongReadingIsCutToWhatAPrinterSends)
{
    // Seventy reductions make the memory reading longer than kVariablesMax. It is cut to exactly
    // that size and still begins with the COO counter.
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(preset("01").st2, 0);
    const auto reading = run("08", {"010170", "311269"});
    EXPECT_EQ(reading.variables.size(), kVariablesMax);
    EXPECT_EQ(reading.variables.rfind("COO=", 0), 0u);
}

TEST_F(PrinterTest, CheckIsLaidOutAndWrittenInWords)
{
    // A check prints on the check, not on the roll, so PAPEL is compared before and after.
    const auto before = counter(printer.refusal(), "PAPEL");
    preset("57");
    const std::string paper = printer.take_paper();
    EXPECT_NE(paper.find("\n" + std::string(50, ' ') + "#9999,99#\n"), std::string::npos) << paper;
    EXPECT_NE(paper.find("(nove mil novecentos e noventa e nove reais e noventa e nove centavos)"),
              std::string::npos);
    EXPECT_NE(paper.find("     Marvinho"), std::string::npos);
    EXPECT_NE(paper.find("Teste de impress\xE3o de cheques"), std::string::npos);
    EXPECT_EQ(counter(printer.refusal(), "PAPEL"), before) << "a check takes no roll paper";

    // The month given as a plain lowercase name comes out in its accented spelling, and the
    // two-digit year 26 comes out as 2026.
    run("57", {"237", "99,90", "Jo\xE3o", "Natal", "1", "marco", "26", ""});
    const std::string panel = printer.take_paper();
    EXPECT_NE(panel.find("CHEQUE BANCO 237"), std::string::npos);
    EXPECT_NE(panel.find("(noventa e nove reais e noventa centavos)"), std::string::npos);
    EXPECT_NE(panel.find("Mar\xE7o"), std::string::npos);
    EXPECT_NE(panel.find("2026"), std::string::npos);
}

// Every part where the twenty-field form puts it; the words go on to the
// second line when they do not fit the first, and stars fill both lines.
TEST_F(PrinterTest, CheckLayoutPutsEachPartInItsPlace)
{
    const std::string rule(80, '-');
    const std::string top = "---- CHEQUE " + std::string(68, '-');
    // Lines are 80 wide. With the value at column 61, 60 blanks come first. With the words at
    // column 70, 69 blanks and "(um real e" fill 79, so the rest goes to the second line at column
    // 11 and stars fill it to 80 (10 + 11 + 59). Payee sits at 5, place at 7 ending at 9, day at
    // 40, month at 44 ending at 48, and year at 60.
    ASSERT_EQ(bits(printer.execute(laid_out_check({61, 70, 11, 5, 7, 40, 44, 60, 1, 2, 4, 5, 6}))),
              (Bits{0, 0}));
    EXPECT_EQ(printer.take_paper(),
              top + "\n" + std::string(60, ' ') + "#1,01#\n" + std::string(69, ' ') +
                  "(um real e\n" + std::string(10, ' ') + "um centavo)" + std::string(59, '*') +
                  "\n    Ana\n      Rio" + std::string(30, ' ') + "9   Mar\xE7o" +
                  std::string(11, ' ') + "2026\nObs\n" + rule + "\n");

    // With the words at column 41, 40 blanks and 22 characters leave 18 stars, and the unused
    // second line is all stars. Payee and date share row 4, so Ana at 1 and Rio at 5 share a line;
    // the day sits at 20, the month at 30 ending at 34, and the year at 77.
    ASSERT_EQ(bits(printer.execute(laid_out_check({1, 41, 1, 1, 5, 20, 30, 77, 1, 2, 4, 4, 5}))),
              (Bits{0, 0}));
    EXPECT_EQ(printer.take_paper(), top + "\n#1,01#\n" + std::string(40, ' ') +
                                        "(um real e um centavo)" + std::string(18, '*') + "\n" +
                                        std::string(80, '*') + "\nAna Rio" + std::string(12, ' ') +
                                        "9" + std::string(9, ' ') + "Mar\xE7o" +
                                        std::string(42, ' ') + "2026\nObs\n" + rule + "\n");
}

// The test print of a programmed character: eight dot rows, the high bit on top.
TEST_F(PrinterTest, GlyphTestPrintHasTheHighBitOnTop)
{
    // 130 is 128 + 2, so bits 7 and 1 are set. With the high bit on the top row, dots land on the
    // first and seventh of eight rows, and the other rows print empty.
    ASSERT_EQ(bits(printer.execute(glyph_of(130))), (Bits{0, 0}));
    EXPECT_EQ(printer.take_paper(), "#\n\n\n\n\n\n#\n\n");
}

TEST_F(PrinterTest, Command62ShapesTheNextSaleOnly)
{
    // Sub-codes 51, 52 and 50 set the next sale's unit, description and quantity, so 0,500 KG at
    // 0,10 is 0,05. The 09 after it is back to the preset's description and 1 UN.
    run("62", {"51", "KG"});
    run("62", {"52", "Queijo Minas Frescal"});
    run("62", {"50", "0000000500"});
    EXPECT_EQ(counter(preset("09"), "SUBTOTAL"), "0,05");
    std::string paper = printer.take_paper();
    EXPECT_NE(paper.find("COD3888006-18 Queijo Minas Frescal"), std::string::npos);
    EXPECT_NE(paper.find("0,500 KG X 0,10"), std::string::npos);
    preset("09");
    EXPECT_NE(printer.take_paper().find("Produto Numero 1 Tervalic\n    1 UN"), std::string::npos);
}

TEST_F(PrinterTest, PaymentMethodsAreProgrammedAndRead)
{
    EXPECT_NE(preset("71").variables.find("02 Cheque_Pre"), std::string::npos);
    const auto all = preset("73");
    // Adding a name already in the table is refused, while replacing method 03 by Vale is taken.
    EXPECT_NE(all.variables.find("03 Cheque\r\n04 Cartao\r\n05 Fiado"), std::string::npos);
    EXPECT_EQ(run("73", {"", "Cheque"}).st2, kNotRun) << "names are unique";
    EXPECT_NE(run("73", {"03", "Vale"}).variables.find("03 Vale"), std::string::npos);
    preset("09");
    // The method name matches whatever its case.
    EXPECT_EQ(run("33", {"CHEQUE_PRE", "10"}).st2, 0);
    const auto read = run("72", {"02"});
    EXPECT_NE(read.variables.find("02 Cheque_Pre"), std::string::npos);
    EXPECT_NE(read.variables.find("0,10"), std::string::npos);
    // There is no method 09 to read.
    EXPECT_EQ(run("72", {"09"}).st2, kNotRun);
}

// The day's totals keep what was paid by each method whatever the table
// becomes later: a reprogrammed or shortened table changes no reading.
TEST_F(PrinterTest, DayTotalsOutliveAPaymentMethodTableThatShrinks)
{
    for (const char *name : {"Cheque", "Cartao", "Ticket", "Pix"})
        ASSERT_EQ(run("71", {name}).st2, 0) << name;
    preset("09");
    // Paying with pix in lowercase still finds Pix in the table.
    ASSERT_EQ(run("33", {"pix", "10"}).st2, 0);
    ASSERT_EQ(preset("34").st2, 0);
    // Reprogramming from 02 leaves X as the table's second method, yet the day's Pix total stays
    // on the X reading, both printed and answered.
    ASSERT_EQ(run("73", {"02", "X"}).st2, 0);
    auto x = run("39", {"1"});
    EXPECT_EQ(x.st2, 0);
    EXPECT_NE(x.variables.find(row("Pix", "0,10")), std::string::npos) << x.variables;
    EXPECT_NE(printer.take_paper().find(row("Pix", "0,10")), std::string::npos);
    // The table's second method is now X, which took nothing.
    x = run("72", {"02"});
    EXPECT_NE(x.variables.find(row("02 X", "0,00")), std::string::npos) << x.variables;

    preset("09");
    ASSERT_EQ(run("33", {"X", "10"}).st2, 0);
    preset("34");
    x = run("39", {"0"});
    // The day now shows both X and Pix, each at 0,10.
    EXPECT_NE(x.variables.find(row("X", "0,10")), std::string::npos) << x.variables;
    EXPECT_NE(x.variables.find(row("Pix", "0,10")), std::string::npos) << x.variables;
}

// 930 items of about the largest amount: the subtotal fits, but 99.99% of it does
// not. What cannot be counted is refused as a value the printer cannot take,
// and the grand total stays where it was.
TEST_F(PrinterTest, AmountsThatPassWhatThePrinterCountsAreRefused)
{
    // Each item is 1000 × 9999999,99 = 9999999990,00, and 930 of them give 9299999990700,00.
    for (int i = 0; i < 930; ++i)
        ASSERT_EQ(run("09", {"C", "D", "FF", "1000", "999999999", "0"}).st2, 0) << i;
    const auto before = printer.refusal();
    ASSERT_EQ(counter(before, "GT"), "9299999990700,00");
    printer.take_paper();
    // A 99,99% surcharge on that subtotal, and the surcharged closing, pass what the printer
    // counts. Both are refused as bad parameters with the receipt still open.
    const std::vector<std::string> refused = {
        frame("32", {"A", "9999"}),
        frame("10", {"9999", "999999999999", "a", "00000000000", ""}),
    };
    for (const auto &f : refused) {
        EXPECT_EQ(bits(printer.execute(f)), (Bits{kOpen, kBad})) << f;
        EXPECT_EQ(counter(printer.refusal(), "GT"), counter(before, "GT"));
        EXPECT_EQ(counter(printer.refusal(), "SUBTOTAL"), counter(before, "SUBTOTAL"));
    }
    EXPECT_EQ(printer.take_paper(), "");
    // A discount that fits is still taken.
    EXPECT_EQ(bits(run("32", {"D", "5000"})), (Bits{kOpen, 0}));
    // A 50,00% discount halves 9299999990700,00 to 4649999995350,00.
    EXPECT_EQ(counter(printer.refusal(), "SUBTOTAL"), "4649999995350,00");
}

TEST_F(PrinterTest, CashInAndOutOfTheDrawer)
{
    // Preset 25 supplies 100,00. The lowercase sa withdraws 40,00, and 60,01 is more than the
    // 60,00 left.
    EXPECT_EQ(counter(preset("25"), "CAIXA"), "100,00");
    EXPECT_NE(printer.take_paper().find("SUPRIMENTO"), std::string::npos);
    EXPECT_EQ(counter(run("25", {"sa", "4000"}), "CAIXA"), "60,00");
    EXPECT_EQ(run("25", {"SA", "6001"}).st2, kNotRun);
}

TEST_F(PrinterTest, NonFiscalTextKeepsItsLinesAndSize)
{
    // Size 21 prints the letters spaced apart and size 12 prints the line twice, while 66 keeps
    // the text's own breaks. At double width a line holds 24 characters, so 25 are refused.
    run("40", {"21", "Agua"});
    run("40", {"12", "Luz"});
    run("66", {"um\r\ndois\r\n"});
    const std::string paper = printer.take_paper();
    EXPECT_NE(paper.find("\nA g u a\n"), std::string::npos);
    EXPECT_NE(paper.find("\nLuz\nLuz\n"), std::string::npos);
    EXPECT_NE(paper.find("\num\ndois\n"), std::string::npos);
    EXPECT_EQ(run("40", {"21", std::string(25, 'x')}).st2, kBad) << "double width fits 24";
}

// Every document opens with the shop, centred, and the date and time day
// first; command 61 feeds its lines after each.
TEST_F(PrinterTest, DocumentsOpenWithTheShopAndEndWithTheFeed)
{
    std::tm tm{};
    localtime_r(&kNow, &tm);
    // Day, month and four-digit year of the fixed clock, followed by a blank before the time.
    const std::string date = zero_padded(tm.tm_mday, 2) + "/" + zero_padded(tm.tm_mon + 1, 2) +
                             "/" + std::to_string(tm.tm_year + 1900) + " ";
    ASSERT_EQ(run("61", {"03"}).st2, 0);
    ASSERT_EQ(preset("66").st2, 0);
    const std::string paper = printer.take_paper();
    EXPECT_NE(paper.find("\n" + std::string(13, ' ') + "COMERCIO EXEMPLO LTDA\n"),
              std::string::npos)
        << paper;
    EXPECT_NE(paper.find("\n" + date), std::string::npos) << paper;
    // The last seven characters are the end of the last line, 001 and its break, then the three
    // fed lines.
    EXPECT_EQ(paper.substr(paper.size() - 7), "001\n\n\n\n") << paper;
}

class ShortRoll : public PrinterTest {
protected:
    ShortRoll() : PrinterTest(200) {}
};

TEST_F(ShortRoll, NearTheEndPaperIsLowThenOutAndPrintingStops)
{
    // Of 200, 99 + 80 + 1 = 180 used leaves 20, the tenth at which paper turns low. 19 more leave
    // the 1 that PAPEL reports, and the next line runs out.
    EXPECT_EQ(bits(run("60", {"99"})), (Bits{0, 0}));
    EXPECT_EQ(bits(run("60", {"80"})), (Bits{0, 0}));
    EXPECT_EQ(bits(run("60", {"1"})), (Bits{st1::kPaperLow, 0})) << "a tenth of the roll left";
    EXPECT_EQ(counter(run("60", {"19"}), "PAPEL"), "1");
    EXPECT_EQ(bits(run("60", {"1"})), (Bits{st1::kPaperOut, 0}));
    printer.take_paper();
    // With paper out, commands that print are refused and print nothing, while programming a rate
    // is taken. Clear lifts the condition, so a sale is taken again.
    EXPECT_EQ(bits(preset("09")), (Bits{st1::kPaperOut, kNotRun}));
    EXPECT_EQ(bits(preset("66")), (Bits{st1::kPaperOut, kNotRun}));
    EXPECT_EQ(printer.take_paper(), "");
    EXPECT_EQ(bits(preset("07")), (Bits{st1::kPaperOut, 0})) << "programming prints nothing";
    printer.apply(Trigger::Clear);
    EXPECT_EQ(bits(preset("09")), (Bits{kOpen, 0}));
}

TEST(Paper, DocumentUnderWayWhenTheSensorTripsIsFinished)
{
    // A roll of 10 runs out within the first receipt, yet the receipt already started is printed
    // whole and stays open. The payment after it is refused.
    Printer printer(10, [] { return kNow; });
    EXPECT_EQ(bits(printer.execute(sale09())), (Bits{st1::kPaperOut | kOpen, 0}));
    EXPECT_NE(printer.take_paper().find("Produto Numero 1 Tervalic"), std::string::npos);
    EXPECT_EQ(bits(printer.execute(pay33())), (Bits{st1::kPaperOut | kOpen, kNotRun}));
}

// Refused frames must answer with the standing bits plus kNotRun, and taken ones with exactly the
// standing bits, so no taken frame may leave a receipt open.
struct ConditionCase {
    const char *name;
    Trigger trigger;
    Bits standing;
    std::vector<std::string> refused;
    std::vector<std::string> taken;
};

class Condition : public PrinterTest, public testing::WithParamInterface<ConditionCase> {};

TEST_P(Condition, StandsOnEveryAnswerUntilCleared)
{
    printer.apply(GetParam().trigger);
    const Bits standing = GetParam().standing;
    // The standing bits show even before any command.
    EXPECT_EQ(bits(printer.refusal()), (Bits{standing.st1, standing.st2 | kNotRun}));
    for (const auto &f : GetParam().refused)
        EXPECT_EQ(bits(printer.execute(f)), (Bits{standing.st1, standing.st2 | kNotRun})) << f;
    for (const auto &f : GetParam().taken)
        EXPECT_EQ(bits(printer.execute(f)), standing) << f;
    printer.apply(Trigger::Clear);
    // Clear must lift every bit the trigger raised, so a sale opens a receipt with ST2 zero.
    EXPECT_EQ(bits(printer.execute(sale09())), (Bits{kOpen, 0}));
}

// A clock error refuses the printed reading 39 1 but takes 39 0, which prints nothing. A RAM error
// refuses everything listed and raises kInError.
INSTANTIATE_TEST_SUITE_P(
    Triggers, Condition,
    testing::Values(
        ConditionCase{"PaperLow", Trigger::PaperLow, {st1::kPaperLow, 0}, {}, {preset_frame("66")}},
        ConditionCase{"PaperOut",
                      Trigger::PaperOut,
                      {st1::kPaperOut, 0},
                      {sale09(), frame("60", {"01"})},
                      {preset_frame("07"), preset_frame("57")}},
        ConditionCase{"ClockError",
                      Trigger::ClockError,
                      {st1::kClockError, 0},
                      {sale09(), preset_frame("01"), preset_frame("66"), frame("39", {"1"})},
                      {preset_frame("07"), preset_frame("57"), frame("39", {"0"})}},
        ConditionCase{"RamError",
                      Trigger::RamError,
                      {st1::kInError, st2::kRamError},
                      {sale09(), preset_frame("07"), preset_frame("57"), frame("39", {"0"})},
                      {}},
        ConditionCase{"MemoryFull",
                      Trigger::MemoryFull,
                      {0, st2::kMemoryFull},
                      {sale09(), preset_frame("01"), preset_frame("07")},
                      {frame("39", {"0"}), preset_frame("66")}},
        ConditionCase{"NoCompanyIds",
                      Trigger::NoCompanyIds,
                      {0, st2::kNoCompanyIds},
                      {sale09(), preset_frame("01")},
                      {preset_frame("66"), preset_frame("57")}}),
    named_rows::ByName());

// A printer renewed is a new one in all it keeps and shows, on its clock
// still, whatever the old one held.
TEST_F(PrinterTest, RenewedIsANewPrinter)
{
    // A printer built afresh on the same clock is what renew must match.
    const Printer fresh(3000, [] { return kNow; });
    // The steps leave a receipt open, the clock moves a day on and every condition but PaperOut is
    // raised, so saved differs before renew.
    steps({sale09(), preset_frame("32"), pay33(), close34(), sale09()});
    printer.set_clock_offset(86400);
    for (const Trigger t : {Trigger::PaperLow, Trigger::ClockError, Trigger::RamError,
                            Trigger::MemoryFull, Trigger::NoCompanyIds})
        printer.apply(t);
    ASSERT_NE(printer.saved(), fresh.saved());
    printer.renew(3000);
    EXPECT_EQ(printer.saved(), fresh.saved());
    EXPECT_EQ(printer.refusal().variables, fresh.refusal().variables);
    EXPECT_EQ(bits(printer.refusal()), (Bits{0, kNotRun}));
    // renew drops the clock offset, the last command's name and the counters, so the next sale is
    // COO 000001.
    EXPECT_EQ(printer.now(), kNow);
    EXPECT_EQ(printer.last_command(), "-");
    const auto sold = printer.execute(sale09());
    EXPECT_EQ(bits(sold), (Bits{kOpen, 0}));
    EXPECT_EQ(counter(sold, "COO"), "000001");
}

TEST(Amounts, DigitsAndFixedPoint)
{
    // parse_digits takes at most the given count of plain digits, so eight digits, empty text, a
    // blank or a sign give nullopt. fixed puts a comma before the last given digits, pads with
    // zeros and keeps the minus sign; zero places gives no comma.
    EXPECT_EQ(parse_digits("0001500", 7), 1500);
    EXPECT_EQ(parse_digits("12345678", 7), std::nullopt);
    EXPECT_EQ(parse_digits("", 7), std::nullopt);
    EXPECT_EQ(parse_digits("1 2", 7), std::nullopt);
    EXPECT_EQ(parse_digits("-1", 7), std::nullopt);
    EXPECT_EQ(fixed(150, 2), "1,50");
    EXPECT_EQ(fixed(5, 3), "0,005");
    EXPECT_EQ(fixed(-5, 2), "-0,05");
    EXPECT_EQ(fixed(7, 0), "7");
}

TEST(Amounts, InWords)
{
    // Amounts are in cents: 2101 is 21 reais and 1 centavo, 300000099 is 3000000 reais and 99
    // centavos, and 100001000 is 1000010 reais. Zero names the real in the singular.
    const std::pair<std::int64_t, const char *> cases[] = {
        {1, "um centavo"},
        {100, "um real"},
        {1500, "quinze reais"},
        {2000, "vinte reais"},
        {2101, "vinte e um reais e um centavo"},
        {10000, "cem reais"},
        {10100, "cento e um reais"},
        {150000, "mil e quinhentos reais"},
        {123000, "mil duzentos e trinta reais"},
        {300000099, "tr\xEAs milh\xF5"
                    "es de reais e noventa e nove centavos"},
        {100001000, "um milh\xE3o e dez reais"},
        {0, "zero real"},
    };
    for (const auto &[cents, words] : cases)
        EXPECT_EQ(in_words(cents), words) << cents;
}

} // namespace
