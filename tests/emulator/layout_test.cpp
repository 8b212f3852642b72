// Text as the emulated printer lays it out: folding for names, columns,
// lines broken and wrapped.
#include "layout.h"

#include <gtest/gtest.h>

namespace {

using namespace emulator;

TEST(Layout, NamesCompareAsTheirCapitals)
{
    struct Row {
        const char *a;
        const char *b;
        bool same;
    };
    const Row rows[] = {
        {"pix", "PIX", true},
        {"paz", "PAZ", true},
        {"a\xE7\xE3o", "A\xC7\xC3O", true}, // ação, code page 1252
        {"\xF7", "\xD7", false},            // division and multiplication signs
        {"\xFF", "\x9F", false},            // ÿ has no capital in the code page
        {"cartao", "cartoes", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(same_name(r.a, r.b), r.same) << r.a << " / " << r.b;
}

TEST(Layout, PairPutsTheRightColumnAtTheEndAndLetsTheLeftGiveWay)
{
    EXPECT_EQ(pair("abc", "de", 6), "abc de");
    EXPECT_EQ(pair("ab", "de", 6), "ab  de");
    EXPECT_EQ(pair("abcd", "xy", 6), "abc xy") << "one blank always parts them";
    EXPECT_EQ(pair("abcdefgh", "xy", 6), "abc xy");
    EXPECT_EQ(pair("abc", "uvwxyz", 6), "uvwxyz");
}

TEST(Layout, LinesBreakOnCrLfCrOrLfAndKeepTheirBlankLines)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(split_lines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(split_lines("a\r\n"), (Lines{"a"})) << "a last break ends the line";
    EXPECT_EQ(split_lines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(split_lines(""), (Lines{""}));
    EXPECT_EQ(wrap("abcdefg\r\n\r\nhi", 3), (Lines{"abc", "def", "g", "", "hi"}));
}

} // namespace
