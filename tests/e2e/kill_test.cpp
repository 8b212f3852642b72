// The printer's state through kill -9: sales and closings go through the
// real library to fiscal-emulator --state, which is killed at random points
// and started again on the same file. The file always loads, and every
// command the library saw acknowledged is in it; only the one under way
// when the emulator died may or may not be.
#include "chain.h"
#include "one_exchange.h"

#include <random>
#include <thread>

namespace {

using namespace chain;
using namespace emulator_test;

constexpr int kKills = 200;
// A kill lands this long at most after the restart's first reading.
constexpr int kLongestLifeUs = 60000;
constexpr std::int64_t kSaleCents = 900; // 2 x 4,50, as kSale sells
const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
const std::string kClose = frame("10", {"0000", "100000", "a", "00000000000", "x"});
const std::string kReading = frame("72", {"01"}); // changes nothing

struct Counters {
    std::int64_t gt = 0;
    std::int64_t coo = 0;
    std::int64_t items = 0;
    bool operator==(const Counters &) const = default;
    friend std::ostream &operator<<(std::ostream &os, const Counters &c)
    {
        return os << "GT " << c.gt << " COO " << c.coo << " ITENS " << c.items;
    }

    // What the command does to them.
    Counters after(bool sale) const
    {
        if (!sale)
            return {gt, coo, 0};
        return {gt + kSaleCents, items == 0 ? coo + 1 : coo, items + 1};
    }
};

std::int64_t value_of(const std::string &variables, const std::string &name)
{
    const auto at = variables.find(name + "=");
    if (at == std::string::npos)
        return -1;
    std::string digits;
    for (auto i = at + name.size() + 1; i < variables.size() && variables[i] != '\r'; ++i) {
        if (variables[i] >= '0' && variables[i] <= '9')
            digits.push_back(variables[i]);
    }
    return digits.empty() ? -1 : std::stoll(digits);
}

// One exchange through the library; the printer's counters when it was
// whole, its FormataTX result in result.
std::optional<Counters> exchange(const std::string &command, std::int32_t &result)
{
    const auto e = library_test::exchange_once(command);
    result = e.result;
    if (!e.answered())
        return std::nullopt;
    EXPECT_EQ(e.st2, 0) << command;
    return Counters{value_of(e.variables, "GT"), value_of(e.variables, "COO"),
                    value_of(e.variables, "ITENS")};
}

TEST(KillNine, NoAcknowledgedCommandIsLostAndTheStateAlwaysLoads)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    const auto seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> life(0, kLongestLifeUs);
    SCOPED_TRACE("seed " + std::to_string(seed));

    Counters acked;
    // The command under way when the emulator died, a sale or a closing:
    // it may be in the state or not.
    bool in_doubt = false;
    bool in_doubt_sale = false;
    int acknowledged = 0;
    for (int round = 0; round < kKills; ++round) {
        EmulatorProcess p({"--state", state, "--roll", "1000000"});
        ASSERT_FALSE(p.device().empty()) << "round " << round << ": " << p.log();
        use_device(p.device());
        std::int32_t result = 0;
        const auto found = exchange(kReading, result);
        ASSERT_TRUE(found) << "round " << round << ": FormataTX " << result << "\n" << p.log();
        if (in_doubt && *found != acked)
            EXPECT_EQ(*found, acked.after(in_doubt_sale)) << "round " << round;
        else
            EXPECT_EQ(*found, acked) << "round " << round;
        acked = *found;

        std::thread killer([&, wait = life(random)] {
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            kill(p.pid(), SIGKILL);
        });
        for (;;) {
            const bool sale = acked.items < 3;
            const auto answer = exchange(sale ? kSale : kClose, result);
            if (!answer) {
                // ACK came without its answer: acknowledged all the same.
                in_doubt = result != RD64KV32_ERR_NO_ANSWER;
                in_doubt_sale = sale;
                if (!in_doubt)
                    acked = acked.after(sale);
                break;
            }
            EXPECT_EQ(*answer, acked.after(sale)) << "round " << round;
            acked = *answer;
            ++acknowledged;
        }
        killer.join();
        ASSERT_EQ(p.wait_exit(5s), 128 + SIGKILL) << p.log();
        if (HasFailure())
            return;
    }
    forget_device();
    // Most kills fell among the exchanges, not before the first.
    EXPECT_GT(acknowledged, kKills / 2);
}

} // namespace
