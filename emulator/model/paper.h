// The paper: the roll and what is printed on it, the check slot beside it,
// the clock that dates documents, and the header and foot every document has.
#pragma once

#include "command.h"
#include "document_record.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

class SavedReader;
class SavedWriter;

class Paper {
public:
    using Clock = std::function<std::time_t()>;

    Paper(int roll_lines, Clock clock);

    // One line of the roll, cut to its width. A document under way when the
    // end sensor trips is finished on the tail of the roll.
    void print(std::string_view line);
    void center(std::string_view line);
    void rule(char c = '-');
    // A document's header with its COO, and its foot with the feed after it;
    // its record opens and ends with them.
    void begin_document(std::string_view kind, std::string_view title, int coo);
    void end_document();
    // Text through the check slot: it shows among the roll's documents but
    // takes no roll paper.
    void slot(std::string_view text);

    // The record of a document from its first line printed on; the document
    // under way fills in the rest.
    void open_record(std::string_view kind, int coo);
    DocumentRecord *record() { return m_open ? &*m_open : nullptr; }
    void close_record();
    // A document through the check slot, from line first on: it may come
    // while a receipt is open and leaves its record alone.
    void slot_record(std::string_view kind, std::int64_t total, std::int64_t first);
    // Records ended since the last call.
    std::vector<DocumentRecord> take_documents();
    // Lines printed since the printer started, the check slot's too.
    std::int64_t lines_printed() const { return m_lines; }

    // Refuses when the roll is used up.
    void need_paper() const;
    bool out() const { return m_left == 0; }
    // The near-end sensor trips with a tenth of the roll left.
    bool low() const { return m_left > 0 && m_left <= low_mark(); }
    int left() const { return m_left; }
    void refill() { m_left = m_roll; }
    void to_low_mark() { m_left = std::min(m_left, low_mark()); }
    void run_out() { m_left = 0; }
    int documents_ended() const { return m_documents_ended; }

    std::string timestamp() const;
    // yyyymmdd
    int today() const;

    // Printed since the last call, one '\n' a line.
    std::string take();

    // The roll left and the feed after documents; the roll's length is the
    // program's, and what is printed is gone.
    void save(SavedWriter &out) const;
    void load(SavedReader &in);

    static void feed_60(Model &m, const Fields &f, Outcome &out);
    static void feed_after_61(Model &m, const Fields &f, Outcome &out);

private:
    int low_mark() const { return std::max(1, m_roll / 10); }

    int m_roll;
    int m_left;
    Clock m_clock;
    int m_feed_after = 3;
    int m_documents_ended = 0;
    std::string m_printed;
    std::int64_t m_lines = 0;
    std::optional<DocumentRecord> m_open;
    std::vector<DocumentRecord> m_ended;
};

} // namespace emulator
