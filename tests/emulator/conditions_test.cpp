// A lasting condition only ever refuses: a command taken under one is taken
// the same without it. The state file keeps no conditions and runs its
// journal again without them, so a command a condition let through, or ran
// otherwise, would be a record the printer cannot start from.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"

#include <gtest/gtest.h>

namespace {
// Named, as the test files build as one.
namespace conditions {

using named_rows::PrintTo;

using namespace emulator;
using emulator_test::frame;

// 15 December 2026, noon UTC.
constexpr std::time_t kNoon = 1797336000;

// One sale frame, shared by the command list and by the states below, so the sale run as a command
// is the same frame a receipt was opened with.
const std::string kSale = frame("09", {"1", "CAFE", "FF", "1", "450", "0000"});

// Fields for command 64: eighteen of them, the first "255" and the rest "0".
std::vector<std::string> glyph()
{
    std::vector<std::string> f(18, "0");
    f[0] = "255";
    return f;
}

// Every command the printer knows, with fields it takes.
const std::vector<std::string> kCommands = {
    frame("01", {"R"}),
    frame("07", {"1800"}),
    frame("08", {"011226", "311226"}),
    kSale,
    frame("10", {"0000", "1000", "a", "00000000000", ""}),
    frame("14"),
    frame("22", {"100"}),
    frame("25", {"SU", "500"}),
    frame("25", {"SA", "100"}),
    frame("31", {"1"}),
    frame("32", {"A", "1000"}),
    frame("33", {"Dinheiro", "100"}),
    frame("34", {"Obrigado"}),
    frame("39", {"0"}),
    frame("39", {"1"}),
    frame("40", {"11", "Relatorio"}),
    frame("56", {"2", "LEITE", "FF", "0001000", "00004500", "0000"}),
    frame("57", {"341", "1000", "Ana", "Recife", "5", "Maio", "2026", ""}),
    frame("60", {"2"}),
    frame("61", {"5"}),
    frame("62", {"51", "KG"}),
    frame("63", {"FF", "0001000", "0004500", "0", "0", "01", "0", "UN", "3", "PAO"}),
    frame("64", glyph()),
    frame("65", {"02", "BEBIDAS"}),
    frame("66", {"Texto livre"}),
    frame("71", {"Pix"}),
    frame("72", {"01"}),
    frame("73", {"", "Cheque"}),
};

// One row of the suite; name becomes the test's name through named_rows::ByName.
struct ConditionCase {
    const char *name;
    Trigger condition;
    std::vector<std::string> before; // the state it is set in
};

// Each row runs every command in kCommands, each on a fresh pair of printers.
class LastingCondition : public testing::TestWithParam<ConditionCase> {};

TEST_P(LastingCondition, OnlyEverRefuses)
{
    const ConditionCase &c = GetParam();
    for (const auto &command : kCommands) {
        // Both printers are built alike and read the same fixed clock, so any difference in their
        // answers comes from the condition alone.
        Printer with(3000, [] { return kNoon; });
        Printer without(3000, [] { return kNoon; });
        for (const auto &step : c.before) {
            // The steps must be taken on the printer that gets the condition, so a bad row fails
            // here rather than comparing two printers that started apart; the other runs the same
            // steps unchecked.
            ASSERT_EQ(with.execute(step).st2, 0) << step;
            without.execute(step);
        }
        // The condition is applied only after the steps, so they are taken as on a plain printer.
        with.apply(c.condition);
        // Emptying both printers' paper first leaves the later comparison with the command's paper
        // only.
        with.take_paper();
        without.take_paper();
        const auto answer = with.execute(command);
        // A refusal is all a condition may do, so a refused command has nothing more to check.
        if (answer.st2 & st2::kNotExecuted)
            continue;
        // The printer without the condition must take the command too, and give the same
        // variables, paper and state file.
        const auto plain = without.execute(command);
        EXPECT_EQ(plain.st2 & st2::kNotExecuted, 0) << command << " taken only under it";
        EXPECT_EQ(answer.variables, plain.variables) << command;
        EXPECT_EQ(with.take_paper(), without.take_paper()) << command;
        // Equal state files mean the journal, replayed without the condition, reaches the same
        // printer.
        EXPECT_EQ(with.saved(), without.saved()) << command;
    }
}

// The states a condition is set in: a new printer, a receipt with a sale, one with a sale and a
// payment, and one with a sale and the frame 10 command.
const std::vector<std::string> kNothing = {};
const std::vector<std::string> kOpen = {frame("25", {"SU", "1000"}), kSale};
const std::vector<std::string> kPaid = {kSale, frame("33", {"Dinheiro", "1000"})};
const std::vector<std::string> kClosed = {kSale,
                                          frame("10", {"0000", "1000", "a", "00000000000", ""})};

// Each row pairs a condition with a state; RamError is only tried on a new printer and in a
// receipt.
INSTANTIATE_TEST_SUITE_P(
    Conditions, LastingCondition,
    testing::Values(ConditionCase{"ClockErrorOnANewPrinter", Trigger::ClockError, kNothing},
                    ConditionCase{"ClockErrorInAReceipt", Trigger::ClockError, kOpen},
                    ConditionCase{"ClockErrorInAPaidReceipt", Trigger::ClockError, kPaid},
                    ConditionCase{"ClockErrorAfterAReceipt", Trigger::ClockError, kClosed},
                    ConditionCase{"RamErrorOnANewPrinter", Trigger::RamError, kNothing},
                    ConditionCase{"RamErrorInAReceipt", Trigger::RamError, kOpen},
                    ConditionCase{"MemoryFullOnANewPrinter", Trigger::MemoryFull, kNothing},
                    ConditionCase{"MemoryFullInAReceipt", Trigger::MemoryFull, kOpen},
                    ConditionCase{"MemoryFullInAPaidReceipt", Trigger::MemoryFull, kPaid},
                    ConditionCase{"MemoryFullAfterAReceipt", Trigger::MemoryFull, kClosed},
                    ConditionCase{"NoCompanyIdsOnANewPrinter", Trigger::NoCompanyIds, kNothing},
                    ConditionCase{"NoCompanyIdsInAReceipt", Trigger::NoCompanyIds, kOpen},
                    ConditionCase{"NoCompanyIdsInAPaidReceipt", Trigger::NoCompanyIds, kPaid},
                    ConditionCase{"NoCompanyIdsAfterAReceipt", Trigger::NoCompanyIds, kClosed}),
    named_rows::ByName());

} // namespace conditions
} // namespace
