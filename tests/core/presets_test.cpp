/*
 * Checks the preset tables: presets::forCode's fields for each known command code, and
 * presets::followUps's texts for the second parameter, chosen by a code and a first parameter.
 * Fields are gathered into a map keyed by parameter number, so a row's whole set is compared at
 * once. Rows for unknown, padded or differently written codes expect nothing, which shows that
 * matching is on the exact text of the code. kFooter and shaping() hold longer expected values
 * that rows share.
 */
#include "named_rows.h"
#include "presets.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// The footer that codes 34 and 10 both fill; each line ends in CRLF and the text is compared byte
// for byte, so it must match the preset exactly.
const std::string kFooter =
    "Tervalic, Quessando\r\nAtendido Por: Brandelio\r\nVendedor Número: "
    "1520\r\nPara Futura Devolução, Traga estes Cupom Fiscal\r\nAgredecemos "
    "a Preferencia\r\n";

// Turns forCode's list into parameter-to-text; a parameter listed twice keeps only its last text,
// and the ordered map makes the comparison independent of the list's order.
std::map<int, std::string> applied(std::string_view code)
{
    std::map<int, std::string> fields;
    for (const presets::Field &f : presets::forCode(code))
        fields[f.parameter] = f.text;
    return fields;
}

struct PresetCase {
    const char *name;
    std::string code;
    std::map<int, std::string> expected;
    friend void PrintTo(const PresetCase &c, std::ostream *os) { *os << c.name; }
};

class Preset : public testing::TestWithParam<PresetCase> {};

TEST_P(Preset, FillsExactly)
{
    // Map equality checks that each expected box holds exactly that text and also that no other
    // parameter is filled.
    EXPECT_EQ(applied(GetParam().code), GetParam().expected);
}

// Code 64's expected fields: parameters 1 and 18 hold 255 and parameters 2 through 17 hold 129,
// eighteen in all.
std::map<int, std::string> shaping()
{
    std::map<int, std::string> fields{{1, "255"}, {18, "255"}};
    for (int p = 2; p <= 17; ++p)
        fields[p] = "129";
    return fields;
}

// Every known code with the parameter boxes it fills, then codes that fill nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, Preset,
    testing::Values(
        PresetCase{"Code63",
                   "63",
                   {{1, "FF"},
                    {2, "1000"},
                    {3, "0001500"},
                    {4, "0000000000"},
                    {5, "0000000000"},
                    {6, "01"},
                    {7, "00000000000000000000"},
                    {8, "KG"},
                    {9, "COD14582562-5458PPTU-XXFG-12599"},
                    {10, "Produto Numero 1 este é um teste com venda de produto com descrição "
                         "longa"}}},
        PresetCase{"Code56",
                   "56",
                   {{1, "COD3888006-18"},
                    {2, "Gasolina Aditivada F1 Master"},
                    {3, "FF"},
                    {4, "0001500"},
                    {5, "00001125"},
                    {6, "0000"}}},
        PresetCase{"Code09",
                   "09",
                   {{1, "COD3888006-18"},
                    {2, "Produto Numero 1 Tervalic"},
                    {3, "FF"},
                    {4, "0001"},
                    {5, "10"},
                    {6, "0000"}}},
        PresetCase{"Code32", "32", {{1, "A"}, {2, "0000"}}},
        PresetCase{"Code33", "33", {{1, "Dinheiro"}, {2, "100"}}},
        PresetCase{"Code34Footer", "34", {{1, kFooter}}},
        PresetCase{"Code10",
                   "10",
                   {{1, "0000"}, {2, "100"}, {3, "a"}, {4, "00000000000000"}, {5, kFooter}}},
        PresetCase{"Code31", "31", {{1, "00001"}}}, PresetCase{"Code71", "71", {{1, "Cheque_Pre"}}},
        PresetCase{"Code72", "72", {{1, "01"}}},
        PresetCase{"Code73LeadingPipe", "73", {{1, "|Cheque|Cartao|Fiado"}}},
        PresetCase{"Code01LeadingBlank", "01", {{1, " R"}}},
        PresetCase{"Code07", "07", {{1, "1800"}}},
        PresetCase{"Code40", "40", {{1, "11"}, {2, "Conta de Agua"}}},
        PresetCase{"Code39", "39", {{1, "1"}}}, PresetCase{"Code60", "60", {{1, "5"}}},
        PresetCase{"Code61", "61", {{1, "10"}}},
        PresetCase{"Code65", "65", {{1, "02"}, {2, "Lacteos"}}},
        PresetCase{"Code08", "08", {{1, "010199"}, {2, "301200"}}},
        PresetCase{"Code25", "25", {{1, "SU"}, {2, "10000"}}},
        PresetCase{"Code66", "66", {{1, "texto a ser impresso\r\n"}}},
        PresetCase{"Code64", "64", shaping()}, PresetCase{"Code22", "22", {{1, "240"}}},
        PresetCase{
            "Code57", "57", {{1, "999999"},   {2, "Marvinho"},
                             {3, "Curitiba"}, {4, "01"},
                             {5, "Janeiro"},  {6, "2000"},
                             {7, "51"},       {8, "10"},
                             {9, "01"},       {10, "06"},
                             {11, "18"},      {12, "50"},
                             {13, "54"},      {14, "71"},
                             {15, "02"},      {16, "05"},
                             {17, "08"},      {18, "10"},
                             {19, "12"},      {20, "Teste de impressão de cheques\r\n\r\n\r\n"}}},
        PresetCase{"Code9IsNot09", "9", {}}, PresetCase{"Blank09MatchesNothing", " 09", {}},
        PresetCase{"Code100", "100", {}}, PresetCase{"Code62HasNoRow", "62", {}},
        PresetCase{"Empty", "", {}}),
    named_rows::ByName());

// The code and the text of parameter 1 select the texts that followUps gives, in order, for
// parameter 2.
struct FollowUpCase {
    const char *name;
    std::string code, par1;
    std::vector<std::string> expected;
    friend void PrintTo(const FollowUpCase &c, std::ostream *os) { *os << c.name; }
};

class FollowUp : public testing::TestWithParam<FollowUpCase> {};

TEST_P(FollowUp, SetsSecondParameter)
{
    std::vector<std::string> got;
    // followUps yields C strings; they are copied into std::string so the vector compares by
    // content, not by pointer.
    for (const char *t : presets::followUps(GetParam().code, GetParam().par1))
        got.emplace_back(t);
    EXPECT_EQ(got, GetParam().expected);
}

// Only code 62 with a first parameter of exactly 50, 51 or 52 yields a text. 510 and 5 show that
// the match is on the whole string, not a prefix, and a trailing blank in the code matches
// nothing. The 52 text is one literal split across lines, with no space where the pieces join.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowUp,
    testing::Values(FollowUpCase{"Code62_51", "62", "51", {"KG"}},
                    FollowUpCase{"Code62_50", "62", "50", {"0000000100"}},
                    FollowUpCase{"Code62_52",
                                 "62",
                                 "52",
                                 {"Teste de Item Com Programaçào de Até 200 CaracteresApos o Envio "
                                  "deste Comando deve ser enviado o Comando de Venda de Item"}},
                    FollowUpCase{"Code62_510", "62", "510", {}},
                    FollowUpCase{"Code62_5", "62", "5", {}},
                    FollowUpCase{"Code63_51", "63", "51", {}},
                    FollowUpCase{"Blank62_51", "62 ", "51", {}}),
    named_rows::ByName());

} // namespace
