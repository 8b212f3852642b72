// --link: the name the terminal is reached by, made under a name of its own
// and replaced only when it is an earlier emulator's.
#include "named_rows.h"
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;

TEST(Program, LinkOverSomethingElseIsRefusedAndLeftAlone)
{
    TempDir dir;
    std::FILE *f = std::fopen((dir / "COM1").c_str(), "w");
    std::fputs("mine", f);
    std::fclose(f);
    EmulatorProcess p({"--link", dir / "COM1"});
    EXPECT_EQ(p.wait_exit(kNoHang), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "COM1"));
    EXPECT_EQ(std::filesystem::file_size(dir / "COM1"), 4u);
}

struct UsersLinkCase {
    const char *name;
    const char *target; // in the test's folder unless absolute
};

class UsersLink : public testing::TestWithParam<UsersLinkCase> {};

// Only a link to a /dev/pts/ terminal is an earlier emulator's to replace.
TEST_P(UsersLink, IsRefusedAndLeftAlone)
{
    TempDir dir;
    std::FILE *f = std::fopen((dir / "file").c_str(), "w");
    std::fclose(f);
    std::filesystem::create_directory(dir / "folder");
    const std::string target =
        GetParam().target[0] == '/' ? GetParam().target : dir / GetParam().target;
    ASSERT_EQ(symlink(target.c_str(), (dir / "COM1").c_str()), 0);
    {
        EmulatorProcess p({"--link", dir / "COM1"});
        EXPECT_EQ(p.wait_exit(kNoHang), 1);
        EXPECT_NE(p.log().find(dir / "COM1" + " is a symbolic link to " + target +
                               ", not to a pseudo-terminal; it is left alone\n"),
                  std::string::npos)
            << p.log();
    }
    EXPECT_EQ(link_target(dir / "COM1"), target);
    EXPECT_TRUE(std::filesystem::exists(dir / "file"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

INSTANTIATE_TEST_SUITE_P(Program, UsersLink,
                         testing::Values(UsersLinkCase{"ToAFile", "file"},
                                         UsersLinkCase{"ToAFolder", "folder"},
                                         UsersLinkCase{"ToNothing", "gone"},
                                         UsersLinkCase{"ToASystemFile", "/etc/hostname"},
                                         UsersLinkCase{"ToTheTerminalMaker", "/dev/pts/ptmx"},
                                         UsersLinkCase{"ToATerminalOfAnotherName", "/dev/tty1"}),
                         named_rows::ByName());

struct LinkTakenCase {
    const char *name;
    std::string link;       // in the test's folder
    const char *old_target; // a link already there, or none
};

class LinkTaken : public testing::TestWithParam<LinkTakenCase> {};

TEST_P(LinkTaken, NamesTheTerminalAndGoesAtTheEnd)
{
    TempDir dir;
    const std::string link = dir / GetParam().link;
    if (GetParam().old_target) {
        ASSERT_EQ(symlink(GetParam().old_target, link.c_str()), 0);
    }
    EmulatorProcess p({"--link", link});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_EQ(link_target(link), p.device());
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Program, LinkTaken,
    testing::Values(LinkTakenCase{"EarlierEmulatorsLink", "COM1", "/dev/pts/987654"},
                    // The longest name a folder takes leaves room for the
                    // hidden name the link is made under.
                    LinkTakenCase{"LongestName", std::string(NAME_MAX, 'L'), nullptr}),
    named_rows::ByName());

// The link is made under a name of its own, so files beside it that happen
// to carry the names a link might pass through are never touched.
TEST(Program, FilesBesideTheLinkAreLeftAlone)
{
    TempDir dir;
    const std::string link = dir / "L3";
    for (const char *name : {"L3.new", ".L3.new", "L3.tmp"}) {
        std::FILE *f = std::fopen((dir / name).c_str(), "w");
        std::fputs("mine", f);
        std::fclose(f);
    }
    {
        EmulatorProcess p({"--link", link});
        ASSERT_FALSE(p.device().empty()) << p.log();
        EXPECT_EQ(link_target(link), p.device());
        p.type("hang-up");
        ASSERT_TRUE(p.wait_for_log("armed for the next command: hang-up", kNoHang));
        FarEnd(link).exchange(kReadingX);
        ASSERT_TRUE(p.wait_for_log("a new line takes its place", kNoHang)) << p.log();
        ASSERT_TRUE(p.wait_for_log("linked", kNoHang, p.log().find("a new line")));
        EXPECT_EQ(link_target(link), p.device_named_last());
        p.close_input();
        EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    }
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(dir / ""))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".L3.new", "L3.new", "L3.tmp"}));
    for (const auto &name : left)
        EXPECT_EQ(std::filesystem::file_size(dir / name), 4u) << name;
}

} // namespace
