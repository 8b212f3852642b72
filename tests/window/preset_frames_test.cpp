// Every known code, typed on a fresh window and sent with Enviar: the whole
// frame the library receives, in code page 1252.
#include "harness.h"
#include "library_double.h"
#include "named_rows.h"

namespace {

// Shared by codes 34 and 10: five CR LF lines, with the accented letters written as code page 1252
// bytes.
const std::string kFooter = "Tervalic, Quessando\r\n"
                            "Atendido Por: Brandelio\r\n"
                            "Vendedor N\xFAmero: 1520\r\n"
                            "Para Futura Devolu\xE7\xE3o, Traga estes Cupom Fiscal\r\n"
                            "Agredecemos a Preferencia\r\n";

// Joins times copies of text; zero or fewer gives an empty string.
std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// typed goes into Comando, which has the focus at start; frame is the whole byte string the double
// must have received.
struct FrameCase {
    const char *name;
    QString typed;
    std::string frame;
    friend void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }
};

class PresetFrame : public WindowTest, public testing::WithParamInterface<FrameCase> {};

// Typing fills the row's presets on the keystroke that completes the code. The mouse click then
// leaves Comando, which sets them again, so the frame shows the presets untouched.
TEST_P(PresetFrame, IsSentWhole)
{
    type(GetParam().typed);
    click(form->Enviar);
    EXPECT_EQ(library_double::sentFrame(), GetParam().frame);
}

// Each frame is ESC, the code and each parameter, each followed by a bar, then ESC. Row 73 keeps
// the bar of its empty Par1 before the filled ones, while 62 and 9, with nothing filled, send the
// code alone. Code 64's sixteen 129 fields come from repeat.
INSTANTIATE_TEST_SUITE_P(
    Codes, PresetFrame,
    testing::Values(
        FrameCase{"Code63", "63",
                  "\x1b|63|FF|1000|0001500|0000000000|0000000000|01|00000000000000000000|KG|"
                  "COD14582562-5458PPTU-XXFG-12599|"
                  "Produto Numero 1 este \xE9 um teste com venda de produto com descri\xE7\xE3o "
                  "longa|\x1b"},
        FrameCase{"Code56", "56",
                  "\x1b|56|COD3888006-18|Gasolina Aditivada F1 Master|FF|0001500|00001125|0000|"
                  "\x1b"},
        FrameCase{"Code09", "09",
                  "\x1b|09|COD3888006-18|Produto Numero 1 Tervalic|FF|0001|10|0000|\x1b"},
        FrameCase{"Code32", "32", "\x1b|32|A|0000|\x1b"},
        FrameCase{"Code33", "33", "\x1b|33|Dinheiro|100|\x1b"},
        FrameCase{"Code34", "34", "\x1b|34|" + kFooter + "|\x1b"},
        FrameCase{"Code10", "10", "\x1b|10|0000|100|a|00000000000000|" + kFooter + "|\x1b"},
        FrameCase{"Code31", "31", "\x1b|31|00001|\x1b"},
        FrameCase{"Code71", "71", "\x1b|71|Cheque_Pre|\x1b"},
        FrameCase{"Code72", "72", "\x1b|72|01|\x1b"},
        FrameCase{"Code73", "73", "\x1b|73||Cheque|Cartao|Fiado|\x1b"},
        FrameCase{"Code01", "01", "\x1b|01| R|\x1b"},
        FrameCase{"Code07", "07", "\x1b|07|1800|\x1b"},
        FrameCase{"Code40", "40", "\x1b|40|11|Conta de Agua|\x1b"},
        FrameCase{"Code39", "39", "\x1b|39|1|\x1b"}, FrameCase{"Code60", "60", "\x1b|60|5|\x1b"},
        FrameCase{"Code61", "61", "\x1b|61|10|\x1b"},
        FrameCase{"Code65", "65", "\x1b|65|02|Lacteos|\x1b"},
        FrameCase{"Code08", "08", "\x1b|08|010199|301200|\x1b"},
        FrameCase{"Code25", "25", "\x1b|25|SU|10000|\x1b"},
        FrameCase{"Code66", "66", "\x1b|66|texto a ser impresso\r\n|\x1b"},
        FrameCase{"Code64", "64", "\x1b|64|255|" + repeat("129|", 16) + "255|\x1b"},
        FrameCase{"Code22", "22", "\x1b|22|240|\x1b"},
        FrameCase{"Code57", "57",
                  "\x1b|57|999999|Marvinho|Curitiba|01|Janeiro|2000|51|10|01|06|18|50|54|71|02|05|"
                  "08|10|12|Teste de impress\xE3o de cheques\r\n\r\n\r\n|\x1b"},
        FrameCase{"Code62FillsNothing", "62", "\x1b|62|\x1b"},
        FrameCase{"Code9FillsNothing", "9", "\x1b|9|\x1b"}),
    named_rows::ByName());

} // namespace
