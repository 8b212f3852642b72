#include "config.h"

#include "messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd64kv32 {
namespace {

// A settings file is a dozen lines; anything far larger is not one.
constexpr off_t kMaxFileSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole file, or false with why. Opened without blocking, so a FIFO put
// in its place cannot hang the caller, and checked on the open descriptor.
bool slurp(const std::string &path, std::string &text, bool &missing, std::string &why)
{
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        why = format(tr("cannot read %s: %s"), path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        why = format(tr("cannot read %s: %s"), path.c_str(), std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        why = format(tr("%s is not a regular file"), path.c_str());
        ok = false;
    } else if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        // Root may write anything anyway; anyone else could choose the
        // device and the trace file for this user.
        why = format(tr("%s may be changed by other users (owner %u, mode %03o); make it yours "
                        "alone with chown and chmod go-w"),
                     path.c_str(), static_cast<unsigned>(st.st_uid),
                     static_cast<unsigned>(st.st_mode & 0777));
        ok = false;
    } else if (st.st_size > kMaxFileSize) {
        why = format(tr("%s is larger than %ld bytes"), path.c_str(),
                     static_cast<long>(kMaxFileSize));
        ok = false;
    }
    char buffer[4096];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = format(tr("cannot read %s: %s"), path.c_str(), std::strerror(errno));
            ok = false;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(got) > kMaxFileSize) {
            why = format(tr("%s is larger than %ld bytes"), path.c_str(),
                         static_cast<long>(kMaxFileSize));
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}

// Where the symbolic link at path points, when it is one; else empty.
std::string link_target(const std::string &path)
{
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Where a comment starts in value: a '#' first or after a blank.
std::size_t comment_at(const std::string &value)
{
    for (std::size_t at = value.find('#'); at != std::string::npos; at = value.find('#', at + 1))
        if (at == 0 || value[at - 1] == ' ' || value[at - 1] == '\t')
            return at;
    return std::string::npos;
}

} // namespace

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::vector<ConfigFile> config_files(const std::string &system_file)
{
    if (const char *only = std::getenv("RD64KV32_CONFIG"); only && *only)
        return {{only, "RD64KV32_CONFIG"}};
    std::vector<ConfigFile> files{{system_file}};
    if (const char *system = std::getenv("RD64KV32_SYSTEM_CONFIG"); system && *system)
        files[0] = {system, "RD64KV32_SYSTEM_CONFIG"};
    // Relative XDG paths are to be ignored, as the base directory rules say.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        files.push_back({std::string(xdg) + "/rd64kv32.conf"});
    else if (home && home[0] == '/')
        files.push_back({std::string(home) + "/.config/rd64kv32.conf"});
    return files;
}

bool read_config_file(const ConfigFile &file, const KeyCheck &check, Config &config,
                      std::string &why)
{
    const std::string &path = file.path;
    std::string text;
    bool missing = false;
    if (!slurp(path, text, missing, why)) {
        if (!missing)
            return false;
        // A file someone named, or a link someone made, was meant to be read.
        if (const std::string target = link_target(path); !target.empty()) {
            why = format(tr("%s is a symbolic link to %s, which does not exist"), path.c_str(),
                         target.c_str());
            return false;
        }
        if (file.named_by) {
            why = format(tr("%s names %s, which does not exist"), file.named_by, path.c_str());
            return false;
        }
        why.clear();
        return true;
    }
    if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        text.erase(0, kByteOrderMark.size());
    std::map<std::string, int> seen;
    std::string_view rest(text);
    for (int number = 1; !rest.empty(); ++number) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        const auto at = [&](const std::string &what) {
            why = format(tr("%s, line %d: %s"), path.c_str(), number, what.c_str());
            return false;
        };
        // A path cut short at a NUL would open another device than the one shown.
        if (line.find('\0') != std::string_view::npos)
            return at(tr("the line holds a NUL byte"));
        const auto equals = line.find('=');
        const std::string key = upper(trim(line.substr(0, equals)));
        if (equals == std::string_view::npos || key.empty() ||
            key.find_first_of(" \t") != std::string::npos)
            return at(format(tr("\"%s\" is not key = value"), std::string(line).c_str()));
        const std::string value(trim(line.substr(equals + 1)));
        // Paths may hold a '#', but not after a blank: that is a comment.
        if (const auto hash = comment_at(value); hash != std::string::npos)
            return at(format(tr("%s's value ends in a comment, \"%s\"; put comments on lines of "
                                "their own"),
                             key.c_str(), value.substr(hash).c_str()));
        // A no-break space or a bidirectional control would make a key
        // unknown, or a device or trace name other than the one shown.
        for (const std::string &part : {key, value})
            if (const auto hidden = l10n::first_hidden(part); !hidden.empty())
                return at(format(tr("the line holds %s, a character that does not show; retype "
                                    "it with plain spaces"),
                                 std::string(hidden).c_str()));
        std::string wrong;
        if (!check(key, value, wrong))
            return at(wrong);
        if (const auto first = seen.find(key); first != seen.end())
            return at(format(tr("%s is set again (first on line %d); delete one of the two lines"),
                             key.c_str(), first->second));
        seen[key] = number;
        config[key] = ConfigValue{value, path, number};
    }
    return true;
}

} // namespace rd64kv32
