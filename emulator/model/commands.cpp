// The command table: every code the printer knows and its handler.
#include "commands.h"

#include "documents.h"
#include "model.h"

#include <algorithm>
#include <array>

namespace emulator {
namespace {

// Maps each command code the printer accepts to its name, the fewest and the most fields it takes,
// and its handler; command_coded is the only lookup. Most entries take a fixed number of fields,
// but 57 takes 8 to 20 and 73 takes 2 to 20, so those handlers tell their forms apart by the field
// count.
constexpr std::array kCommands = {
    Command{1, "reducao Z", 1, 1, &Day::reduction_01},
    Command{7, "programa aliquota", 1, 1, &Tables::rate_07},
    Command{8, "leitura da memoria fiscal por data", 2, 2, &Day::memory_reading_08},
    Command{9, "venda de item", 6, 6, &Sales::sell_09},
    Command{10, "fecha cupom resumido", 5, 5, &Sales::close_10},
    Command{14, "cancela cupom", 0, 0, &Sales::cancel_receipt_14},
    Command{22, "abre gaveta", 1, 1, &drawer_22},
    Command{25, "suprimento ou sangria", 2, 2, &cash_25},
    Command{31, "cancela item", 1, 1, &Sales::cancel_item_31},
    Command{32, "desconto ou acrescimo no subtotal", 2, 2, &Sales::adjust_32},
    Command{33, "pagamento", 2, 2, &Sales::pay_33},
    Command{34, "fecha cupom com rodape", 1, 1, &Sales::close_34},
    Command{39, "leitura X", 1, 1, &Day::reading_x_39},
    Command{40, "linha nao fiscal", 2, 2, &text_40},
    Command{56, "venda de item com 3 decimais", 6, 6, &Sales::sell_56},
    Command{57, "imprime cheque", 8, 20, &check_57},
    Command{60, "avanca papel", 1, 1, &Paper::feed_60},
    Command{61, "programa avanco apos documento", 1, 1, &Paper::feed_after_61},
    Command{62, "programa proximo item", 2, 2, &Sales::program_item_62},
    Command{63, "venda de item completa", 10, 10, &Sales::sell_63},
    Command{64, "programa caractere grafico", 18, 18, &Tables::glyph_64},
    Command{65, "programa departamento", 2, 2, &Tables::department_65},
    Command{66, "texto nao fiscal", 1, 1, &text_66},
    Command{71, "programa meio de pagamento", 1, 1, &Tables::method_71},
    Command{72, "le meio de pagamento", 1, 1, &Tables::method_reading_72},
    Command{73, "programa meios de pagamento", 2, 20, &Tables::methods_73},
};

} // namespace

const Command *command_coded(std::int64_t code)
{
    // A linear search in table order. An unknown code, including one past the range of int, gives
    // nullptr.
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const Command &c) { return c.code == code; });
    return found == kCommands.end() ? nullptr : &*found;
}

} // namespace emulator
