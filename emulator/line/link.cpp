// Placing and removing the symbolic link to the pseudo-terminal.
#include "link.h"

#include "messages.h"

#include <cerrno>
#include <climits>
#include <random>
#include <string_view>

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

// What an emulator links to: a pseudo-terminal's /dev/pts/N, there or gone.
bool is_terminal_name(const std::string &target)
{
    constexpr std::string_view kPts = "/dev/pts/";
    const std::string_view number =
        std::string_view(target).substr(target.starts_with(kPts) ? kPts.size() : target.size());
    return !number.empty() && number.size() <= 10 &&
           number.find_first_not_of("0123456789") == std::string_view::npos;
}

// A name beside link that nothing holds yet: symlink() makes it only where
// no file is, so it is ours alone once made. Its length does not depend on
// link's, so any name link may have leaves room for it.
bool make_beside(const std::string &target, const std::string &link, std::string &made)
{
    const auto slash = link.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : link.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = folder + ".fiscal-emulator-link-" + std::to_string(random());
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
    // Only an earlier emulator's link is ours to replace; any other is the user's.
    if (const std::string old = read_link(link); S_ISLNK(st.st_mode) && !is_terminal_name(old)) {
        why = format(tr("%s is a symbolic link to %s, not to a pseudo-terminal; it is left alone"),
                     printable(link).c_str(), printable(old).c_str());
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
