#include "cp1252.h"

#include <gtest/gtest.h>

namespace {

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
    if (GetParam().byte < 0)
        EXPECT_FALSE(byte.has_value());
    else
        EXPECT_EQ(byte, static_cast<unsigned char>(GetParam().byte));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Encode,
    testing::Values(CodeCase{"Esc", 0x1B, 0x1B}, CodeCase{"CCedilla", U'ç', 0xE7},
                    CodeCase{"ATilde", U'ã', 0xE3}, CodeCase{"Euro", U'€', 0x80},
                    CodeCase{"LeftDoubleQuote", U'“', 0x93}, CodeCase{"YDiaeresis", U'Ÿ', 0x9F},
                    CodeCase{"UndefinedByte81", 0x81, 0x81},
                    CodeCase{"C1ControlNotInPage", 0x85, -1}, CodeCase{"LStroke", U'ł', -1},
                    CodeCase{"Arrow", U'→', -1}, CodeCase{"Emoji", 0x1F600, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cp1252, TextWithAnUnrepresentableCharacterIsRefusedWhole)
{
    EXPECT_EQ(cp1252::fromUtf32(U"Promoção €5"), std::string("Promo\xE7\xE3o \x80"
                                                             "5"));
    EXPECT_FALSE(cp1252::fromUtf32(U"Łódź").has_value());
}

TEST(Cp1252, Utf8ForTerminals)
{
    EXPECT_EQ(cp1252::toUtf8("Impress\xE3o \x80 \x93ok\x94"), "Impressão € “ok”");
}

} // namespace
