/*
 * Checks frame::general and frame::check against exact byte strings framed by kEsc and pipes.
 * General rows set parameters by their one-based number, and the expected frames show that empty
 * parameters leave no separator, that text goes through untouched and that the code is written as
 * given. Check rows feed the eight check-panel fields and expect code 57, with every position kept
 * and a CRLF pair after the last field.
 */
#include "frame.h"
#include "named_rows.h"

#include <gtest/gtest.h>

namespace {

// One escape byte, used at both ends of every expected frame.
const std::string E(1, frame::kEsc);

struct GeneralCase {
    const char *name;
    std::string code;
    std::vector<std::pair<int, std::string>> parameters; // parameter number, text
    std::string expected;
    friend void PrintTo(const GeneralCase &c, std::ostream *os) { *os << c.name; }
};

class GeneralFrame : public testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralFrame, Composes)
{
    frame::Parameters p;
    // Rows number parameters from 1 while Parameters is indexed from 0, hence n - 1.
    for (const auto &[n, text] : GetParam().parameters)
        p[n - 1] = text;
    EXPECT_EQ(frame::general(GetParam().code, p), GetParam().expected);
}

// Parameters 1 and 3 give |A|FF|, not |A||FF|, so a gap leaves no trace; pipes and CRLF inside a
// parameter are sent as they are, so '|a|b' reads like extra fields in the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralFrame,
    testing::Values(
        GeneralCase{"Code32_A_0000", "32", {{1, "A"}, {2, "0000"}}, E + "|32|A|0000|" + E},
        GeneralCase{"EmptyPar2LeavesNoSeparator", "32", {{1, "A"}, {3, "FF"}}, E + "|32|A|FF|" + E},
        GeneralCase{"NoParameters", "34", {}, E + "|34|" + E},
        GeneralCase{"OnlyPar20", "57", {{20, "x"}}, E + "|57|x|" + E},
        GeneralCase{"BlanksAreSent", "01", {{1, "  "}}, E + "|01|  |" + E},
        GeneralCase{"PipeAndCrLfPassThrough",
                    "73",
                    {{1, "|a|b"}, {2, "l1\r\nl2\r\n"}},
                    E + "|73||a|b|l1\r\nl2\r\n|" + E},
        GeneralCase{"NonNumericCodeAsTyped", "ab", {{1, "1"}}, E + "|ab|1|" + E},
        GeneralCase{"EmptyCode", "", {}, E + "||" + E},
        GeneralCase{
            "HighBytesUntouched", "40", {{2, "\xE7\xE3\x80"}}, E + "|40|\xE7\xE3\x80|" + E}),
    named_rows::ByName());

// Each slot from 1 to kParameterCount holds its own number, and body puts a pipe after each, so
// the frame must list all of them in order and end with the last number, a pipe, then the escape.
TEST(GeneralFrame, AllTwentyInOrder)
{
    frame::Parameters p;
    std::string body;
    for (int i = 0; i < frame::kParameterCount; ++i) {
        p[i] = std::to_string(i + 1);
        body += std::to_string(i + 1) + "|";
    }
    EXPECT_EQ(frame::general("99", p), E + "|99|" + body + E);
}

struct CheckCase {
    const char *name;
    frame::Check fields;
    std::string expected;
    friend void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }
};

class CheckFrame : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckFrame, Composes)
{
    EXPECT_EQ(frame::check(GetParam().fields), GetParam().expected);
}

// Every check field keeps its pipe even when empty; the eighth field runs straight into the two
// CRLFs before the closing pipe, and a pipe inside a field is not escaped, so A|B looks like two
// fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFrame,
    testing::Values(CheckCase{"Example341",
                              {"341", "1500", "Ana", "Recife", "05", "Maio", "2003", ""},
                              E + "|57|341|1500|Ana|Recife|05|Maio|2003|\r\n\r\n|" + E},
                    CheckCase{"EmptyPanelKeepsEightPositions", {}, E + "|57||||||||\r\n\r\n|" + E},
                    CheckCase{"CommentRunsIntoCrLf",
                              {"1", "2", "3", "4", "5", "6", "7", "obs"},
                              E + "|57|1|2|3|4|5|6|7|obs\r\n\r\n|" + E},
                    CheckCase{"PipeInField",
                              {"1", "2", "A|B", "", "", "", "", ""},
                              E + "|57|1|2|A|B|||||\r\n\r\n|" + E},
                    CheckCase{"Cp1252Bytes",
                              {"", "", "Jo\xE3o", "S\xE3o Paulo", "", "Mar\xE7o", "", ""},
                              E + "|57|||Jo\xE3o|S\xE3o Paulo||Mar\xE7o||\r\n\r\n|" + E}),
    named_rows::ByName());

} // namespace
