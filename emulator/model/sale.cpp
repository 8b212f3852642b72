// Selling and cancelling: commands 09, 56, 63 and 62, 31 and 14.
#include "amounts.h"
#include "layout.h"
#include "model.h"
#include "receipt.h"

namespace emulator {

// Every refusal and bad-parameter check runs before the day, the pending shape or the paper
// changes, so a rejected sale leaves all of them as they were. A receipt that already has its
// subtotal adjusted or a payment takes no more items, and neither does one already holding
// kMaxItems records, cancelled ones included.
void Sales::sell(Model &m, Item item, std::int64_t discount_bp)
{
    Sales &s = m.sales;
    auto &receipt = s.m_receipt;
    if (receipt && (receipt->adjusted || receipt->paid > 0 || receipt->count >= kMaxItems))
        refuse();
    // A shape set by command 62 overrides the command's own quantity, unit and description for
    // this one sale.
    if (s.m_pending.qty_milli)
        item.qty_milli = *s.m_pending.qty_milli;
    if (s.m_pending.unit)
        item.unit = *s.m_pending.unit;
    if (s.m_pending.description)
        item.description = *s.m_pending.description;
    // Thousandths of a unit times thousandths of a real give millionths of a real, and dividing by
    // 10000 gives cents. For example, 2000 (2 units) times 1500 (R$ 1,50) is 3,000,000, which
    // becomes 300 cents.
    item.gross = counted(scaled(item.qty_milli, item.price_mills, 10000));
    if (item.gross <= 0 || item.gross > kMaxItemCents)
        bad_parameter();
    // The discount is in hundredths of a percent of the gross: 1000 on 300 cents takes off 30.
    if (discount_bp > 0)
        item.discount = counted(scaled(item.gross, discount_bp, 10000));
    // This keeps net() at one cent or more.
    if (item.discount >= item.gross + item.surcharge)
        bad_parameter();
    // The result is dropped. The call is there for the check it makes on the receipt's new total.
    if (receipt)
        counted(plus(receipt->total(), item.net()));
    if (receipt)
        m.paper.need_paper();
    else
        need_fiscal_document(m);

    m.day.sold(item.tax, item.gross, item.discount, item.surcharge);
    // The pending shape is used up by this sale, so the next sale starts from its own fields
    // again.
    s.m_pending = {};
    // The first sale opens the receipt. It draws the CCF from the day and prints the header before
    // the item.
    if (!receipt) {
        receipt.emplace();
        const int ccf = m.day.open_receipt();
        begin_document(m, "receipt", "CUPOM FISCAL");
        m.paper.print(pair("CCF:" + zero_padded(ccf, 6), ""));
        m.paper.print("ITEM CODIGO DESCRICAO");
        m.paper.print(pair("QTD UN VL UNIT(R$)", "ST VL ITEM(R$)"));
        m.paper.rule();
    }
    // Items are numbered by position, counting cancelled ones, so a number is never given twice in
    // a receipt.
    item.number = static_cast<int>(receipt->count) + 1;
    for (const auto &line :
         wrap(zero_padded(item.number, 3) + " " + item.code + " " + item.description, kRollWidth))
        m.paper.print(line);
    // A whole quantity prints bare: 2000 prints as "2", while 2500 keeps three decimals.
    const std::string qty = item.qty_milli % 1000 == 0 ? std::to_string(item.qty_milli / 1000)
                                                       : fixed(item.qty_milli, 3);
    // A price in whole cents prints as money: 1500 mills prints as money(150).
    const std::string price =
        item.price_mills % 10 == 0 ? money(item.price_mills / 10) : fixed(item.price_mills, 3);
    m.paper.print(
        pair("    " + qty + " " + item.unit + " X " + price, item.tax + " " + money(item.gross)));
    if (item.discount)
        m.paper.print(pair("    desconto item", "-" + money(item.discount)));
    if (item.surcharge)
        m.paper.print(pair("    acrescimo item", "+" + money(item.surcharge)));
    // The item is moved into the receipt last, because every line above still reads it.
    receipt->add(std::move(item));
}

void Sales::sell_09(Model &m, const Fields &f, Outcome &)
{
    Item item;
    item.code = text(f[0], 1, 13);
    item.description = text(f[1], 1, 29);
    item.tax = m.tables.tax_label(f[2]);
    // The quantity comes in whole units and the price in cents. Both are scaled to the thousandths
    // that sell() works in.
    item.qty_milli = number(f[3], 4, 1) * 1000;
    item.price_mills = number(f[4], 9, 1) * 10;
    item.unit = "UN";
    // Field 5 is the discount in hundredths of a percent, from 0 to 9999.
    sell(m, std::move(item), number(f[5], 4, 0, 9999));
}

void Sales::sell_56(Model &m, const Fields &f, Outcome &)
{
    Item item;
    item.code = text(f[0], 1, 13);
    item.description = text(f[1], 1, 29);
    item.tax = m.tables.tax_label(f[2]);
    // Here the quantity already comes in thousandths and the price in mills, so neither is scaled.
    item.qty_milli = number(f[3], 7, 1);
    item.price_mills = number(f[4], 8, 1);
    item.unit = "UN";
    sell(m, std::move(item), number(f[5], 4, 0, 9999));
}

void Sales::sell_63(Model &m, const Fields &f, Outcome &)
{
    Item item;
    item.tax = m.tables.tax_label(f[0]);
    item.qty_milli = number(f[1], 7, 1);
    item.price_mills = number(f[2], 7, 1);
    // This sale takes its discount and surcharge in cents, not as a percentage, so sell() gets no
    // percentage.
    item.discount = number(f[3], 10);
    item.surcharge = number(f[4], 10);
    item.department = static_cast<int>(number(f[5], 2, 1));
    if (!m.tables.has_department(item.department))
        bad_parameter();
    // The field is only checked. Its value is not kept.
    number(f[6], 20);
    item.unit = text(f[7], 1, 2);
    item.code = text(f[8], 1, 48);
    item.description = text(f[9], 1, 200);
    sell(m, std::move(item), 0);
}

void Sales::program_item_62(Model &m, const Fields &f, Outcome &)
{
    PendingItem &pending = m.sales.m_pending;
    const auto sub = number(f[0], 2);
    // Each subcode sets one part of the shape, which lasts until the next sale. Setting the same
    // part again replaces it.
    if (sub == 50)
        pending.qty_milli = number(f[1], 10, 1);
    else if (sub == 51)
        pending.unit = text(f[1], 1, 2);
    else if (sub == 52)
        pending.description = text(f[1], 1, 200);
    else
        bad_parameter();
}

void Sales::cancel_item_31(Model &m, const Fields &f, Outcome &)
{
    auto &receipt = m.sales.m_receipt;
    // The item number is the 1-based position printed on the receipt.
    const auto number_sold = number(f[0], 5, 1);
    if (!receipt || receipt->adjusted || receipt->paid > 0 ||
        number_sold > static_cast<std::int64_t>(receipt->count) ||
        receipt->cancelled[number_sold - 1])
        refuse(0, st2::kCancelRefused);
    m.paper.need_paper();
    // sell() only ever appends to the list and cancel() only flips a flag, so this reference still
    // holds after the cancel below.
    const Item &item = receipt->item(number_sold - 1);
    m.paper.print(
        pair("CANCELAMENTO ITEM " + zero_padded(item.number, 3), "-" + money(item.net())));
    receipt->cancel(static_cast<std::size_t>(number_sold - 1));
    // The day takes the item's net back off its tax label.
    m.day.item_cancelled(item.tax, item.net());
}

void Sales::cancel_receipt_14(Model &m, const Fields &, Outcome &)
{
    Sales &s = m.sales;
    // An open receipt is cancelled in place: its own paper gets the cancel line and its document
    // ends.
    if (s.m_receipt) {
        m.paper.need_paper();
        const std::int64_t total = s.m_receipt->total();
        m.paper.print(
            pair("CUPOM CANCELADO  CCF:" + zero_padded(m.day.ccf(), 6), "-" + money(total)));
        // Items already cancelled by command 31 were taken off the day then, so they are skipped
        // here.
        for (std::size_t i = 0; i < s.m_receipt->count; ++i) {
            if (!s.m_receipt->cancelled[i])
                m.day.untaxed(s.m_receipt->item(i).tax, s.m_receipt->item(i).net());
        }
        m.day.receipt_cancelled(total, s.m_receipt->cash_paid);
        record(m).cancelled = true;
        m.paper.end_document();
        s.m_receipt.reset();
    } else if (s.m_last_closed && s.m_last_closed->coo == m.day.coo()) {
        need_document(m);
        const ClosedReceipt closed = *s.m_last_closed;
        begin_document(m, "cancellation", "CANCELAMENTO DE CUPOM FISCAL");
        m.paper.record()->ccf = closed.ccf;
        m.paper.record()->cancels_coo = closed.coo;
        m.paper.record()->total = closed.total;
        m.paper.print(
            pair("CCF:" + zero_padded(closed.ccf, 6), "COO:" + zero_padded(closed.coo, 6)));
        m.paper.print(pair("VALOR CANCELADO R$", money(closed.total)));
        m.paper.end_document();
        m.day.receipt_cancelled(closed.total, closed.cash_kept);
        s.m_last_closed.reset();
    } else {
        refuse(0, st2::kCancelRefused);
    }
}

} // namespace emulator
