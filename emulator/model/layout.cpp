// Text as the paper and the answers lay it out.
#include "layout.h"

#include <algorithm>

namespace emulator {

char fold(char c)
{
    const auto b = static_cast<unsigned char>(c);
    // ASCII small letters drop 32; from 0xE0 up, 0xF7 and 0xFF stay as they are, having no capital
    // 32 below them, and every other byte comes back unchanged.
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 32);
    // Code page 1252's accented small letters sit 32 above their capitals.
    if (b >= 0xE0 && b != 0xF7 && b != 0xFF)
        return static_cast<char>(b - 32);
    return c;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), fold);
    return out;
}

// Equal when equal after folding, so "café" and "CAFÉ" match; the lengths must match, as folding
// keeps one byte for one.
bool same_name(std::string_view a, std::string_view b)
{
    return upper(a) == upper(b);
}

std::string zero_padded(std::int64_t value, int width)
{
    // A longer value is not cut: (1234567, 6) gives "1234567".
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string pair(std::string_view left, std::string_view right, std::size_t width)
{
    std::string out(left);
    // Left is cut so at least one space parts it from right: left "ABCDEFGHI", right "12", width
    // 10 gives "ABCDEFG 12".
    if (out.size() + 1 + right.size() > width)
        out.resize(width > right.size() + 1 ? width - right.size() - 1 : 0);
    out.append(width - out.size() - right.size(), ' ');
    out.append(right);
    return out;
}

std::vector<std::string> split_lines(std::string_view text)
{
    // Starts with one empty line, so empty text gives one empty line, and "\n" gives one too once
    // the trailing one is dropped.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one break, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::vector<std::string> wrap(std::string_view text, std::size_t width)
{
    std::vector<std::string> out;
    for (const std::string &line : split_lines(text)) {
        // An empty line is kept as one empty piece, since the loop below adds none for it.
        if (line.empty())
            out.emplace_back();
        for (std::size_t at = 0; at < line.size(); at += width)
            out.push_back(line.substr(at, width));
    }
    return out;
}

std::string join(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &line : lines) {
        if (&line != &lines.front())
            out += kCrLf;
        out += line;
    }
    return out;
}

} // namespace emulator
