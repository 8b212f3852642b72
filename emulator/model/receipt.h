// The receipt: the next item's shape (62), the open receipt's items, its
// cancels, discount or surcharge, payments and closing, and the last one
// closed while it may still be cancelled.
#pragma once

#include "command.h"
#include "document_record.h"
#include "growing_list.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

class SavedReader;
class SavedWriter;
class Day;
class Tables;

// One item is at most R$ 9.999.999.999,99.
inline constexpr std::int64_t kMaxItemCents = 999'999'999'999;
// A payment's field has 12 digits.
inline constexpr std::int64_t kMaxPayment = 999'999'999'999;
// Items a receipt holds, cancelled ones too: the paper numbers them in three digits.
inline constexpr std::size_t kMaxItems = 999;

// The receipt's own records, held by Sales alone.
struct SoldItem {
    int number = 0;
    std::string code;
    std::string description;
    std::string unit;
    std::string tax; // FF, II, NN or T01 .. T16
    std::int64_t qty_milli = 0;
    std::int64_t price_mills = 0; // thousandths of a real
    std::int64_t gross = 0;       // cents, as are the rest
    std::int64_t discount = 0;
    std::int64_t surcharge = 0;
    int department = 1;

    // Each term is bounded when the item is sold.
    std::int64_t net() const { return gross - discount + surcharge; }
};

struct Receipt {
    // The items sold live in a list that only grows and that the copy a
    // refused command falls back on shares; each copy reads the first
    // `count` of them, so a copy costs little however long the receipt.
    std::shared_ptr<std::vector<SoldItem>> sold = std::make_shared<std::vector<SoldItem>>();
    std::size_t count = 0;
    std::vector<bool> cancelled;
    // Kept as items come and go: every command reads them, and a long
    // receipt must not cost each command a walk over its items.
    std::int64_t live_net = 0;
    int live = 0;
    bool adjusted = false;
    std::int64_t adjustment = 0; // + surcharge, - discount on the subtotal
    std::int64_t paid = 0;
    std::int64_t cash_paid = 0;
    bool total_printed = false;
    // As they come, for the receipt's record; a receipt kept through a
    // restart lists those since.
    GrowingList<DocumentPayment> payments;

    const SoldItem &item(std::size_t i) const { return (*sold)[i]; }
    void add(SoldItem item)
    {
        sold->resize(count);
        sold->push_back(std::move(item));
        cancelled.push_back(false);
        live_net += (*sold)[count].net();
        ++live;
        ++count;
    }
    void cancel(std::size_t i)
    {
        cancelled[i] = true;
        live_net -= item(i).net();
        --live;
    }
    // A sale that would not fit here is refused, so the sum always does.
    std::int64_t subtotal() const { return live_net; }
    std::int64_t total() const { return subtotal() + adjustment; }
    int live_items() const { return live; }
};

// The receipt closed last: it may be cancelled while its COO is still
// the last one printed.
struct ClosedReceipt {
    int ccf = 0;
    int coo = 0;
    std::int64_t total = 0;
    std::int64_t cash_kept = 0;
};

// What the next sale takes from command 62 in place of its own fields.
struct PendingItem {
    std::optional<std::int64_t> qty_milli;
    std::optional<std::string> unit;
    std::optional<std::string> description;
};

class Sales {
public:
    bool open() const { return m_receipt.has_value(); }
    int live_items() const { return m_receipt ? m_receipt->live_items() : 0; }
    // What the open receipt owes, after its discount or surcharge.
    std::int64_t total() const { return m_receipt ? m_receipt->total() : 0; }
    std::int64_t paid() const { return m_receipt ? m_receipt->paid : 0; }

    // The next item's shape, the open receipt and the last one closed;
    // the tables name the tax labels and departments an item may have, and
    // the day's counters and totals must count the receipts read.
    void save(SavedWriter &out) const;
    void load(SavedReader &in, const Tables &tables, const Day &day);

    // sale.cpp
    static void sell_09(Model &m, const Fields &f, Outcome &out);
    static void sell_56(Model &m, const Fields &f, Outcome &out);
    static void sell_63(Model &m, const Fields &f, Outcome &out);
    static void program_item_62(Model &m, const Fields &f, Outcome &out);
    static void cancel_item_31(Model &m, const Fields &f, Outcome &out);
    static void cancel_receipt_14(Model &m, const Fields &f, Outcome &out);
    // closing.cpp
    static void adjust_32(Model &m, const Fields &f, Outcome &out);
    static void pay_33(Model &m, const Fields &f, Outcome &out);
    static void close_34(Model &m, const Fields &f, Outcome &out);
    static void close_10(Model &m, const Fields &f, Outcome &out);

private:
    using Item = SoldItem;
    static void sell(Model &m, Item item, std::int64_t discount_bp);
    static void need_receipt_before_payment(const Model &m);
    static void adjust(Model &m, bool surcharge, std::int64_t bp);
    static void pay(Model &m, const std::string &method, std::int64_t amount);
    static void finish(Model &m, const std::vector<std::string> &footer, const std::string &buyer);
    static DocumentRecord &record(Model &m);
    // saved_sales.cpp
    static void load_receipt(SavedReader &in, const Tables &tables, Receipt &receipt);
    bool counted_in(const Day &day) const;

    PendingItem m_pending;
    std::optional<Receipt> m_receipt;
    std::optional<ClosedReceipt> m_last_closed;
};

} // namespace emulator
