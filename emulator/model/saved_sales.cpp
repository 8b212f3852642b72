// The sales' lasting state: the next item's shape, the open receipt with its
// items, and the last receipt closed.
#include "amounts.h"
#include "day.h"
#include "receipt.h"
#include "saved.h"
#include "tables.h"

#include <algorithm>
#include <map>

namespace emulator {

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
    for (const DocumentPayment &p : r.payments) {
        out.put("payment", p.amount);
        out.put_text("payment.method", p.method);
    }
}

void Sales::load(SavedReader &in, const Tables &tables, const Day &day)
{
    Sales s;
    if (in.next_is("pending.qty"))
        s.m_pending.qty_milli = in.number("pending.qty", 1, 9'999'999'999);
    if (in.next_is("pending.unit"))
        s.m_pending.unit = in.text("pending.unit", 1, 2);
    if (in.next_is("pending.description"))
        s.m_pending.description = in.text("pending.description", 1, 200);
    if (in.next_is("last_closed")) {
        const auto c = in.numbers("last_closed", 4, -kMaxAmount, kMaxAmount);
        // Cash kept is what was paid in cash less the change, which may
        // have been given for a cheque: two payments at most past the total.
        if (c[0] < 1 || c[0] > 999999 || c[1] < c[0] || c[1] > 999999 || c[2] < 1 || c[3] > c[2] ||
            c[3] < -2 * kMaxPayment || c[0] > day.ccf() || c[1] > day.coo())
            in.out_of_range();
        s.m_last_closed = ClosedReceipt{static_cast<int>(c[0]), static_cast<int>(c[1]), c[2], c[3]};
    }
    if (in.next_is("receipt")) {
        const auto at = in.mark() + 1;
        load_receipt(in, tables, s.m_receipt.emplace());
        if (!s.counted_in(day))
            in.out_of_range(at);
    } else if (!s.counted_in(day)) {
        in.out_of_range();
    }
    *this = std::move(s);
}

bool Sales::counted_in(const Day &day) const
{
    const Day::Totals &t = day.totals();
    const bool open = m_receipt.has_value();
    // The last receipt closed may still be cancelled while no document has
    // come after it; it is then among the day's receipts.
    const bool cancellable = m_last_closed && m_last_closed->coo == day.coo();
    if (t.receipts + open > day.ccf() || t.cancelled_receipts + open + cancellable > day.ccf() ||
        (cancellable && t.receipts == 0))
        return false;
    if (!open)
        return true;
    // The open receipt took the last CCF and COO, after the last one
    // closed, on the day's first document or a later one; every item of it
    // is in the day's totals.
    if (day.opened() == 0 || day.ccf() == 0 ||
        (m_last_closed && (m_last_closed->ccf >= day.ccf() || m_last_closed->coo >= day.coo())))
        return false;
    const Receipt &r = *m_receipt;
    std::int64_t gross = 0, cancelled = 0, discounts = std::max<std::int64_t>(-r.adjustment, 0),
                 surcharges = std::max<std::int64_t>(r.adjustment, 0);
    std::map<std::string, std::int64_t> by_tax;
    for (std::size_t i = 0; i < r.count; ++i) {
        const SoldItem &item = r.item(i);
        gross += item.gross;
        discounts += item.discount;
        surcharges += item.surcharge;
        (r.cancelled[i] ? cancelled : by_tax[item.tax]) += item.net();
    }
    for (const auto &[label, net] : by_tax) {
        const auto found = t.by_tax.find(label);
        if (found == t.by_tax.end() || found->second < net)
            return false;
    }
    return t.gross >= gross && t.cancelled >= cancelled && t.discounts >= discounts &&
           t.surcharges >= surcharges;
}

void Sales::load_receipt(SavedReader &in, const Tables &tables, Receipt &receipt)
{
    const auto r = in.numbers("receipt", 5, -kMaxAmount, kMaxAmount);
    const auto at = in.mark();
    if (r[0] < 0 || r[0] > 1 || r[2] < 0 || r[3] < 0 || r[3] > r[2] || r[4] < 0 || r[4] > 1 ||
        (r[0] == 0 && r[1] != 0) || (r[2] > 0 && r[4] == 0))
        in.out_of_range();
    receipt.adjusted = r[0] == 1;
    receipt.adjustment = r[1];
    receipt.paid = r[2];
    receipt.cash_paid = r[3];
    receipt.total_printed = r[4] == 1;
    // A receipt opens with its first item.
    do {
        SoldItem item;
        // Quantity, price and surcharge come in fields of ten digits at
        // most; a discount in percent may take nearly the whole item.
        const auto f = in.numbers("item", 6, 0, kMaxItemCents, &item.tax);
        if (receipt.count >= kMaxItems)
            in.out_of_range();
        item.qty_milli = f[0];
        item.price_mills = f[1];
        item.discount = f[2];
        item.surcharge = f[3];
        item.department = static_cast<int>(std::min<std::int64_t>(f[4], 100));
        item.gross = scaled(item.qty_milli, item.price_mills, 10000).value_or(0);
        constexpr std::int64_t kTenDigits = 9'999'999'999;
        if (f[0] > kTenDigits || f[1] > kTenDigits || f[3] > kTenDigits || item.gross <= 0 ||
            item.gross > kMaxItemCents || item.discount >= item.gross + item.surcharge ||
            !tables.has_department(item.department) || f[5] > 1 || !tables.has_label(item.tax))
            in.out_of_range();
        counted(plus(receipt.subtotal(), item.net()));
        item.number = static_cast<int>(receipt.count) + 1;
        item.code = in.text("item.code", 1, 48);
        item.description = in.text("item.description", 1, 200);
        item.unit = in.text("item.unit", 1, 2);
        receipt.add(std::move(item));
        if (f[5] == 1)
            receipt.cancel(receipt.count - 1);
    } while (in.next_is("item"));
    // The payments one by one; a file from before they were kept has none.
    std::int64_t paid = 0;
    while (in.next_is("payment")) {
        const auto amount = in.number("payment", 1, kMaxPayment);
        const auto method = tables.method_named(in.text("payment.method", 1, 15));
        const auto sum = plus(paid, amount);
        if (!method || !sum || *sum > receipt.paid)
            in.out_of_range();
        paid = *sum;
        receipt.payments.push_back({*method, amount});
    }
    if (!receipt.payments.empty() && paid != receipt.paid)
        in.out_of_range(at);
    // A discount or surcharge takes at most 99,99 % of the subtotal, and a
    // payment comes after it, on a receipt with an item left, while less
    // than the total is paid.
    const std::int64_t subtotal = receipt.subtotal();
    const std::int64_t most = subtotal - (subtotal + 9999) / 10000;
    if (receipt.adjustment < -most || receipt.adjustment > most ||
        ((receipt.adjusted || receipt.paid > 0) && receipt.live_items() == 0) ||
        receipt.paid > receipt.total() - 1 + kMaxPayment)
        in.out_of_range(at);
}

} // namespace emulator
