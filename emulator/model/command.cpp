// Reading a command's fields and refusing it.
#include "command.h"

#include "amounts.h"

namespace emulator {

// Turns field text into checked numbers and text and turns every failure into a thrown Refused.
// number and text enforce size and range, and counted caps amounts at 18 digits of either sign.
// add_to updates a running total only when the sum passes counted.
void refuse(std::uint8_t st1_bits, std::uint8_t st2_bits, const char *reason)
{
    throw Refused{st1_bits, st2_bits, reason};
}

void bad_parameter()
{
    refuse(0, st2::kBadParameter);
}

std::int64_t number(std::string_view field, std::size_t max_digits, std::int64_t low,
                    std::int64_t high)
{
    const auto value = parse_digits(field, max_digits);
    if (!value || *value < low || *value > high)
        bad_parameter();
    return *value;
}

std::string text(std::string_view field, std::size_t min, std::size_t max)
{
    if (field.size() < min || field.size() > max)
        bad_parameter();
    return std::string(field);
}

std::int64_t counted(std::optional<std::int64_t> amount)
{
    if (!amount || *amount > kMaxAmount || *amount < -kMaxAmount)
        bad_parameter();
    return *amount;
}

void add_to(std::int64_t &total, std::int64_t amount)
{
    total = counted(plus(total, amount));
}

} // namespace emulator
