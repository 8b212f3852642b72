// The way to the control socket: no folder or link on it that another user
// could swap (the printer will not make its socket there, fiscal-printer-ctl
// will not trust one there), only the printer's own socket removed at its
// end, and no connect that waits on a printer that does not take it.
//
// The tests run as root: "another user" is a folder or link the test makes
// and gives to user 65534. Root's own folders are trusted like the user's.
#include "control_client.h"
#include "ctl_run.h"
#include "folders.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace emulator_test::paths {
namespace {

using emulator::control::doubt_of;
using Kind = emulator::control::PathDoubt::Kind;

constexpr uid_t kAnother = 65534;

struct Folder {
    const char *path; // under the test's folder
    mode_t mode;
    uid_t owner = 0;
};

struct Link {
    const char *path;
    const char *target; // one from / is under the test's folder
    uid_t owner = 0;
};

struct Way {
    const char *name;
    std::vector<Folder> folders;
    std::vector<Link> links;
    const char *socket; // under the test's folder
    Kind kind;
    const char *where; // the folder or link named, under the test's folder
    // Run from this folder (under the test's), the socket named from it.
    const char *from = nullptr;
};
using named_rows::PrintTo;

// What both programs say, in English, for each kind of doubt.
std::string says(Kind kind)
{
    switch (kind) {
    case Kind::owner:
        return "belongs to user 65534";
    case Kind::writable:
        return "others may write to the folder";
    case Kind::own_folder:
        return "only this user may write to";
    case Kind::unreachable:
        return "Too many levels of symbolic links";
    case Kind::none:
        break;
    }
    return "";
}

// A socket of the test's own at path, listening with a queue of backlog;
// -1 when one cannot be bound there.
int listener(const std::string &path, int backlog = 16)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    path.copy(to.sun_path, sizeof to.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool exists(const std::string &path)
{
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

class ControlPath : public ::testing::TestWithParam<Way> {};

TEST_P(ControlPath, IsRefusedWhenAnotherUserMayChangeIt)
{
    const Way &way = GetParam();
    const bool foreign =
        std::ranges::any_of(way.folders, [](const Folder &f) { return f.owner != 0; }) ||
        std::ranges::any_of(way.links, [](const Link &l) { return l.owner != 0; });
    if (foreign && geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    TempDir dir;
    for (const Folder &f : way.folders) {
        ASSERT_EQ(mkdir((dir / f.path).c_str(), 0700), 0) << f.path;
        ASSERT_EQ(chmod((dir / f.path).c_str(), f.mode), 0);
        if (f.owner) {
            ASSERT_EQ(chown((dir / f.path).c_str(), f.owner, f.owner), 0);
        }
    }
    for (const Link &l : way.links) {
        const std::string target = l.target[0] == '/' ? dir.path() + l.target : l.target;
        ASSERT_EQ(symlink(target.c_str(), (dir / l.path).c_str()), 0) << l.path;
        if (l.owner) {
            ASSERT_EQ(lchown((dir / l.path).c_str(), l.owner, l.owner), 0);
        }
    }
    const std::string where = dir / way.where;
    std::string path = dir / way.socket;
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    if (way.from) {
        ASSERT_EQ(chdir((dir / way.from).c_str()), 0);
        path = way.socket;
    }
    struct Back {
        const char *to;
        ~Back() { [[maybe_unused]] const int r = chdir(to); }
    } back{here};

    const auto doubt = doubt_of(path);
    EXPECT_EQ(doubt.kind, way.kind) << doubt.where;
    if (way.kind != Kind::none) {
        EXPECT_EQ(doubt.where, where);
    }

    EmulatorProcess printer({"--control", path});
    if (way.kind == Kind::none) {
        ControlClient client(path);
        EXPECT_TRUE(client.returned("query-status").contains("clock"));
        const Ran ran = run_ctl(dir, {path, "status"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return;
    }
    EXPECT_EQ(printer.wait_exit(kNoHang), 1);
    EXPECT_NE(printer.log().find(where), std::string::npos) << printer.log();
    EXPECT_NE(printer.log().find(says(way.kind)), std::string::npos) << printer.log();
    EXPECT_FALSE(exists(path)) << "no socket made";

    // A printer of another's in its place is not even connected to.
    const int fake = listener(path);
    const Ran ran = run_ctl(dir, {path, "trigger", "paper-out"});
    EXPECT_EQ(ran.status, 1) << ran.err;
    if (way.kind != Kind::unreachable) {
        EXPECT_NE(ran.err.find("not trusted"), std::string::npos) << ran.err;
    }
    EXPECT_NE(ran.err.find(where), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find(says(way.kind)), std::string::npos) << ran.err;
    if (fake >= 0) {
        EXPECT_LT(accept(fake, nullptr, nullptr), 0) << "fiscal-printer-ctl connected";
        close(fake);
    }
}

// The socket at shared/mine/p.sock unless said; "theirs" are another user's.
INSTANTIATE_TEST_SUITE_P(
    ControlSocket, ControlPath,
    ::testing::Values(
        Way{"AllOurs",
            {{"shared", 0755}, {"shared/mine", 0700}},
            {},
            "shared/mine/p.sock",
            Kind::none,
            ""},
        Way{"StickyFolderOpenToAll",
            {{"shared", 01777}, {"shared/mine", 0700}},
            {},
            "shared/mine/p.sock",
            Kind::none,
            ""},
        Way{"FolderOpenToAll",
            {{"shared", 0777}, {"shared/mine", 0700}},
            {},
            "shared/mine/p.sock",
            Kind::writable,
            "shared"},
        Way{"FolderOpenToItsGroup",
            {{"shared", 0775}, {"shared/mine", 0700}},
            {},
            "shared/mine/p.sock",
            Kind::writable,
            "shared"},
        Way{"FolderOfAnotherUser",
            {{"shared", 0755, kAnother}, {"shared/mine", 0700}},
            {},
            "shared/mine/p.sock",
            Kind::owner,
            "shared"},
        Way{"AnotherUsersFolderInAStickyOne",
            {{"shared", 01777}, {"shared/theirs", 0755, kAnother}, {"shared/theirs/mine", 0700}},
            {},
            "shared/theirs/mine/p.sock",
            Kind::owner,
            "shared/theirs"},
        Way{"OwnFolderOfAnotherUser",
            {{"shared", 0755}, {"shared/mine", 0700, kAnother}},
            {},
            "shared/mine/p.sock",
            Kind::own_folder,
            "shared/mine"},
        Way{"OwnFolderOpenToAll",
            {{"shared", 0755}, {"shared/mine", 0777}},
            {},
            "shared/mine/p.sock",
            Kind::own_folder,
            "shared/mine"},
        Way{"OwnFolderStickyOpenToAll",
            {{"shared", 0755}, {"shared/mine", 01777}},
            {},
            "shared/mine/p.sock",
            Kind::own_folder,
            "shared/mine"},
        Way{"OurLinkToOurFolder",
            {{"shared", 01777}, {"mine", 0700}},
            {{"shared/link", "../mine"}},
            "shared/link/p.sock",
            Kind::none,
            ""},
        Way{"AnotherUsersLinkInAStickyFolder",
            {{"shared", 01777}, {"mine", 0700}},
            {{"shared/link", "../mine", kAnother}},
            "shared/link/p.sock",
            Kind::owner,
            "shared/link"},
        Way{"OurLinkInAnOpenFolder",
            {{"shared", 0777}, {"mine", 0700}},
            {{"shared/link", "../mine"}},
            "shared/link/p.sock",
            Kind::writable,
            "shared"},
        Way{"OurLinkIntoAnOpenFolder",
            {{"shared", 0755}, {"open", 0777}, {"open/mine", 0700}},
            {{"shared/link", "/open/mine"}},
            "shared/link/p.sock",
            Kind::writable,
            "open"},
        Way{"LinksInALoop",
            {{"shared", 0755}},
            {{"shared/a", "b"}, {"shared/b", "a"}},
            "shared/a/p.sock",
            Kind::unreachable,
            "shared/a"},
        Way{"RelativeFromInsideAnOpenFolder",
            {{"open", 0777}, {"open/mine", 0700}},
            {},
            "p.sock",
            Kind::writable,
            "open",
            "open/mine"}),
    named_rows::ByName());

struct Swap {
    const char *name;
    // Done by the user while the printer runs: what ends up at the path is
    // a socket of the test's own.
    const char *moved_from;
    const char *moved_to;
    const char *left_behind; // where the printer's socket went, "" when gone
};

class RemovedAtItsEnd : public ::testing::TestWithParam<Swap> {};

TEST_P(RemovedAtItsEnd, OnlyThePrintersOwnSocket)
{
    const Swap &swap = GetParam();
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mine").c_str(), 0700), 0);
    const std::string path = dir / "mine/p.sock";
    EmulatorProcess printer({"--control", path});
    ASSERT_TRUE(printer.wait_for_log("FISCAL_PRINTER_CONTROL=", kNoHang)) << printer.log();
    ASSERT_EQ(rename((dir / swap.moved_from).c_str(), (dir / swap.moved_to).c_str()), 0);
    mkdir((dir / "mine").c_str(), 0700);
    const int other = listener(path);
    ASSERT_GE(other, 0);
    printer.close_input();
    EXPECT_EQ(printer.wait_exit(kNoHang), 0) << printer.log();
    EXPECT_TRUE(exists(path)) << "the other socket is left alone";
    if (*swap.left_behind) {
        EXPECT_TRUE(exists(dir / swap.left_behind));
    } else {
        EXPECT_FALSE(exists(dir / swap.moved_to + "/p.sock")) << "the printer's went with it";
    }
    close(other);
}

INSTANTIATE_TEST_SUITE_P(ControlSocket, RemovedAtItsEnd,
                         ::testing::Values(Swap{"FolderMoved", "mine", "moved", ""},
                                           Swap{"SocketMoved", "mine/p.sock", "old.sock",
                                                "old.sock"}),
                         named_rows::ByName());

// A listener whose queue is full, as a printer stopped with SIGSTOP leaves
// it: another printer at its path and fiscal-printer-ctl both decide at once.
TEST(ControlSocket, AFullQueueIsBusyOrStoppedNotAHang)
{
    TempDir dir;
    const std::string path = dir / "p.sock";
    const int stopped = listener(path, 0);
    ASSERT_GE(stopped, 0);
    std::vector<int> queued;
    for (int fd = 0; fd >= 0;) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        path.copy(to.sun_path, sizeof to.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ASSERT_EQ(errno, EAGAIN) << "the queue fills";
            close(fd);
            fd = -1;
        } else {
            queued.push_back(fd);
        }
        ASSERT_LT(queued.size(), 100u) << "the queue never filled";
    }

    EmulatorProcess second({"--control", path});
    EXPECT_EQ(second.wait_exit(kNoHang), 1) << second.log();
    EXPECT_NE(second.log().find("another printer listens on the control socket " + path +
                                " but is busy or stopped"),
              std::string::npos)
        << second.log();
    EXPECT_TRUE(exists(path)) << "left alone";

    const Ran ran = run_ctl(dir, {path, "status"});
    EXPECT_EQ(ran.status, 1) << "-1: it hung";
    EXPECT_NE(ran.err.find("busy or stopped"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("nothing was sent"), std::string::npos) << ran.err;

    for (const int fd : queued)
        close(fd);
    close(stopped);
}

} // namespace
} // namespace emulator_test::paths
