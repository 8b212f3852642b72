#include "folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace emulator::control {
namespace {

// As many links as the kernel follows in one path.
constexpr int kLinksMax = 40;

std::vector<std::string> names_of(const std::string &path)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parent_of(const std::string &folder)
{
    const auto slash = folder.rfind('/');
    return slash == 0 ? "/" : folder.substr(0, slash);
}

bool trusted(uid_t owner)
{
    return owner == 0 || owner == geteuid();
}

PathDoubt unreachable(const std::string &where, int error)
{
    return {PathDoubt::Kind::unreachable, where, 0, error};
}

// A folder looked through: only a trusted owner may rename what is in it,
// and others may add to it only when it is sticky (each entry taken from it
// is checked in turn).
PathDoubt doubt_of_folder(const std::string &folder)
{
    struct stat s {};
    if (lstat(folder.c_str(), &s) != 0)
        return unreachable(folder, errno);
    if (!trusted(s.st_uid))
        return {PathDoubt::Kind::owner, folder, s.st_uid, 0};
    if ((s.st_mode & (S_IWGRP | S_IWOTH)) && !(s.st_mode & S_ISVTX))
        return {PathDoubt::Kind::writable, folder, s.st_uid, 0};
    return {};
}

} // namespace

PathDoubt doubt_of(const std::string &path)
{
    std::deque<std::string> left;
    for (const auto &name : names_of(path))
        left.push_back(name);
    if (path.empty() || path[0] != '/') {
        char *here = getcwd(nullptr, 0);
        if (!here)
            return unreachable(".", errno);
        const auto names = names_of(here);
        std::free(here);
        left.insert(left.begin(), names.begin(), names.end());
    }
    // Each folder is checked as it is looked through; the socket's own, where
    // the walk ends, is held to more below.
    std::string at = "/";
    int links = 0;
    while (!left.empty()) {
        const std::string name = left.front();
        left.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            at = parent_of(at); // looked through on the way down
            continue;
        }
        const std::string next = joined(at, name);
        struct stat s {};
        if (lstat(next.c_str(), &s) != 0) {
            if (errno == ENOENT && left.empty())
                break; // the socket, not made yet
            return unreachable(next, errno);
        }
        if (left.empty() && !S_ISLNK(s.st_mode))
            break; // the socket, or what is in its place
        if (const PathDoubt d = doubt_of_folder(at))
            return d;
        if (S_ISLNK(s.st_mode)) {
            if (!trusted(s.st_uid))
                return {PathDoubt::Kind::owner, next, s.st_uid, 0};
            if (++links > kLinksMax)
                return unreachable(next, ELOOP);
            char to[PATH_MAX];
            const ssize_t n = readlink(next.c_str(), to, sizeof to);
            if (n < 0 || n == sizeof to)
                return unreachable(next, n < 0 ? errno : ENAMETOOLONG);
            const std::string target(to, static_cast<std::size_t>(n));
            const auto names = names_of(target);
            left.insert(left.begin(), names.begin(), names.end());
            if (target.starts_with('/'))
                at.resize(1); // back to "/"
            continue;
        }
        if (!S_ISDIR(s.st_mode))
            return unreachable(next, ENOTDIR);
        at = next;
    }
    struct stat s {};
    if (lstat(at.c_str(), &s) != 0)
        return unreachable(at, errno);
    if (s.st_uid != geteuid() || (s.st_mode & (S_IWGRP | S_IWOTH)))
        return {PathDoubt::Kind::own_folder, at, s.st_uid, 0};
    return {};
}

} // namespace emulator::control
