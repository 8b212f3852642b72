#include "messages.h"

#include "cp1252.h"

#include <string>

namespace rd64kv32 {
namespace {

// One code point from the front of text; U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view &text)
{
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
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b >> 6) != 2) {
            text.remove_prefix(1);
            return U'\uFFFD';
        }
        c = (c << 6) | (b & 0x3F);
    }
    text.remove_prefix(extra + 1);
    return c;
}

} // namespace

const char *tr(const char *msgid)
{
    static const l10n::Domain domain("rd64kv32", RD64KV32_LOCALEDIR);
    return domain.translate(msgid);
}

std::string to_cp1252(std::string_view utf8)
{
    std::string out;
    while (!utf8.empty()) {
        const auto byte = cp1252::encode(next_code_point(utf8));
        out += byte ? static_cast<char>(*byte) : '?';
    }
    return out;
}

} // namespace rd64kv32
