// What fiscal-emulator echoes from outside (typed lines, option values, the
// --link path) reaches its terminal escaped as the library escapes names:
// nothing typed or given can move the cursor, retitle the window or hide
// what follows a NUL.
#include "emulator_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace emulator_test;
using namespace std::string_literals;

// Printable ASCII lines only: the log is English under C.UTF-8.
void expect_plain_lines(const std::string &log)
{
    // The scan stops at the first byte below 0x20 other than a newline, or at 0x7F and above, so
    // ESC, BEL, NUL, a C1 byte such as 0x9B and a UTF-8 lead byte such as 0xC2 all fail the log.
    const auto raw = std::find_if(log.begin(), log.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b != '\n' && (b < 0x20 || b >= 0x7F);
    });
    // The conditional's common type is int, so the byte streams as a hex number rather than as a
    // character, and end is never dereferenced.
    EXPECT_TRUE(raw == log.end()) << "raw byte " << std::hex
                                  << (raw == log.end() ? 0 : static_cast<unsigned char>(*raw))
                                  << " in:\n"
                                  << log;
}

TEST(Echo, ATypedNameIsShownEscapedAndWhole)
{
    EmulatorProcess p;
    ASSERT_FALSE(p.device().empty()) << p.log();
    // Each pair is what is typed and how the log must show it: bytes outside printable ASCII
    // become \xHH in upper-case hex, and a backslash doubles. The s suffix keeps the bytes after
    // the NUL, and the split literals stop an escape such as \x9D from swallowing the 0 after it.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"\x1B[2Jcheese", "\\x1B[2Jcheese"},
        {"paper-out\0junk"s, "paper-out\\x00junk"},
        {"\xC2\x9B"
         "2J \xC2\x9D"
         "0;t \x9B"
         "2J",
         "\\xC2\\x9B2J \\xC2\\x9D0;t \\x9B2J"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto &[typed, shown] : cases) {
        // Searching from the log's size before typing means an earlier case's echo cannot satisfy
        // a later one.
        const auto from = p.log().size();
        p.type(typed);
        EXPECT_TRUE(p.wait_for_log("no trigger is named \"" + shown + "\";", kNoHang, from))
            << shown << " not in:\n"
            << p.log();
    }
    expect_plain_lines(p.log());
}

TEST(Echo, OptionValuesAndPathsAreShownEscaped)
{
    // The file and its symbolic link both carry the title sequence in their names, so the paths
    // the program echoes in errors contain it too.
    const TempDir dir;
    const std::string title = "\x1B]0;owned\x07";
    const std::string title_shown = "\\x1B]0;owned\\x07";
    std::ofstream(dir.path() + "/file" + title) << "not a link";
    ASSERT_EQ(
        symlink((dir.path() + "/file" + title).c_str(), (dir.path() + "/link" + title).c_str()), 0);
    // Argument errors are expected to exit with 2, and failures over a device or link path with 1.
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string shown;
    } cases[] = {
        {"Fault", {"--fault", title}, 2, "no trigger is named " + title_shown},
        {"Baud", {"--baud", "\x1B[2J"}, 2, "--baud \\x1B[2J is not"},
        {"Roll", {"--roll", "1\xC2\x9B"}, 2, "--roll 1\\xC2\\x9B is not"},
        {"Unknown", {"--" + title}, 2, "missing value: --" + title_shown},
        {"Stray",
         {"x\x9D"
          "0;t"},
         2,
         "unexpected argument: x\\x9D0;t"},
        {"Device", {"--device", dir.path() + "/" + title}, 1, "/" + title_shown},
        {"LinkOverAFile", {"--link", dir.path() + "/file" + title}, 1, "/file" + title_shown},
        {"LinkOverTheUsersLink",
         {"--link", dir.path() + "/link" + title},
         1,
         "/link" + title_shown + " is a symbolic link to " + dir.path() + "/file" + title_shown},
        {"ShortOption", {"-\x1B"}, 2, "missing value: -\\x1B\n"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh process, which must exit rather than serve.
        EmulatorProcess p(c.args);
        EXPECT_EQ(p.wait_exit(kNoHang), c.status) << c.name;
        EXPECT_NE(p.log().find(c.shown), std::string::npos) << c.name << ":\n" << p.log();
        expect_plain_lines(p.log());
    }
}

TEST(Echo, TheLinkMadeIsShownEscaped)
{
    const TempDir dir;
    EmulatorProcess p({"--link", dir.path() + "/COM1\x1B[2J"});
    ASSERT_FALSE(p.device().empty()) << p.log();
    // The expected line joins the escaped link name with the device name taken from the log.
    EXPECT_TRUE(p.wait_for_log("linked " + dir.path() + "/COM1\\x1B[2J -> " + p.device(), kNoHang))
        << p.log();
    expect_plain_lines(p.log());
}

} // namespace
