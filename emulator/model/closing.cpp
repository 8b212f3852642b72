// Finishing a receipt: the discount or surcharge on the subtotal (32), the
// payments (33) and the closing (34, or 10 in one go).
#include "amounts.h"
#include "layout.h"
#include "model.h"
#include "receipt.h"

namespace emulator {
namespace {

// Finishes an open receipt in steps guarded by the receipt's state. adjust applies one discount or
// surcharge before any payment. pay adds a payment and prints the total with the first one. finish
// prints change and footer, closes the document and keeps a summary of the closed receipt.
// Commands 32, 33 and 34 each run one step, while 10 first checks that its cash covers the
// adjusted subtotal and then runs all of them. record rebuilds the paper's record from the
// receipt's items each time it is called.
bool surcharge_kind(std::string_view field)
{
    if (field.size() != 1 || (fold(field[0]) != 'A' && fold(field[0]) != 'D'))
        bad_parameter();
    // Only A or D is taken, as fold maps them; A means a surcharge.
    return fold(field[0]) == 'A';
}

std::vector<std::string> footer_lines(std::string_view field)
{
    auto lines = split_lines(field);
    // A footer has at most eight lines, none of them wider than the roll.
    if (lines.size() > 8)
        bad_parameter();
    for (const auto &line : lines) {
        if (line.size() > kRollWidth)
            bad_parameter();
    }
    return lines;
}

// bp hundredths of a percent of the subtotal, and the total it leaves.
std::int64_t adjustment_of(std::int64_t subtotal, bool surcharge, std::int64_t bp)
{
    // scaled truncates toward zero: a subtotal of 1999 cents at 250 (2,50%) gives 49 cents.
    const std::int64_t amount = counted(scaled(subtotal, bp, 10000));
    // The sum is worked out only so that a total past 18 digits is refused here, before anything
    // prints.
    counted(plus(subtotal, amount));
    return surcharge ? amount : -amount;
}

} // namespace

// Requires an open receipt with an item left and no payment yet.
void Sales::need_receipt_before_payment(const Model &m)
{
    const auto &receipt = m.sales.m_receipt;
    if (!receipt || receipt->live_items() == 0 || receipt->paid > 0)
        refuse();
}

void Sales::adjust(Model &m, bool surcharge, std::int64_t bp)
{
    Receipt &receipt = *m.sales.m_receipt;
    const std::int64_t subtotal = receipt.subtotal();
    const std::int64_t adjustment = adjustment_of(subtotal, surcharge, bp);
    // adjustment carries the sign while amount is its size, the form in which the day keeps
    // discounts and surcharges.
    const std::int64_t amount = surcharge ? adjustment : -adjustment;
    m.day.adjusted(surcharge, amount);
    m.paper.print(pair("SUBTOTAL R$", money(subtotal)));
    m.paper.print(pair((surcharge ? "ACRESCIMO " : "DESCONTO ") + fixed(bp, 2) + "%",
                       (surcharge ? "+" : "-") + money(amount)));
    // The flag marks the receipt's single adjustment, and both 32 and 10 refuse a second one.
    receipt.adjusted = true;
    receipt.adjustment = adjustment;
}

void Sales::adjust_32(Model &m, const Fields &f, Outcome &)
{
    const bool surcharge = surcharge_kind(f[0]);
    const auto bp = number(f[1], 4, 0, 9999);
    need_receipt_before_payment(m);
    if (m.sales.m_receipt->adjusted)
        refuse();
    m.paper.need_paper();
    adjust(m, surcharge, bp);
}

void Sales::pay(Model &m, const std::string &method, std::int64_t amount)
{
    Receipt &receipt = *m.sales.m_receipt;
    // Only payments in the tables' cash method count toward cash_paid and the day's cash.
    const bool cash = method == m.tables.cash();
    m.day.paid(method, amount, cash);
    add_to(receipt.paid, amount);
    receipt.payments.push_back({method, amount});
    if (cash)
        add_to(receipt.cash_paid, amount);
    if (!receipt.total_printed) {
        m.paper.print(pair("TOTAL R$", money(receipt.total())));
        receipt.total_printed = true;
    }
    m.paper.print(pair(method, money(amount)));
}

void Sales::pay_33(Model &m, const Fields &f, Outcome &)
{
    const std::string name = text(f[0], 1, 15);
    const auto amount = number(f[1], 12, 1);
    const auto method = m.tables.method_named(name);
    if (!method)
        refuse();
    const auto &receipt = m.sales.m_receipt;
    // A payment is refused once the amount paid reaches the total. The last payment may overpay,
    // and the excess comes back as change.
    if (!receipt || receipt->live_items() == 0 || receipt->paid >= receipt->total())
        refuse();
    m.paper.need_paper();
    pay(m, *method, amount);
}

void Sales::finish(Model &m, const std::vector<std::string> &footer, const std::string &buyer)
{
    Sales &s = m.sales;
    Receipt &receipt = *s.m_receipt;
    if (!receipt.total_printed)
        m.paper.print(pair("TOTAL R$", money(receipt.total())));
    // Change is what was paid beyond the total. With no overpayment nothing is printed, and the
    // record stores 0.
    const std::int64_t change = receipt.paid - receipt.total();
    if (change > 0) {
        m.paper.print(pair("TROCO R$", money(change)));
        m.day.change_given(change);
    }
    if (!buyer.empty())
        m.paper.print("CONSUMIDOR CPF/CNPJ: " + buyer);
    m.paper.rule();
    for (const auto &line : footer)
        m.paper.print(line);
    // The record is brought up to date before end_document, while the receipt still exists.
    record(m).change = std::max<std::int64_t>(change, 0);
    m.paper.end_document();
    m.day.receipt_closed();
    // The receipt's cash left in the drawer is the cash paid less the change. It is kept with the
    // closed receipt's CCF, COO and total.
    const std::int64_t cash_kept = receipt.cash_paid - std::max<std::int64_t>(change, 0);
    s.m_last_closed = ClosedReceipt{m.day.ccf(), m.day.coo(), receipt.total(), cash_kept};
    s.m_receipt.reset();
}

// The open receipt's record, its items, payments and total as they stand. A
// receipt kept through a restart has no record open: its record spans the
// lines from the printer's start.
DocumentRecord &Sales::record(Model &m)
{
    const Receipt &receipt = *m.sales.m_receipt;
    // With no record open, one is opened under the current COO and its first line is set to 0, so
    // it takes in every line since the printer started.
    if (!m.paper.record()) {
        m.paper.open_record("receipt", m.day.coo());
        m.paper.record()->first_line = 0;
    }
    DocumentRecord &r = *m.paper.record();
    r.ccf = m.day.ccf();
    // Items are rebuilt from scratch on every call, cancelled ones included with their cancelled
    // flag.
    r.items.clear();
    for (std::size_t i = 0; i < receipt.count; ++i) {
        const SoldItem &item = receipt.item(i);
        r.items.push_back({item.number, item.code, item.description, item.unit, item.tax,
                           item.qty_milli, item.price_mills, item.discount, item.surcharge,
                           item.net(), receipt.cancelled[i]});
    }
    r.adjustment = receipt.adjustment;
    r.payments.assign(receipt.payments.begin(), receipt.payments.end());
    r.total = receipt.total();
    return r;
}

void Sales::close_34(Model &m, const Fields &f, Outcome &)
{
    const auto footer = footer_lines(f[0]);
    const auto &receipt = m.sales.m_receipt;
    if (!receipt || receipt->live_items() == 0 || receipt->paid < receipt->total())
        refuse();
    m.paper.need_paper();
    finish(m, footer, "");
}

void Sales::close_10(Model &m, const Fields &f, Outcome &)
{
    const auto bp = number(f[0], 4, 0, 9999);
    const auto amount = number(f[1], 12);
    const bool surcharge = surcharge_kind(f[2]);
    const auto buyer = number(f[3], 14);
    // The buyer field must hold 11 or 14 digits; a buyer number of zero prints no buyer line.
    if (f[3].size() != 11 && f[3].size() != 14)
        bad_parameter();
    const auto footer = footer_lines(f[4]);
    const auto &receipt = m.sales.m_receipt;
    if (!receipt || receipt->live_items() == 0)
        refuse();
    // A new adjustment is allowed only while the receipt has none and no payment; a bp of 0 keeps
    // whatever 32 already set.
    if (bp > 0 && (receipt->adjusted || receipt->paid > 0))
        refuse();
    const std::int64_t subtotal = receipt->subtotal();
    const std::int64_t adjustment =
        bp > 0 ? adjustment_of(subtotal, surcharge, bp) : receipt->adjustment;
    // Earlier payments plus this cash must reach the subtotal with its adjustment, either the new
    // one or the one already set, before anything prints.
    if (counted(plus(receipt->paid, amount)) < subtotal + adjustment)
        refuse();
    m.paper.need_paper();
    if (bp > 0)
        adjust(m, surcharge, bp);
    // An amount of 0 closes on the payments already made and prints no cash line.
    if (amount > 0)
        pay(m, m.tables.cash(), amount);
    finish(m, footer, buyer ? std::string(f[3]) : "");
}

} // namespace emulator
