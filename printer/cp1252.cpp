/*
 * Converts between code page 1252 bytes and Unicode. encode and decode handle single characters:
 * bytes below 0x80 and from 0xA0 up equal their code points, and only 0x80 to 0x9F go through the
 * 32-entry table. The whole-text functions apply them in a loop. fromUtf8 first splits UTF-8 with
 * next_code_point and puts '?' where encode fails.
 */
#include "cp1252.h"

#include <array>

namespace cp1252 {
namespace {

// 0x80 to 0x9F; the rest of the page is Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::optional<unsigned char> encode(char32_t c)
{
    // Outside the two shared ranges the table is searched linearly; a match at index i becomes
    // byte 0x80 + i.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

char32_t decode(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t(byte);
}

std::optional<std::string> fromUtf32(std::u32string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) {
        const auto byte = encode(c);
        // One unrepresentable character discards the whole result; an empty text gives an empty
        // string, not nullopt.
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

std::u32string toUtf32(std::string_view bytes)
{
    std::u32string text;
    text.reserve(bytes.size());
    for (char b : bytes)
        text.push_back(decode(static_cast<unsigned char>(b)));
    return text;
}

std::string toUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const char32_t c = decode(static_cast<unsigned char>(b));
        // Byte 0xE9 decodes to U+00E9 and takes the two-byte branch, giving C3 A9; the last branch
        // writes three bytes, enough for code points up to U+FFFF.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// One code point from the front of text; U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view &text)
{
    // text must be non-empty; fromUtf8's loop only calls this while bytes remain.
    const auto lead = static_cast<unsigned char>(text[0]);
    const int extra = lead < 0x80         ? 0
                      : (lead >> 5) == 6  ? 1
                      : (lead >> 4) == 14 ? 2
                      : (lead >> 3) == 30 ? 3
                                          : -1;
    if (extra < 0 || text.size() < static_cast<std::size_t>(extra) + 1) {
        text.remove_prefix(1);
        return U'\uFFFD';
    }
    // The lead byte keeps its payload bits, 0x3F >> extra. For C3 A9, extra is 1 and c starts as
    // 0x03. After the loop c is (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b >> 6) != 2) {
            // Only the lead byte is dropped, so the bytes after it are read again as possible lead
            // bytes.
            text.remove_prefix(1);
            return U'\uFFFD';
        }
        c = (c << 6) | (b & 0x3F);
    }
    text.remove_prefix(extra + 1);
    return c;
}

} // namespace

std::string fromUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto byte = encode(next_code_point(utf8));
        out += byte ? static_cast<char>(*byte) : '?';
    }
    return out;
}

} // namespace cp1252
