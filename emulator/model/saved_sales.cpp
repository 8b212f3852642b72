// The sales' lasting state: the next item's shape, the open receipt with its
// items, and the last receipt closed.
#include "amounts.h"
#include "receipt.h"
#include "saved.h"
#include "tables.h"

#include <limits>

namespace emulator {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

} // namespace

void Sales::save(SavedWriter &out) const
{
    if (m_pending.qty_milli)
        out.put("pending.qty", *m_pending.qty_milli);
    if (m_pending.unit)
        out.put_text("pending.unit", *m_pending.unit);
    if (m_pending.description)
        out.put_text("pending.description", *m_pending.description);
    if (m_last_closed) {
        const ClosedReceipt &c = *m_last_closed;
        out.put("last_closed", {c.ccf, c.coo, c.total, c.cash_kept});
    }
    if (!m_receipt)
        return;
    const Receipt &r = *m_receipt;
    out.put("receipt", {r.adjusted, r.adjustment, r.paid, r.cash_paid, r.total_printed});
    for (std::size_t i = 0; i < r.count; ++i) {
        const SoldItem &item = r.item(i);
        out.put("item",
                {item.qty_milli, item.price_mills, item.discount, item.surcharge, item.department,
                 r.cancelled[i]},
                item.tax);
        out.put_text("item.code", item.code);
        out.put_text("item.description", item.description);
        out.put_text("item.unit", item.unit);
    }
}

void Sales::load(SavedReader &in, const Tables &tables)
{
    Sales s;
    if (in.next_is("pending.qty"))
        s.m_pending.qty_milli = in.number("pending.qty", 1, 9'999'999'999);
    if (in.next_is("pending.unit"))
        s.m_pending.unit = in.text("pending.unit", 1, 2);
    if (in.next_is("pending.description"))
        s.m_pending.description = in.text("pending.description", 1, 200);
    if (in.next_is("last_closed")) {
        const auto c = in.numbers("last_closed", 4, 0, kMax);
        if (c[0] > 999999 || c[1] > 999999)
            in.out_of_range();
        s.m_last_closed = ClosedReceipt{static_cast<int>(c[0]), static_cast<int>(c[1]), c[2], c[3]};
    }
    if (in.next_is("receipt")) {
        const auto r = in.numbers("receipt", 5, kMin, kMax);
        Receipt &receipt = s.m_receipt.emplace();
        if (r[0] < 0 || r[0] > 1 || r[2] < 0 || r[3] < 0 || r[3] > r[2] || r[4] < 0 || r[4] > 1 ||
            (r[0] == 0 && r[1] != 0))
            in.out_of_range();
        receipt.adjusted = r[0] == 1;
        receipt.adjustment = r[1];
        receipt.paid = r[2];
        receipt.cash_paid = r[3];
        receipt.total_printed = r[4] == 1;
        // A receipt opens with its first item.
        do {
            SoldItem item;
            const auto f = in.numbers("item", 6, 0, kMax, &item.tax);
            item.qty_milli = f[0];
            item.price_mills = f[1];
            item.discount = f[2];
            item.surcharge = f[3];
            item.department = static_cast<int>(std::min<std::int64_t>(f[4], 100));
            item.gross = scaled(item.qty_milli, item.price_mills, 10000).value_or(0);
            if (item.gross <= 0 || item.gross > kMaxItemCents || item.surcharge > 9'999'999'999 ||
                item.discount >= item.gross + item.surcharge ||
                !tables.has_department(item.department) || f[5] > 1 ||
                !tables.has_label(item.tax) || !plus(receipt.subtotal(), item.net()))
                in.out_of_range();
            item.number = static_cast<int>(receipt.count) + 1;
            item.code = in.text("item.code", 1, 48);
            item.description = in.text("item.description", 1, 200);
            item.unit = in.text("item.unit", 1, 2);
            receipt.add(std::move(item));
            if (f[5] == 1)
                receipt.cancel(receipt.count - 1);
        } while (in.next_is("item"));
        // A discount or surcharge on the subtotal is less than the subtotal.
        if (receipt.adjustment < -receipt.subtotal() || receipt.adjustment > receipt.subtotal())
            in.out_of_range();
    }
    *this = std::move(s);
}

} // namespace emulator
