// Command frames as handed to the printer library. Texts are code-page 1252
// bytes and pass through untouched: no trimming, checking or escaping.
#pragma once

#include <array>
#include <string>

namespace frame {

constexpr char kEsc = 27;
constexpr int kParameterCount = 20;

using Parameters = std::array<std::string, kParameterCount>;

// ESC "|" code "|", then each non-empty parameter followed by "|", then ESC.
// An empty parameter leaves no separator behind.
std::string general(const std::string &code, const Parameters &parameters);

struct Check {
    std::string bank;
    std::string value;
    std::string payee;
    std::string place;
    std::string day;
    std::string month;
    std::string year;
    std::string comment;
};

// Command 57: all eight fields always present; the comment runs straight into
// CR LF CR LF before the closing "|".
std::string check(const Check &fields);

} // namespace frame
