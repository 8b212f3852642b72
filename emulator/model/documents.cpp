// Non-fiscal documents: text reports (40, 66), cash in and out (25) and the
// drawer (22).
#include "documents.h"

#include "amounts.h"
#include "layout.h"
#include "model.h"

namespace emulator {

// Touches no state and needs no paper: the answer's reading names the opening time, a value from 1
// to 255 ms.
void drawer_22(Model &, const Fields &f, Outcome &out)
{
    const auto ms = number(f[0], 3, 1, 255);
    out.reading = {"GAVETA ABERTA " + std::to_string(ms) + " ms"};
}

void text_40(Model &m, const Fields &f, Outcome &)
{
    // Two digits, width then height: "21" prints double width at single height, so the text may
    // hold 48 / 2 = 24 characters.
    const auto size = number(f[0], 2);
    const int width = static_cast<int>(size / 10);
    const int height = static_cast<int>(size % 10);
    if (f[0].size() != 2 || width < 1 || width > 2 || height < 1 || height > 2)
        bad_parameter();
    const std::string line = text(f[1], 1, kRollWidth / width);
    need_no_receipt(m);
    need_document(m);
    std::string shown;
    // A double-width character takes two columns, so a space follows each one to fill them.
    for (const char c : line) {
        shown.push_back(c);
        if (width == 2)
            shown.push_back(' ');
    }
    begin_document(m, "text-report", "RELATORIO GERENCIAL");
    // A double-height line takes two lines of the roll.
    for (int i = 0; i < height; ++i)
        m.paper.print(shown);
    m.paper.center("NAO E DOCUMENTO FISCAL");
    m.paper.end_document();
}

void text_66(Model &m, const Fields &f, Outcome &)
{
    const std::string body = text(f[0], 1, 40 * kRollWidth);
    need_no_receipt(m);
    need_document(m);
    begin_document(m, "text-report", "RELATORIO GERENCIAL");
    for (const auto &line : wrap(body, kRollWidth))
        m.paper.print(line);
    m.paper.center("NAO E DOCUMENTO FISCAL");
    m.paper.end_document();
}

void cash_25(Model &m, const Fields &f, Outcome &)
{
    // Upper-cased first, so "su" and "sa" are taken too.
    const std::string kind = upper(f[0]);
    if (kind != "SU" && kind != "SA")
        bad_parameter();
    const auto amount = number(f[1], 12, 1);
    need_no_receipt(m);
    need_document(m);
    const bool supply = kind == "SU";
    // A withdrawal may not take more than the drawer's cash; a supply has no such bound.
    if (!supply && amount > m.day.cash())
        refuse();
    // Counted before the COO is taken: if begin_document refuses, the printer puts back the model
    // it held before the command.
    m.day.cash_moved(supply, amount);
    begin_document(m, supply ? "cash-in" : "cash-out", "COMPROVANTE NAO FISCAL");
    m.paper.record()->total = amount;
    m.paper.print(pair(supply ? "SUPRIMENTO" : "SANGRIA", money(amount)));
    m.paper.center("NAO E DOCUMENTO FISCAL");
    m.paper.end_document();
}

} // namespace emulator
