// Placing and removing the symbolic link to the pseudo-terminal.
#include "link.h"

#include "messages.h"

#include <cerrno>
#include <climits>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace emulator {
namespace {

std::string read_link(const std::string &path)
{
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// A name beside link that nothing holds yet: symlink() makes it only where
// no file is, so it is ours alone once made.
bool make_beside(const std::string &target, const std::string &link, std::string &made)
{
    const auto slash = link.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : link.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? link : link.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder + "." + name + ".link-" + std::to_string(random());
        if (symlink(target.c_str(), made.c_str()) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

bool place_link(const std::string &target, const std::string &link, std::string &why)
{
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        why = format(tr("%s exists and is not a symbolic link"), printable(link).c_str());
        return false;
    }
    std::string made;
    if (!make_beside(target, link, made)) {
        why = failed(tr("cannot link %s"), link);
        return false;
    }
    // Replaced in one step, so the library never finds the link missing.
    if (rename(made.c_str(), link.c_str()) != 0) {
        why = failed(tr("cannot link %s"), link);
        unlink(made.c_str());
        return false;
    }
    return true;
}

void remove_link(const std::string &target, const std::string &link)
{
    if (!link.empty() && !target.empty() && read_link(link) == target)
        unlink(link.c_str());
}

} // namespace emulator
