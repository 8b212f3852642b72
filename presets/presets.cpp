/*
 * Holds the sample parameters for each command code and serves two read-only lookups: forCode
 * gives the fields of matching rows, and followUps gives second-parameter texts. Both return
 * results in table order, and both return an empty vector when nothing matches.
 */
#include "presets.h"

namespace presets {
namespace {

// Shared by rows 34 and 10, CR LF line ends included, as part of the parameter text.
constexpr const char *kFooter = "Tervalic, Quessando\r\n"
                                "Atendido Por: Brandelio\r\n"
                                "Vendedor Número: 1520\r\n"
                                "Para Futura Devolução, Traga estes Cupom Fiscal\r\n"
                                "Agredecemos a Preferencia\r\n";

// Builds row 64's 18 fields: parameters 1 and 18 are "255", and parameters 2 through 17 are "129".
std::vector<Field> shapingTable()
{
    std::vector<Field> fields{{1, "255"}};
    for (int p = 2; p <= 17; ++p)
        fields.push_back({p, "129"});
    fields.push_back({18, "255"});
    return fields;
}

} // namespace

// The caller writes field p into Par[p - 1], so each parameter number must stay within 1 to 20;
// row 57 uses all twenty.
const std::vector<Row> kCommandRows = {
    {"63",
     {{1, "FF"},
      {2, "1000"},
      {3, "0001500"},
      {4, "0000000000"},
      {5, "0000000000"},
      {6, "01"},
      {7, "00000000000000000000"},
      {8, "KG"},
      {9, "COD14582562-5458PPTU-XXFG-12599"},
      {10, "Produto Numero 1 este é um teste com venda de produto com descrição longa"}}},
    {"56",
     {{1, "COD3888006-18"},
      {2, "Gasolina Aditivada F1 Master"},
      {3, "FF"},
      {4, "0001500"},
      {5, "00001125"},
      {6, "0000"}}},
    {"09",
     {{1, "COD3888006-18"},
      {2, "Produto Numero 1 Tervalic"},
      {3, "FF"},
      {4, "0001"},
      {5, "10"},
      {6, "0000"}}},
    {"32", {{1, "A"}, {2, "0000"}}},
    {"33", {{1, "Dinheiro"}, {2, "100"}}},
    {"34", {{1, kFooter}}},
    {"10", {{1, "0000"}, {2, "100"}, {3, "a"}, {4, "00000000000000"}, {5, kFooter}}},
    {"31", {{1, "00001"}}},
    {"71", {{1, "Cheque_Pre"}}},
    {"72", {{1, "01"}}},
    {"73", {{1, "|Cheque|Cartao|Fiado"}}},
    {"01", {{1, " R"}}},
    {"07", {{1, "1800"}}},
    {"40", {{1, "11"}, {2, "Conta de Agua"}}},
    {"39", {{1, "1"}}},
    {"60", {{1, "5"}}},
    {"61", {{1, "10"}}},
    {"65", {{1, "02"}, {2, "Lacteos"}}},
    {"08", {{1, "010199"}, {2, "301200"}}},
    {"25", {{1, "SU"}, {2, "10000"}}},
    {"66", {{1, "texto a ser impresso\r\n"}}},
    {"64", shapingTable()},
    {"22", {{1, "240"}}},
    {"57", {{1, "999999"},   {2, "Marvinho"},
            {3, "Curitiba"}, {4, "01"},
            {5, "Janeiro"},  {6, "2000"},
            {7, "51"},       {8, "10"},
            {9, "01"},       {10, "06"},
            {11, "18"},      {12, "50"},
            {13, "54"},      {14, "71"},
            {15, "02"},      {16, "05"},
            {17, "08"},      {18, "10"},
            {19, "12"},      {20, "Teste de impressão de cheques\r\n\r\n\r\n"}}},
};

const std::vector<FollowUp> kFollowUps = {
    {"51", "KG"},
    {"50", "0000000100"},
    {"52", "Teste de Item Com Programaçào de Até 200 CaracteresApos o Envio deste Comando deve "
           "ser enviado o Comando de Venda de Item"},
};

std::vector<Field> forCode(std::string_view code)
{
    std::vector<Field> fields;
    for (const Row &row : kCommandRows) {
        // Whole strings are compared, so "6" does not match "63"; rows sharing a code would have
        // their fields appended one after the other.
        if (code == row.code)
            fields.insert(fields.end(), row.fields.begin(), row.fields.end());
    }
    return fields;
}

std::vector<const char *> followUps(std::string_view code, std::string_view par1)
{
    std::vector<const char *> texts;
    for (const FollowUp &f : kFollowUps) {
        // The code test does not depend on f, so any code but kFollowUpCode yields an empty
        // result; code "62" with par1 "50" yields {"0000000100"}.
        if (code == kFollowUpCode && par1 == f.par1)
            texts.push_back(f.par2);
    }
    return texts;
}

} // namespace presets
