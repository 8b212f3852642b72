#include "journal.h"

#include "local_time.h"

#include <algorithm>
#include <ctime>

namespace emulator::control {

void Journal::printed(const std::string &utf8, std::chrono::milliseconds per_line,
                      bool ends_document)
{
    for (std::size_t at = 0; at < utf8.size();) {
        const auto end = utf8.find('\n', at);
        m_paper.push(utf8.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? utf8.size() : end + 1;
    }
    while (!m_documents.empty() && m_documents.front().end_line <= m_paper.first())
        m_documents.drop_front();
    if (m_next)
        m_next->printed(utf8, per_line, ends_document);
}

void Journal::documented(const std::vector<DocumentRecord> &documents, std::int64_t lines_printed)
{
    // The printer's count and the paper's indexes differ by what the printer
    // printed before this journal saw it: the commands a restart ran again.
    const std::int64_t shift = static_cast<std::int64_t>(m_paper.end()) - lines_printed;
    const auto index = [shift](std::int64_t line) {
        return static_cast<std::size_t>(std::max<std::int64_t>(0, line + shift));
    };
    for (const DocumentRecord &d : documents)
        m_documents.push({d, index(d.first_line), index(d.end_line)});
    if (m_next)
        m_next->documented(documents, lines_printed);
}

void Journal::logged(const LogRow &row)
{
    // The computer's time, as a test's own log would show it.
    m_log.push({iso_time(std::time(nullptr)), row});
    if (m_next)
        m_next->logged(row);
}

void Journal::standing(const Standing &s)
{
    if (m_next)
        m_next->standing(s);
}

void Journal::line(const LineInfo &info)
{
    if (m_next)
        m_next->line(info);
}

void Journal::peer(Peer p)
{
    if (m_next)
        m_next->peer(p);
}

// The paper and the log go on counting: a reader's index still holds.
void Journal::reset(const std::string &counters, const std::string &old_state)
{
    if (m_next)
        m_next->reset(counters, old_state);
}

} // namespace emulator::control
