#include "l10n.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

#include <dlfcn.h>
#include <libintl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace l10n {
namespace {

// The shared library or the program this code is part of.
std::string own_file()
{
    Dl_info info{};
    link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&own_file), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) &&
        map && map->l_name && *map->l_name)
        return map->l_name;
    // The program's own entry has no name.
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string locale_dir(const char *installed_dir)
{
    std::string path = own_file();
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) {
        path = path.substr(0, slash) + "/../share/locale";
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return path;
    }
    return installed_dir;
}

} // namespace

Domain::Domain(const char *name, const char *installed_dir) : m_name(name)
{
    bindtextdomain(m_name, locale_dir(installed_dir).c_str());
    bind_textdomain_codeset(m_name, "UTF-8");
}

const char *Domain::translate(const char *msgid) const
{
    return dgettext(m_name, msgid);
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
