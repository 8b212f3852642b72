// What every command handler shares: its fields, how it reads them, how it
// refuses, and the one way an amount is counted.
#pragma once

#include "status_bits.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

using Fields = std::vector<std::string>;

// What a command answers besides the counters: a reading, one line each.
struct Outcome {
    std::vector<std::string> reading;
};

// Thrown by a command that refuses; the printer then drops whatever the
// command had changed, so a refused command changes nothing. Its reason,
// when it has one, is the answer's MOTIVO: the bits alone do not tell a day
// waiting for its Z from any other refusal.
struct Refused {
    std::uint8_t st1 = 0;
    std::uint8_t st2 = 0;
    const char *reason = nullptr;
};

[[noreturn]] void refuse(std::uint8_t st1_bits = 0, std::uint8_t st2_bits = 0,
                         const char *reason = nullptr);
// A field of the wrong kind or size, or a value the printer cannot take.
[[noreturn]] void bad_parameter();

// A field of 1 to max_digits digits from low to high, or refused.
std::int64_t number(std::string_view field, std::size_t max_digits, std::int64_t low = 0,
                    std::int64_t high = std::numeric_limits<std::int64_t>::max());
// A text field of min to max characters, or refused.
std::string text(std::string_view field, std::size_t min, std::size_t max);

// Every amount the printer keeps (totals, cash, payments) has at most 18
// digits, as its fiscal memory holds them; the saved state holds no other.
inline constexpr std::int64_t kMaxAmount = 999'999'999'999'999'999;

// An amount worked out with plus, minus, times or scaled (amounts.h): one
// past 18 digits, or past 64 bits on the way, is refused as a value the
// printer cannot take.
std::int64_t counted(std::optional<std::int64_t> amount);
// total += amount, refused when it does not fit.
void add_to(std::int64_t &total, std::int64_t amount);

struct Model;
using Handler = void (*)(Model &, const Fields &, Outcome &);

} // namespace emulator
