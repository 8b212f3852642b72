// Every command that adds to a total the printer keeps, at the total's 18
// digits: the sum that just fits is taken, the one past it is refused as a
// value the printer cannot take and changes nothing, paper included.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {
// Named, as the test files build as one.
namespace sums {

using named_rows::PrintTo;

using namespace emulator;
using emulator_test::frame;

// 15 December 2026, noon UTC.
constexpr std::time_t kNoon = 1797336000;
// The largest value 18 digits hold, 999,999,999,999,999,999. Each total below is set a little
// short of it.
constexpr std::int64_t kMost = 999'999'999'999'999'999;

// Every printer here reads its clock as kNoon, so two new printers save the same text and the
// edits below find the lines they look for.
Printer new_printer()
{
    return Printer(3000, [] { return kNoon; });
}

// A new printer's text with each from made to, signed again.
std::string edited(const std::vector<std::pair<std::string, std::string>> &edits)
{
    // Each edit replaces only the first place its from is found, so a from must be a whole line
    // such as "gt = 0\n" to reach the right total.
    std::string text = new_printer().saved();
    for (const auto &[from, to] : edits)
        text.replace(text.find(from), from.size(), to);
    // Everything from the last "checksum = " on is dropped, and a CRC-32 of the rest is appended
    // as eight hex digits, so the edited text carries a checksum that matches it.
    text.erase(text.rfind("checksum = "));
    char sum[32];
    std::snprintf(sum, sizeof sum, "checksum = %08x\n", wire::crc32(text));
    return text + sum;
}

// A value that room more passes by one, or just reaches with less = 1.
std::string near(std::int64_t room, std::int64_t less)
{
    // With room 450 and less 0 the total is kMost - 449, and a sale of 450 brings it to kMost + 1,
    // one past. With less 1 it is kMost - 450, and the same sale ends at exactly kMost.
    return std::to_string(kMost - room + 1 - less);
}

using Start = std::function<std::string(std::int64_t less)>;

// The total kept under key, room short of its end.
Start total(const std::string &key, std::int64_t room,
            std::vector<std::pair<std::string, std::string>> also = {})
{
    // The key, room and extra edits are copied into the closure, and each call starts again from
    // the extra edits, so the two passes of a test build their texts apart.
    return [=](std::int64_t less) {
        auto edits = also;
        edits.emplace_back(key + " = 0\n", key + " = " + near(room, less) + "\n");
        return edited(edits);
    };
}

// A total kept on a line of its own, by label ("day.tax", "FF").
Start labelled(const std::string &key, const std::string &label, std::int64_t room)
{
    // No line is edited here. A new line holding the value and its label goes in just ahead of the
    // "day.supply = " line.
    return [=](std::int64_t less) {
        return edited(
            {{"day.supply = ", key + " = " + near(room, less) + " " + label + "\nday.supply = "}});
    };
}

// Sells R$ 4,50 under FF; the variants with a discount or surcharge.
const std::string kSale = frame("09", {"1", "CAFE", "FF", "1", "450", "0000"});
// The rows give kSaleTenOff 45 of room on the day's discounts, and kSale63Plus10 10 on the day's
// surcharges and 460 on the grand total.
const std::string kSaleTenOff = frame("09", {"1", "CAFE", "FF", "1", "450", "1000"});
const std::string kSale56 = frame("56", {"1", "CAFE", "FF", "0001000", "00004500", "0000"});
const std::string kSale63 =
    frame("63", {"FF", "0001000", "0004500", "0", "0", "01", "0", "UN", "1", "CAFE"});
const std::string kSale63Plus10 =
    frame("63", {"FF", "0001000", "0004500", "0", "10", "01", "0", "UN", "1", "CAFE"});

// start builds the state to restore for a given less. Each step must answer st2 0 before adds, the
// one command whose sum is checked, is sent.
struct SumCase {
    const char *name;
    Start start;
    std::vector<std::string> steps; // each taken
    std::string adds;               // the command whose sum passes
};

class Sum : public testing::TestWithParam<SumCase> {};

TEST_P(Sum, PastEighteenDigitsIsRefusedAndChangesNothing)
{
    const SumCase &c = GetParam();
    // less 1 comes first: the sum lands exactly on kMost and must be taken. less 0 leaves it one
    // past, and it must be refused.
    for (const std::int64_t less : {1, 0}) {
        // A new printer for each pass, so the sum taken in the first pass does not carry into the
        // second.
        Printer printer = new_printer();
        const std::string start = c.start(less);
        // The test requires restore to return false for the edited text, and it prints that text
        // if restore does not.
        ASSERT_FALSE(printer.restore(start)) << start;
        for (const auto &step : c.steps)
            ASSERT_EQ(printer.execute(step).st2, 0) << step;
        // Paper printed by the steps is cleared here, so the empty paper checked after a refusal
        // speaks only of adds.
        printer.take_paper();
        const std::string before = printer.saved();
        const auto answer = printer.execute(c.adds);
        if (less == 1) {
            EXPECT_EQ(answer.st2, 0) << "the sum that reaches the 18 digits is taken";
            continue;
        }
        EXPECT_EQ(answer.st2, st2::kBadParameter | st2::kNotExecuted);
        EXPECT_EQ(printer.saved(), before);
        EXPECT_EQ(printer.take_paper(), "");
    }
}

const std::string kPayCash = frame("33", {"Dinheiro", "450"});

// Where steps run first, room covers them too. With kSale already sold, a grand total 495 short
// leaves 45 for the subtotal surcharge or for a closing with one.
INSTANTIATE_TEST_SUITE_P(
    Totals, Sum,
    testing::Values(
        SumCase{"SaleOnTheGrandTotal", total("gt", 450), {}, kSale},
        SumCase{"SaleOnTheDaysGross", total("day.gross", 450), {}, kSale},
        SumCase{"SaleOnItsTaxTotal", labelled("day.tax", "FF", 450), {}, kSale},
        SumCase{"ThreeDecimalSaleOnTheGrandTotal", total("gt", 450), {}, kSale56},
        SumCase{"FullSaleOnTheGrandTotal", total("gt", 450), {}, kSale63},
        SumCase{"ItemSurchargeOnTheGrandTotal", total("gt", 460), {}, kSale63Plus10},
        SumCase{"ItemSurchargeOnTheDaysSurcharges", total("day.surcharges", 10), {}, kSale63Plus10},
        SumCase{"ItemDiscountOnTheDaysDiscounts", total("day.discounts", 45), {}, kSaleTenOff},
        SumCase{"SubtotalSurchargeOnTheGrandTotal",
                total("gt", 495),
                {kSale},
                frame("32", {"A", "1000"})},
        SumCase{"SubtotalSurchargeOnTheDaysSurcharges",
                total("day.surcharges", 45),
                {kSale},
                frame("32", {"A", "1000"})},
        SumCase{"SubtotalDiscountOnTheDaysDiscounts",
                total("day.discounts", 45),
                {kSale},
                frame("32", {"D", "1000"})},
        SumCase{
            "PaymentOnItsMethodsTotal", labelled("day.method", "Dinheiro", 450), {kSale}, kPayCash},
        SumCase{"CashPaymentInTheDrawer", total("cash", 450), {kSale}, kPayCash},
        SumCase{"ClosingInCashInTheDrawer",
                total("cash", 450),
                {kSale},
                frame("10", {"0000", "450", "a", "00000000000", ""})},
        SumCase{"ClosingInCashOnItsMethodsTotal",
                labelled("day.method", "Dinheiro", 450),
                {kSale},
                frame("10", {"0000", "450", "a", "00000000000", ""})},
        SumCase{"ClosingWithASurchargeOnTheGrandTotal",
                total("gt", 495),
                {kSale},
                frame("10", {"1000", "495", "a", "00000000000", ""})},
        SumCase{
            "ChangeOutOfTheDrawer",
            [](std::int64_t less) {
                // The drawer starts at less - kMost. Paying 451 by cheque for a sale of 450 leaves
                // a change of 1, which brings the drawer to -kMost with less 1, or one past with
                // less 0.
                return edited({{"cash = 0\n", "cash = " + std::to_string(less - kMost) + "\n"}});
            },
            {frame("71", {"Cheque"}), kSale, frame("33", {"Cheque", "451"})},
            frame("34", {"Obrigado"})},
        SumCase{"CancelledItemOnTheDaysCancels",
                total("day.cancelled", 450),
                {kSale},
                frame("31", {"1"})},
        SumCase{
            "CancelledReceiptOnTheDaysCancels", total("day.cancelled", 450), {kSale}, frame("14")},
        SumCase{"SupplyInTheDrawer", total("cash", 450), {}, frame("25", {"SU", "450"})},
        SumCase{
            "SupplyOnTheDaysSupplies", total("day.supply", 450), {}, frame("25", {"SU", "450"})},
        SumCase{"WithdrawalOnTheDaysWithdrawals",
                total("day.withdrawal", 450, {{"cash = 0\n", "cash = 450\n"}}),
                {},
                frame("25", {"SA", "450"})},
        SumCase{"MemoryReadingOfThePeriodsGross",
                [](std::int64_t less) {
                    // Two memory records hold half, 500,000,000,000,000,000, and half - less. The
                    // period's gross they add up to is kMost with less 1, and 10^18, one past,
                    // with less 0.
                    const std::int64_t half = (kMost + 1) / 2;
                    return edited({{"crz = 0\n", "crz = 2\n"},
                                   {"day.cancelled_receipts = 0\n",
                                    "day.cancelled_receipts = 0\nmemory = 1 20261214 " +
                                        std::to_string(half) + " 0 0\nmemory = 2 20261214 " +
                                        std::to_string(half - less) + " 0 0\n"}});
                },
                {},
                frame("08", {"141226", "151226"})}),
    named_rows::ByName());

} // namespace sums
} // namespace
