// Whether another user could swap a control socket under its path: rename a
// folder on the way, or a link in one, and put a socket of their own in its
// place. The printer checks before it makes its socket, fiscal-printer-ctl
// before it trusts one.
#pragma once

#include <string>

#include <sys/types.h>

namespace emulator::control {

struct PathDoubt {
    enum class Kind {
        none,
        // A folder or link on the way cannot be looked at: error says why.
        unreachable,
        // A folder or link on the way belongs to another user (owner).
        owner,
        // Others may write to a folder on the way that is not sticky.
        writable,
        // The socket's own folder is not this user's, or others may write to it.
        own_folder,
    };
    Kind kind = Kind::none;
    // The folder or link, with the links before it resolved.
    std::string where;
    uid_t owner = 0;
    int error = 0;

    explicit operator bool() const { return kind != Kind::none; }
};

// Walks every folder of path from / down (a relative path from the working
// folder), following links as the kernel does. Folders and links of root or
// of this user are trusted; a folder others may write to only when sticky,
// since then each entry taken from it is checked in turn (so /tmp/mine is
// fine, /tmp/theirs is not). The socket's own folder must be this user's and
// writable by nobody else. Running as root, only root's are trusted.
PathDoubt doubt_of(const std::string &path);

} // namespace emulator::control
