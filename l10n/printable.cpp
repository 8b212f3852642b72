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

void escape(std::string &out, unsigned char b)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", b);
    out += text;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (b < 0x20 || b == 0x7F) {
            escape(out, b);
            ++at;
        } else if (b == '\\') {
            out += "\\\\";
            ++at;
        } else if (b < 0x80) {
            out += text[at];
            ++at;
        } else if (const std::size_t n = sequence_length(text, at); n == 0) {
            escape(out, b);
            ++at;
        } else {
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            const bool c1 = b == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
            for (std::size_t i = 0; i < n; ++i) {
                if (c1)
                    escape(out, static_cast<unsigned char>(text[at + i]));
                else
                    out += text[at + i];
            }
            at += n;
        }
    }
    return out;
}

} // namespace l10n
