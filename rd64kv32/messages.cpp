#include "messages.h"

#include "cp1252.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <libintl.h>
#include <sys/stat.h>

namespace rd64kv32 {
namespace {

constexpr const char *kDomain = "rd64kv32";

// The catalogues lie in share/locale beside the library's own folder when
// that exists (the build tree, or a prefix of one's own whose libdir is
// lib), else in the folder the build was configured to install them in.
std::string locale_dir()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&locale_dir), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash) + "/../share/locale";
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return path;
        }
    }
    return RD64KV32_LOCALEDIR;
}

void bind_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        bindtextdomain(kDomain, locale_dir().c_str());
        bind_textdomain_codeset(kDomain, "UTF-8");
    });
}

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
    bind_once();
    return dgettext(kDomain, msgid);
}

std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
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
