#include "status.h"

namespace status {

const std::array<Condition, 16> kConditions = {{
    {1, 128, "ST1128", "Fim de Papel"},
    {1, 64, "ST164", "Pouco Papel"},
    {1, 32, "ST132", "Erro no Relogio"},
    {1, 16, "ST116", "Imp. em Erro"},
    {1, 8, "ST18", "Prim. dado Nao foi ESC"},
    {1, 4, "ST14", "CMD Inexistente"},
    {1, 2, "ST12", "Cupom aberto"},
    {1, 1, "ST11", "Numero CMD Inválido"},
    {2, 128, "ST2128", "Tipo Par. Inválido"},
    {2, 64, "ST264", "Memória Fiscal Lotada"},
    {2, 32, "ST232", "Erro na Ram"},
    {2, 16, "ST216", "Aliquota Nao Programada"},
    {2, 8, "ST28", "Capac. Aliquota Lotada"},
    {2, 4, "ST24", "Canc. Nao Permitido"},
    {2, 2, "ST22", "CGC/IE Nao Programado"},
    {2, 1, "ST21", "Comando Nao Executado"},
}};

std::vector<const Condition *> decode(std::int32_t st1, std::int32_t st2)
{
    std::vector<const Condition *> raised;
    std::int32_t rest[] = {st1, st2};
    for (const Condition &c : kConditions) {
        std::int32_t &value = rest[c.byte - 1];
        if (value >= c.weight) {
            raised.push_back(&c);
            value -= c.weight;
        }
    }
    return raised;
}

} // namespace status
