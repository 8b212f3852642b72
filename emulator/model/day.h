// The day and the fiscal memory: the counters (COO, CCF, CRZ, grand total,
// cash), the day's totals, the reductions kept, and the readings of them.
#pragma once

#include "command.h"
#include "growing_list.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

class SavedReader;
class SavedWriter;
class Tables;

// The years the printer dates documents in: the fiscal memory and its
// reading (08) name a day with two digits of year.
inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2069;

class Day {
public:
    int coo() const { return m_coo; }
    int ccf() const { return m_ccf; }
    int crz() const { return m_crz; }
    std::int64_t gt() const { return m_gt; }
    std::int64_t cash() const { return m_cash; }

    // The counters never wrap: the fiscal memory is full when it holds its
    // last reduction Z, or when only the last COO is left, which is kept
    // for the reduction that closes the day.
    static constexpr int kLastCoo = 999999;
    static constexpr int kLastCrz = 9999;
    bool full() const { return m_crz >= kLastCrz || m_coo >= kLastCoo - 1; }

    // Since the last reduction Z; an open receipt's items are in them.
    struct Totals {
        std::int64_t gross = 0;
        std::int64_t cancelled = 0;
        std::int64_t discounts = 0;
        std::int64_t surcharges = 0;
        std::map<std::string, std::int64_t> by_tax;
        // By the method's name when paid, in the order first paid.
        std::vector<std::pair<std::string, std::int64_t>> by_method;
        std::int64_t supply = 0;
        std::int64_t withdrawal = 0;
        int receipts = 0;
        int cancelled_receipts = 0;
    };
    const Totals &totals() const { return m_totals; }
    // yyyymmdd of the day's first document; 0 until there is one.
    int opened() const { return m_opened; }
    // The latest day on record, the open day's or a reduction's (yyyymmdd;
    // 0 before any): no document is dated before it.
    int last_day() const { return std::max(m_opened, m_last_reduced); }
    // The open day began before today: its Z comes before any document
    // but a reading.
    bool z_pending(int today) const { return m_opened != 0 && today > m_opened; }

    // The next document's COO, the first of the day opening it on today
    // (yyyymmdd), and the next receipt's CCF; refused when no COO is left
    // for it.
    int open_document(int today, bool reduction)
    {
        if (m_coo >= (reduction ? kLastCoo : kLastCoo - 1))
            refuse(0, st2::kMemoryFull);
        if (m_opened == 0)
            m_opened = today;
        return ++m_coo;
    }
    int open_receipt() { return ++m_ccf; }

    // Each refuses, as a value the printer cannot take, a total it cannot
    // count; the grand total only ever grows.
    void sold(const std::string &tax, std::int64_t gross, std::int64_t discount,
              std::int64_t surcharge);
    void adjusted(bool surcharge, std::int64_t amount);
    // method: the name as programmed when it was paid.
    void paid(const std::string &method, std::int64_t amount, bool cash);
    void change_given(std::int64_t change);
    void receipt_closed() { ++m_totals.receipts; }
    void item_cancelled(const std::string &tax, std::int64_t net);
    void untaxed(const std::string &tax, std::int64_t net);
    void receipt_cancelled(std::int64_t total, std::int64_t cash_back);
    void cash_moved(bool supply, std::int64_t amount);

    // Paid today by the method of this name, in any case.
    std::int64_t paid_by(const std::string &method) const;

    // The counters, the day's totals and the fiscal memory; the tables name
    // the tax labels a total may have.
    void save(SavedWriter &out) const;
    void load(SavedReader &in, const Tables &tables);

    static void reduction_01(Model &m, const Fields &f, Outcome &out);
    static void reading_x_39(Model &m, const Fields &f, Outcome &out);
    static void memory_reading_08(Model &m, const Fields &f, Outcome &out);

private:
    struct Reduction {
        int crz = 0;
        int date = 0; // yyyymmdd
        std::int64_t gross = 0;
        std::int64_t net = 0;
        std::int64_t gt = 0;
    };

    std::int64_t net() const;
    std::vector<std::string> report(std::string_view title, int crz_shown,
                                    const Tables &tables) const;

    int m_coo = 0;
    int m_ccf = 0;
    int m_crz = 0;
    std::int64_t m_gt = 0;
    std::int64_t m_cash = 0;
    // yyyymmdd of the day's first document; 0 until there is one.
    int m_opened = 0;
    Totals m_totals;
    GrowingList<Reduction> m_memory;
    // The latest day among the reductions: an earlier emulator took them
    // on any clock, so not always the last one's.
    int m_last_reduced = 0;
};

} // namespace emulator
