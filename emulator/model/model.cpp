// The checks and steps that the documents of every concern share.
#include "model.h"

namespace emulator {

void need_no_receipt(const Model &m)
{
    if (m.sales.open())
        refuse();
}

void need_document(const Model &m)
{
    m.paper.need_paper();
    if (m.conditions.clock_error)
        refuse();
}

void need_fiscal_document(const Model &m)
{
    need_document(m);
    if (m.conditions.no_ids || m.conditions.memory_full)
        refuse();
}

void begin_document(Model &m, std::string_view title)
{
    m.paper.begin_document(title, m.day.open_document(m.paper.today()));
}

void print_document(Model &m, std::string_view title, const std::vector<std::string> &lines)
{
    begin_document(m, title);
    for (std::size_t i = 1; i < lines.size(); ++i)
        m.paper.print(lines[i]);
    m.paper.end_document();
}

} // namespace emulator
