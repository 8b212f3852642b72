// The checks and steps that the documents of every concern share.
#include "model.h"

namespace emulator {

void need_no_receipt(const Model &m)
{
    if (m.sales.open())
        refuse();
}

void need_reading(const Model &m)
{
    m.paper.need_paper();
    // The fiscal memory dates a reduction with two digits of year.
    const int today = m.paper.today();
    const int year = today / 10000;
    if (m.conditions.clock_error || year < kFirstYear || year > kLastYear)
        refuse(st1::kClockError);
    // A clock set back would date this before a day already on record.
    if (m.day_rules && today < m.day.last_day())
        refuse(st1::kClockError, 0, kClockBehind);
}

void need_document(const Model &m)
{
    need_reading(m);
    if (m.day_rules && m.day.z_pending(m.paper.today()))
        refuse(0, 0, kZPending);
}

void need_fiscal_document(const Model &m)
{
    need_document(m);
    if (m.conditions.no_ids || memory_full(m))
        refuse();
}

bool memory_full(const Model &m)
{
    return m.conditions.memory_full || m.day.full();
}

void begin_document(Model &m, std::string_view kind, std::string_view title, bool reduction)
{
    m.paper.begin_document(kind, title, m.day.open_document(m.paper.today(), reduction));
}

void print_document(Model &m, std::string_view kind, std::string_view title,
                    const std::vector<std::string> &lines, bool reduction)
{
    begin_document(m, kind, title, reduction);
    for (std::size_t i = 1; i < lines.size(); ++i)
        m.paper.print(lines[i]);
    m.paper.end_document();
}

} // namespace emulator
