/*
 * Checks the cp1252 conversions with table rows and single tests. These cover a round trip of all
 * 256 byte values through UTF-32, encode of single code points, whole-text refusal by fromUtf32,
 * UTF-8 for terminals, and the question marks fromUtf8 substitutes. Each parameterized suite names
 * its rows through named_rows::ByName, and PrintTo prints only the row name, so a failure reads by
 * its case.
 */
#include "cp1252.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Byte values 0 to 255 go in, in order, so each byte, including one such as 0x81 that the code
// page leaves undefined, must come back unchanged; has_value is asserted before the dereference.
TEST(Cp1252, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const auto back = cp1252::fromUtf32(cp1252::toUtf32(all));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

struct CodeCase {
    const char *name;
    char32_t unicode;
    int byte; // -1: not representable
    friend void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }
};

class Encode : public testing::TestWithParam<CodeCase> {};

TEST_P(Encode, MapsCodePoint)
{
    const auto byte = cp1252::encode(GetParam().unicode);
    // A negative byte column means encode must give no value; otherwise the optional is compared
    // with the byte as unsigned char, so 0x80 is not sign-extended.
    if (GetParam().byte < 0)
        EXPECT_FALSE(byte.has_value());
    else
        EXPECT_EQ(byte, static_cast<unsigned char>(GetParam().byte));
}

// The C1 range is checked both ways: 0x81 maps to itself while 0x85 has no byte, and the euro sign
// and the curly quote come from the code page's own slots 0x80 and 0x93.
INSTANTIATE_TEST_SUITE_P(
    Cases, Encode,
    testing::Values(CodeCase{"Esc", 0x1B, 0x1B}, CodeCase{"CCedilla", U'ç', 0xE7},
                    CodeCase{"ATilde", U'ã', 0xE3}, CodeCase{"Euro", U'€', 0x80},
                    CodeCase{"LeftDoubleQuote", U'“', 0x93}, CodeCase{"YDiaeresis", U'Ÿ', 0x9F},
                    CodeCase{"UndefinedByte81", 0x81, 0x81},
                    CodeCase{"C1ControlNotInPage", 0x85, -1}, CodeCase{"LStroke", U'ł', -1},
                    CodeCase{"Arrow", U'→', -1}, CodeCase{"Emoji", 0x1F600, -1}),
    named_rows::ByName());

TEST(Cp1252, TextWithAnUnrepresentableCharacterIsRefusedWhole)
{
    // The literal is split after \x80 because a following '5' would otherwise extend the hex
    // escape; a single ł makes the whole result empty rather than partly converted.
    EXPECT_EQ(cp1252::fromUtf32(U"Promoção €5"), std::string("Promo\xE7\xE3o \x80"
                                                             "5"));
    EXPECT_FALSE(cp1252::fromUtf32(U"Łódź").has_value());
}

TEST(Cp1252, Utf8ForTerminals)
{
    EXPECT_EQ(cp1252::toUtf8("Impress\xE3o \x80 \x93ok\x94"), "Impressão € “ok”");
}

struct Cp1252Case {
    const char *name;
    std::string utf8;
    std::string cp1252;
    friend void PrintTo(const Cp1252Case &c, std::ostream *os) { *os << c.name; }
};

class FromUtf8 : public testing::TestWithParam<Cp1252Case> {};

// fromUtf8 returns a string instead of refusing: a character outside the code page, a cut sequence
// and a stray continuation byte each become one '?', e.g. a E2 9C 93 z gives a?z.
TEST_P(FromUtf8, GivesQuestionMarksForWhatItCannotWrite)
{
    EXPECT_EQ(cp1252::fromUtf8(GetParam().utf8), GetParam().cp1252);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromUtf8,
    testing::Values(Cp1252Case{"Ascii", "COM1 (/dev/ttyS0)", "COM1 (/dev/ttyS0)"},
                    Cp1252Case{"Accents", "não é possível", "n\xE3o \xE9 poss\xEDvel"},
                    Cp1252Case{"EuroSign", "\xE2\x82\xAC", "\x80"},
                    Cp1252Case{"OutsideTheCodePage", "a\xE2\x9C\x93z", "a?z"},
                    Cp1252Case{"CutSequence", "a\xC3", "a?"},
                    Cp1252Case{"StrayContinuation", "\x80x", "?x"}),
    named_rows::ByName());

} // namespace
