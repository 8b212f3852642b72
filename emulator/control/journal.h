// What the printer printed and the rows of its command log, kept for the
// control socket's readers while passed on to the terminal or the window.
// Indexes count from the printer's start and go on counting when the
// oldest entries are dropped to keep the journal bounded. Documents go with
// their paper: one is dropped once its last line is.
#pragma once

#include "observer.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace emulator::control {

struct TimedRow {
    std::string time; // local, "YYYY-MM-DDTHH:MM:SS"
    LogRow row;
};

// A document and its lines as the paper's indexes count them: first, and
// one past its last.
struct KeptDocument {
    DocumentRecord record;
    std::size_t first_line = 0;
    std::size_t end_line = 0;
};

// A bounded run of entries with absolute indexes.
template <class T> class Kept {
public:
    explicit Kept(std::size_t limit) : m_limit(limit) {}
    void push(T entry)
    {
        m_entries.push_back(std::move(entry));
        if (m_entries.size() > m_limit) {
            m_entries.pop_front();
            ++m_first;
        }
    }
    // One past the last index.
    std::size_t end() const { return m_first + m_entries.size(); }
    std::size_t first() const { return m_first; }
    bool empty() const { return m_entries.empty(); }
    const T &front() const { return m_entries.front(); }
    void drop_front()
    {
        m_entries.pop_front();
        ++m_first;
    }
    // At most count entries from index from on; dropped counts those asked
    // for that are no longer kept.
    std::vector<T> from(std::size_t from, std::size_t count, std::size_t &dropped) const
    {
        dropped = from < m_first ? m_first - from : 0;
        std::vector<T> out;
        for (std::size_t i = std::max(from, m_first); i < end() && out.size() < count; ++i)
            out.push_back(m_entries[i - m_first]);
        return out;
    }

private:
    std::size_t m_limit;
    std::size_t m_first = 0;
    std::deque<T> m_entries;
};

class Journal : public Observer {
public:
    explicit Journal(std::size_t lines_kept = 20000, std::size_t rows_kept = 20000)
        : m_paper(lines_kept), m_log(rows_kept), m_documents(lines_kept)
    {
    }
    // Where everything goes on to; until set, nowhere.
    void pass_to(Observer &next) { m_next = &next; }

    const Kept<std::string> &paper() const { return m_paper; }
    const Kept<TimedRow> &log() const { return m_log; }
    const Kept<KeptDocument> &documents() const { return m_documents; }

    void printed(const std::string &utf8, std::chrono::milliseconds per_line,
                 bool ends_document) override;
    void logged(const LogRow &row) override;
    void documented(const std::vector<DocumentRecord> &documents,
                    std::int64_t lines_printed) override;
    void standing(const Standing &s) override;
    void line(const LineInfo &info) override;
    void peer(Peer p) override;
    void reset(const std::string &counters, const std::string &old_state) override;

private:
    Observer *m_next = nullptr;
    Kept<std::string> m_paper;
    Kept<TimedRow> m_log;
    Kept<KeptDocument> m_documents;
};

} // namespace emulator::control
