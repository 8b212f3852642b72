#include "l10n.h"

#include <cerrno>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <libintl.h>
#include <sys/stat.h>

namespace l10n {
namespace {

bool is_folder(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The absolute path of the program or shared library this code is part of,
// as the kernel mapped it: the loader's own name for it can be relative to a
// working directory that has changed since (LD_LIBRARY_PATH=lib).
std::string own_file()
{
    const auto here = reinterpret_cast<std::uintptr_t>(&own_file);
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return {};
    std::string found;
    char *line = nullptr;
    std::size_t size = 0;
    while (found.empty() && getline(&line, &size, maps) > 0) {
        unsigned long start = 0, end = 0;
        int path_at = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &path_at) < 2 ||
            here < start || here >= end || line[path_at] != '/')
            continue;
        found = line + path_at;
        found.erase(found.find_last_not_of('\n') + 1);
        constexpr std::string_view kDeleted = " (deleted)";
        if (found.ends_with(kDeleted))
            found.erase(found.size() - kDeleted.size());
    }
    std::free(line);
    std::fclose(maps);
    return found;
}

std::string locale_dir(const char *relative_dir, const char *installed_dir)
{
    const std::string file = own_file();
    const auto slash = file.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = file.substr(0, slash + 1);
        if (*relative_dir && is_folder(folder + relative_dir))
            return folder + relative_dir;
        if (is_folder(folder + "../share/locale"))
            return folder + "../share/locale";
    }
    return installed_dir;
}

// One printf conversion as far as its arguments go: its position if it has
// one, '*' for each width or precision taken from an argument, its length
// and its letter.
using Conversion = std::string;

std::optional<std::vector<Conversion>> conversions(const char *text)
{
    std::vector<Conversion> out;
    for (const char *p = std::strchr(text, '%'); p; p = std::strchr(p, '%')) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        Conversion c;
        const auto digits = [&p] {
            std::string d;
            while (*p >= '0' && *p <= '9')
                d += *p++;
            return d;
        };
        const char *start = p;
        if (const std::string n = digits(); !n.empty() && *p == '$')
            c += n + *p++;
        else
            p = start;
        p += std::strspn(p, "-+ #0'I");
        const auto width = [&] {
            if (*p == '*') {
                c += *p++;
                if (const std::string n = digits(); !n.empty()) {
                    if (*p != '$')
                        return false;
                    c += n + *p++;
                }
            } else {
                digits();
            }
            return true;
        };
        if (!width())
            return std::nullopt;
        if (*p == '.') {
            if (*++p == '*')
                c += '.';
            if (!width())
                return std::nullopt;
        }
        const std::size_t length = std::strspn(p, "hlLqjzZt");
        c.append(p, length);
        p += length;
        // v: Qt's progress bar text takes %v (and %m, %p) as printf does not.
        if (!*p || !std::strchr("diouxXeEfFgGaAcspCSmv", *p))
            return std::nullopt;
        c += *p++;
        out.push_back(c);
    }
    return out;
}

} // namespace

bool same_conversions(const char *original, const char *translation)
{
    const auto want = conversions(original);
    return want && want == conversions(translation);
}

// Both keep errno as it was: callers write format(tr(...), strerror(errno))
// and the arguments may be evaluated in either order.
Domain::Domain(const char *name, const char *relative_dir, const char *installed_dir) : m_name(name)
{
    const int error = errno;
    bindtextdomain(m_name, locale_dir(relative_dir, installed_dir).c_str());
    bind_textdomain_codeset(m_name, "UTF-8");
    errno = error;
}

const char *Domain::translate(const char *msgid) const
{
    const int error = errno;
    const char *translation = dgettext(m_name, msgid);
    const bool taken = translation == msgid || same_conversions(msgid, translation);
    errno = error;
    return taken ? translation : msgid;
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

} // namespace l10n
