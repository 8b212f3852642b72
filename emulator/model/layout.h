// Text as the paper and the answers lay it out: padding, pairs of columns,
// lines broken and wrapped, names compared as the printer folds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// Characters of one line of the roll.
inline constexpr std::size_t kRollWidth = 48;
inline constexpr const char *kCrLf = "\r\n";

// The letter in capitals, code page 1252's accented ones included.
char fold(char c);
std::string upper(std::string_view s);
bool same_name(std::string_view a, std::string_view b);

// value with zeros in front up to width digits: (7, 3) gives "007".
std::string zero_padded(std::int64_t value, int width);

// left and right at the two ends of a line of width; left gives way.
std::string pair(std::string_view left, std::string_view right, std::size_t width = kRollWidth);

// Lines of a text that breaks them with CR LF (or a lone CR or LF); a last
// break ends the last line rather than opening an empty one.
std::vector<std::string> split_lines(std::string_view text);

// Each line cut into pieces of width.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

// The lines with CR LF between them.
std::string join(const std::vector<std::string> &lines);

} // namespace emulator
