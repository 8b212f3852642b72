#include "printable.h"

#include <cstdio>

namespace l10n {
namespace {

bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

// The length of the valid UTF-8 sequence at text[at], a byte beyond ASCII;
// 0 when it is none (stray, overlong, a surrogate, past U+10FFFF, cut short).
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(byte(1), low, high) && continuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3))
                   ? 4
                   : 0;
    }
    return 0;
}

// Code points that change how a line reads without showing: the C1
// controls, blanks other than the space, zero-width and joining marks, the
// bidirectional controls (U+202E turns the rest of a line around), the
// byte-order mark and the tags.
bool hidden(char32_t c)
{
    return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x61C || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

char32_t decode(std::string_view text, std::size_t at, std::size_t n)
{
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(text[at]) & kLeadBits[n];
    for (std::size_t i = 1; i < n; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return c;
}

// How many bytes at text[at] are escaped: a control or a stray byte alone,
// a hidden code point whole; 0 for a character kept as it is.
std::size_t escaped_length(std::string_view text, std::size_t at)
{
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x20 || b == 0x7F)
        return 1;
    if (b < 0x80)
        return 0;
    const std::size_t n = sequence_length(text, at);
    if (n == 0)
        return 1;
    return hidden(decode(text, at, n)) ? n : 0;
}

void escape(std::string &out, unsigned char b)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", b);
    out += text;
}

std::size_t length_at(std::string_view text, std::size_t at)
{
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t n = b < 0x80 ? 1 : sequence_length(text, at);
    return n == 0 ? 1 : n;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\\') {
            out += "\\\\";
            ++at;
        } else if (const std::size_t n = escaped_length(text, at); n > 0) {
            for (std::size_t i = 0; i < n; ++i)
                escape(out, static_cast<unsigned char>(text[at + i]));
            at += n;
        } else {
            const std::size_t whole = length_at(text, at);
            out.append(text, at, whole);
            at += whole;
        }
    }
    return out;
}

std::string_view first_hidden(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); at += length_at(text, at))
        if (const std::size_t n = escaped_length(text, at); n > 0)
            return text.substr(at, n);
    return {};
}

} // namespace l10n
