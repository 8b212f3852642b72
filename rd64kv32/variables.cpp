/*
 * Copies bytes into out, up to RD64KV32_VARIABLES_MAX characters plus a terminating NUL. When
 * escape is set, each byte outside is_text is written as <XX>. It returns how many bytes were
 * consumed and how many characters were written.
 */
#include "variables.h"

#include "rd64kv32.h"

#include <cstdio>

namespace rd64kv32 {
namespace {

bool is_text(unsigned char b)
{
    if (b == '\t' || b == '\n' || b == '\r')
        return true;
    // '<' is escaped so that a literal one cannot be read as the start of an escape.
    if (b < 0x20 || b == 0x7F || b == '<')
        return false;
    return b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
}

} // namespace

Rendered render(std::string_view data, bool escape, char *out)
{
    constexpr std::size_t kRoom = RD64KV32_VARIABLES_MAX;
    Rendered r{0, 0};
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (!escape || is_text(b)) {
            if (r.characters + 1 > kRoom)
                break;
            out[r.characters++] = c;
        } else {
            // An escape is never split. With three characters of room left, rendering stops there.
            if (r.characters + 4 > kRoom)
                break;
            std::snprintf(out + r.characters, 5, "<%02X>", b);
            r.characters += 4;
        }
        ++r.bytes;
    }
    out[r.characters] = '\0';
    return r;
}

} // namespace rd64kv32
