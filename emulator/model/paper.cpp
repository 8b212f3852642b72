// The paper roll, the check slot, the clock, and commands 60 and 61.
#include "paper.h"

#include "layout.h"
#include "local_time.h"
#include "model.h"
#include "saved.h"

#include <algorithm>
#include <utility>

namespace emulator {

// A roll is at least one line long and starts full.
Paper::Paper(int roll_lines, Clock clock)
    : m_roll(std::max(1, roll_lines)), m_left(m_roll), m_clock(std::move(clock))
{
}

void Paper::print(std::string_view line)
{
    // Cut to the roll's width, then its trailing spaces dropped; an all-blank line leaves an empty
    // one, as npos + 1 wraps to 0.
    line = line.substr(0, kRollWidth);
    m_printed.append(line.substr(0, line.find_last_not_of(' ') + 1));
    m_printed.push_back('\n');
    // Lines printed always count, but the roll left stops at 0: printing goes on past the end.
    ++m_lines;
    if (m_left > 0)
        --m_left;
}

void Paper::center(std::string_view line)
{
    // Half the leftover columns go in front, rounded down: a 22-character line gets (48 - 22) / 2
    // = 13 spaces.
    const std::size_t pad = line.size() < kRollWidth ? (kRollWidth - line.size()) / 2 : 0;
    print(std::string(pad, ' ') + std::string(line));
}

void Paper::rule(char c)
{
    print(std::string(kRollWidth, c));
}

void Paper::begin_document(std::string_view kind, std::string_view title, int coo)
{
    // Opened before the header so the record's first line is the header's rule.
    open_record(kind, coo);
    rule('=');
    center("COMERCIO EXEMPLO LTDA");
    center("RUA DAS FLORES, 100 - CENTRO - CURITIBA - PR");
    print(pair("CNPJ 00.000.000/0001-00", "IE 000.000.000.000"));
    rule();
    print(pair(timestamp(), "COO:" + zero_padded(coo, 6)));
    center(title);
}

void Paper::end_document()
{
    rule();
    print(pair("EMULADOR FISCAL", "SERIE EMU0000000001"));
    // The feed comes before the record closes, so its end line counts it.
    for (int i = 0; i < m_feed_after; ++i)
        print("");
    ++m_documents_ended;
    close_record();
}

void Paper::slot(std::string_view text)
{
    // Adds no newline of its own and leaves the roll left alone.
    m_printed.append(text);
    m_lines += std::ranges::count(text, '\n');
}

void Paper::open_record(std::string_view kind, int coo)
{
    m_open.emplace();
    m_open->kind = kind;
    m_open->coo = coo;
    m_open->time = iso_time(m_clock());
    m_open->first_line = m_lines;
}

void Paper::close_record()
{
    if (!m_open)
        return;
    m_open->end_line = m_lines;
    m_ended.push_back(std::move(*m_open));
    m_open.reset();
}

void Paper::slot_record(std::string_view kind, std::int64_t total, std::int64_t first)
{
    // Built apart from any open record, with no COO, so a receipt under way keeps its own.
    DocumentRecord record;
    record.kind = kind;
    record.time = iso_time(m_clock());
    record.total = total;
    record.first_line = first;
    record.end_line = m_lines;
    m_ended.push_back(std::move(record));
}

std::vector<DocumentRecord> Paper::take_documents()
{
    return std::exchange(m_ended, {});
}

void Paper::need_paper() const
{
    if (out())
        refuse();
}

std::string Paper::timestamp() const
{
    return local_time(m_clock(), "%d/%m/%Y %H:%M:%S");
}

int Paper::today() const
{
    const std::tm tm = local(m_clock());
    // tm_year counts from 1900 and tm_mon from 0; local() honours a ZoneHeld on this thread.
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

std::string Paper::take()
{
    return std::exchange(m_printed, {});
}

void Paper::save(SavedWriter &out) const
{
    out.put("paper.left", m_left);
    out.put("paper.feed_after", m_feed_after);
}

void Paper::load(SavedReader &in)
{
    // A roll kept from a longer --roll is cut to this one's length.
    m_left = static_cast<int>(std::min<std::int64_t>(in.number("paper.left", 0, 1000000), m_roll));
    m_feed_after = static_cast<int>(in.number("paper.feed_after", 0, 20));
    // The document under way is not kept: a receipt kept open gets a record
    // when it ends.
    m_open.reset();
}

void Paper::feed_60(Model &m, const Fields &f, Outcome &)
{
    // From 1 to 99 blank lines, with no document or record.
    const auto lines = number(f[0], 2, 1, 99);
    m.paper.need_paper();
    for (int i = 0; i < lines; ++i)
        m.paper.print("");
}

void Paper::feed_after_61(Model &m, const Fields &f, Outcome &)
{
    // Only sets the count, 0 to 20 blank lines after each document's foot; it needs no paper.
    m.paper.m_feed_after = static_cast<int>(number(f[0], 2, 0, 20));
}

} // namespace emulator
