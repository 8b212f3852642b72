// Fixed-point numbers: the fields' digits, checked arithmetic, the paper's
// decimal comma and a check's amount in words.
#include "amounts.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace emulator {

// Parses the digit strings that fields carry and does all amount arithmetic in int64, reporting
// overflow as nullopt instead of wrapping. fixed and in_words then turn the resulting cents into
// the paper's decimal-comma text and into Portuguese words. in_words splits cents into reais and
// centavos and spells reais with whole. whole takes off billions, millions and thousands,
// recursing on each group's count, and spells every group under a thousand with below_thousand
// from the three word tables.
std::optional<std::int64_t> parse_digits(std::string_view text, std::size_t max_digits)
{
    if (text.empty() || text.size() > max_digits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // A field wider than 18 digits may hold more than the printer counts.
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::int64_t> plus(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    // The compiler builtin returns true on overflow, so only a result that fits is handed back.
    return __builtin_add_overflow(a, b, &out) ? std::nullopt : std::optional(out);
}

std::optional<std::int64_t> minus(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    return __builtin_sub_overflow(a, b, &out) ? std::nullopt : std::optional(out);
}

std::optional<std::int64_t> times(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::nullopt : std::optional(out);
}

std::optional<std::int64_t> scaled(std::int64_t value, std::int64_t numerator,
                                   std::int64_t denominator)
{
    const auto product = times(value, numerator);
    // A zero denominator and INT64_MIN / -1, the one quotient that cannot fit, give nullopt like
    // an overflowing product. Otherwise the division truncates toward zero, so (7, 1, 2) gives 3
    // and (-7, 1, 2) gives -3.
    if (!product || denominator == 0 || (*product == INT64_MIN && denominator == -1))
        return std::nullopt;
    return *product / denominator;
}

std::string fixed(std::int64_t value, int decimals)
{
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    // Short values get leading zeros up to decimals + 1 digits, so one digit always stands before
    // the comma: (7, 2) pads "7" to "007", and the comma then makes "0,07".
    if (digits.size() <= static_cast<std::size_t>(decimals))
        digits.insert(0, decimals + 1 - digits.size(), '0');
    if (decimals > 0)
        digits.insert(digits.size() - decimals, 1, ',');
    return negative ? "-" + digits : digits;
}

namespace {

constexpr std::array<const char *, 20> kUnits = {
    "zero",     "um",     "dois",      "tr\xEAs",   "quatro",  "cinco",   "seis",
    "sete",     "oito",   "nove",      "dez",       "onze",    "doze",    "treze",
    "quatorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr std::array<const char *, 10> kTens = {"",         "",          "vinte",    "trinta",
                                                "quarenta", "cinquenta", "sessenta", "setenta",
                                                "oitenta",  "noventa"};
constexpr std::array<const char *, 10> kHundreds = {
    "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
    "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};

// 1 to 999.
std::string below_thousand(int n)
{
    // One hundred on its own has a word of its own; 101 takes the hundreds entry instead and reads
    // cento e um.
    if (n == 100)
        return "cem";
    std::vector<std::string> parts;
    if (n >= 100)
        parts.emplace_back(kHundreds[n / 100]);
    const int rest = n % 100;
    if (rest >= 20) {
        parts.emplace_back(kTens[rest / 10]);
        if (rest % 10)
            parts.emplace_back(kUnits[rest % 10]);
    } else if (rest > 0) {
        parts.emplace_back(kUnits[rest]);
    }
    std::string out;
    // Every part is joined with e, so 345 gives trezentos e quarenta e cinco.
    for (const auto &p : parts)
        out += (out.empty() ? "" : " e ") + p;
    return out;
}

std::string whole(std::int64_t n)
{
    struct Group {
        std::int64_t size;
        const char *one;
        const char *many;
    };
    constexpr Group kGroups[] = {{1000000000, "bilh\xE3o",
                                  "bilh\xF5"
                                  "es"},
                                 {1000000, "milh\xE3o",
                                  "milh\xF5"
                                  "es"},
                                 {1000, "mil", "mil"}};
    std::vector<std::string> parts;
    std::int64_t rest = n;
    for (const Group &g : kGroups) {
        // Each group's count is what is left above its size. For 2000005 the millions take 2, the
        // thousands get 0 and are skipped, and 5 is left; a billions count above 999 is spelled by
        // the recursive call.
        const auto count = rest / g.size;
        rest %= g.size;
        if (count == 0)
            continue;
        // A single thousand is mil alone, never preceded by um.
        if (g.size == 1000 && count == 1)
            parts.emplace_back("mil");
        else
            parts.push_back(whole(count) + " " + (count == 1 ? g.one : g.many));
    }
    if (rest > 0)
        parts.push_back(below_thousand(static_cast<int>(rest)));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // "mil e quinhentos", "mil duzentos e trinta": "e" before a last group
        // under a hundred or a round hundred.
        const bool last_takes_e =
            i + 1 == parts.size() && i > 0 && rest > 0 && (rest < 100 || rest % 100 == 0);
        // Continuing 2000005: the rest of 5 is under a hundred, so the last part joins the
        // millions part with e. For 2000230 it joins with a plain space.
        out += (i == 0 ? "" : last_takes_e ? " e " : " ") + parts[i];
    }
    return out;
}

} // namespace

std::string in_words(std::int64_t cents)
{
    const std::int64_t reais = cents / 100;
    // Centavos are the last two digits of cents: 12345 gives 123 reais and 45 centavos.
    const int centavos = static_cast<int>(cents % 100);
    std::string out;
    if (reais > 0) {
        out = whole(reais);
        // "um milhão de reais", but "um milhão e dez reais".
        if (reais % 1000000 == 0)
            out += " de";
        // Only a single real is singular; every other count, a million included, takes the plural.
        out += reais == 1 ? " real" : " reais";
    }
    if (centavos > 0) {
        if (!out.empty())
            out += " e ";
        out += below_thousand(centavos) + (centavos == 1 ? " centavo" : " centavos");
    }
    return out.empty() ? "zero real" : out;
}

} // namespace emulator
