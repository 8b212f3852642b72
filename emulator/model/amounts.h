// Fixed-point numbers as the printer's fields carry them (digits only, the
// decimals implied by the field) and as its paper shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

// The value of 1 to max_digits decimal digits; nullopt for anything else,
// a value too large for 64 bits included.
std::optional<std::int64_t> parse_digits(std::string_view text, std::size_t max_digits);

// Every computation on an amount goes through these: the sum, difference,
// product, or value * numerator / denominator (cut toward zero), or nullopt
// when a step of it passes 64 bits.
std::optional<std::int64_t> plus(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> minus(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> times(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> scaled(std::int64_t value, std::int64_t numerator,
                                   std::int64_t denominator);

// value / 10^decimals with a decimal comma: (150, 2) gives "1,50", (-5, 2) "-0,05".
std::string fixed(std::int64_t value, int decimals);

inline std::string money(std::int64_t cents)
{
    return fixed(cents, 2);
}

// A check's amount in Portuguese words, code page 1252: 1500 gives
// "quinze reais", 100000001 "um milh\xE3o de reais e um centavo".
std::string in_words(std::int64_t cents);

} // namespace emulator
