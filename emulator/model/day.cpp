// The day's totals and the fiscal memory, and the commands that read them:
// 01 (reduction Z), 39 (reading X) and 08 (memory reading by date).
#include "day.h"

#include "amounts.h"
#include "layout.h"
#include "model.h"
#include "saved.h"

#include <algorithm>
#include <optional>

namespace emulator {
namespace {

// yyyymmdd names a day of the calendar in the years the printer dates.
bool is_date(std::int64_t date)
{
    // Keeps the fiscal day's running totals and the fiscal memory of past reductions. Sales,
    // payments, cancellations and cash moves feed the totals through add_to, so any sum past 18
    // digits is refused. report builds the lines that reduction Z and reading X share. Reduction Z
    // prints them, appends a memory entry and clears the day, while the date reading lists the
    // entries between two dates. save and load use the same keys, and load checks each value
    // against the others. is_date splits yyyymmdd by division: 20240315 gives 2024, 3 and 15.
    const auto year = date / 10000;
    const auto month = date / 100 % 100;
    const auto day = date % 100;
    constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1])
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The day table allows 29 for February, so this line turns away 29 February outside leap
    // years: 20230229 is rejected, 20240229 accepted, and 2100 is not leap.
    return month != 2 || day != 29 || leap;
}

// A day as DDMMYY, as the readings take it; yyyymmdd, or nullopt.
std::optional<int> parse_date(std::string_view field)
{
    const auto value = parse_digits(field, 6);
    if (!value || field.size() != 6)
        return std::nullopt;
    const int day = static_cast<int>(*value / 10000);
    const int month = static_cast<int>(*value / 100 % 100);
    const int yy = static_cast<int>(*value % 100);
    // Two-digit years at or above kFirstYear's last two digits fall in kFirstYear's century; lower
    // ones fall in the 2000s.
    const int year = yy >= kFirstYear % 100 ? kFirstYear / 100 * 100 + yy : 2000 + yy;
    const int date = year * 10000 + month * 100 + day;
    return is_date(date) ? std::optional(date) : std::nullopt;
}

std::string shown(int date)
{
    return zero_padded(date % 100, 2) + "/" + zero_padded(date / 100 % 100, 2) + "/" +
           std::to_string(date / 10000);
}

} // namespace

void Day::sold(const std::string &tax, std::int64_t gross, std::int64_t discount,
               std::int64_t surcharge)
{
    add_to(m_totals.gross, gross);
    add_to(m_totals.discounts, discount);
    add_to(m_totals.surcharges, surcharge);
    // Each tax total takes the item's net, gross less discount plus surcharge. The grand total
    // takes gross plus surcharge, so a discount never lowers it.
    add_to(m_totals.by_tax[tax], counted(plus(counted(minus(gross, discount)), surcharge)));
    add_to(m_gt, counted(plus(gross, surcharge)));
}

void Day::adjusted(bool surcharge, std::int64_t amount)
{
    // Only a surcharge raises the grand total; a discount is kept in the day's discounts alone.
    add_to(surcharge ? m_totals.surcharges : m_totals.discounts, amount);
    if (surcharge)
        add_to(m_gt, amount);
}

void Day::paid(const std::string &method, std::int64_t amount, bool cash)
{
    auto &by_method = m_totals.by_method;
    auto found = std::find_if(by_method.begin(), by_method.end(),
                              [&](const auto &p) { return same_name(p.first, method); });
    // A method paid for the first time today is appended, so the list keeps the order of first
    // payment; names are matched with same_name.
    if (found == by_method.end())
        found = by_method.insert(by_method.end(), {method, 0});
    add_to(found->second, amount);
    if (cash)
        add_to(m_cash, amount);
}

void Day::change_given(std::int64_t change)
{
    // Change leaves the drawer, so it lowers the cash the day holds.
    add_to(m_cash, -change);
}

void Day::item_cancelled(const std::string &tax, std::int64_t net)
{
    add_to(m_totals.cancelled, net);
    untaxed(tax, net);
}

void Day::untaxed(const std::string &tax, std::int64_t net)
{
    // Takes an item's net off its tax total without counting it as cancelled.
    add_to(m_totals.by_tax[tax], -net);
}

void Day::receipt_cancelled(std::int64_t total, std::int64_t cash_back)
{
    // A cancelled receipt adds its total to the cancellations and takes back the cash it had
    // brought in; the tax totals are not touched here.
    add_to(m_totals.cancelled, total);
    add_to(m_cash, -cash_back);
    ++m_totals.cancelled_receipts;
}

void Day::cash_moved(bool supply, std::int64_t amount)
{
    add_to(supply ? m_totals.supply : m_totals.withdrawal, amount);
    add_to(m_cash, supply ? amount : -amount);
}

std::int64_t Day::paid_by(const std::string &method) const
{
    for (const auto &[name, amount] : m_totals.by_method) {
        if (same_name(name, method))
            return amount;
    }
    return 0;
}

std::int64_t Day::net() const
{
    const Totals &t = m_totals;
    // Net sale is gross less cancellations less discounts plus surcharges, each step counted.
    return counted(
        plus(counted(minus(counted(minus(t.gross, t.cancelled)), t.discounts)), t.surcharges));
}

std::vector<std::string> Day::report(std::string_view title, int crz_shown,
                                     const Tables &tables) const
{
    const Totals &t = m_totals;
    std::vector<std::string> lines = {std::string(title)};
    if (crz_shown)
        lines.push_back(pair("CRZ", zero_padded(crz_shown, 4)));
    lines.push_back(pair("VENDA BRUTA DIARIA", money(t.gross)));
    lines.push_back(pair("CANCELAMENTOS", money(t.cancelled)));
    lines.push_back(pair("DESCONTOS", money(t.discounts)));
    lines.push_back(pair("ACRESCIMOS", money(t.surcharges)));
    lines.push_back(pair("VENDA LIQUIDA", money(net())));
    for (const auto &[label, amount] : t.by_tax)
        lines.push_back(pair(tables.rate_text(label), money(amount)));
    // The methods in the table's order, then those paid today that it no
    // longer has.
    auto by_method = t.by_method;
    // The copy lets matched methods be erased, so only those missing from the table are left for
    // the second loop.
    for (const auto &method : tables.methods()) {
        const auto found = std::find_if(by_method.begin(), by_method.end(),
                                        [&](const auto &p) { return same_name(p.first, method); });
        if (found != by_method.end()) {
            lines.push_back(pair(found->first, money(found->second)));
            by_method.erase(found);
        }
    }
    for (const auto &[method, amount] : by_method)
        lines.push_back(pair(method, money(amount)));
    lines.push_back(pair("SUPRIMENTOS", money(t.supply)));
    lines.push_back(pair("SANGRIAS", money(t.withdrawal)));
    lines.push_back(pair("CUPONS", std::to_string(t.receipts)));
    lines.push_back(pair("CUPONS CANCELADOS", std::to_string(t.cancelled_receipts)));
    lines.push_back(pair("GT", money(m_gt)));
    return lines;
}

void Day::save(SavedWriter &out) const
{
    out.put("coo", m_coo);
    out.put("ccf", m_ccf);
    out.put("crz", m_crz);
    out.put("gt", m_gt);
    out.put("cash", m_cash);
    out.put("day.opened", m_opened);
    const Totals &t = m_totals;
    out.put("day.gross", t.gross);
    out.put("day.cancelled", t.cancelled);
    out.put("day.discounts", t.discounts);
    out.put("day.surcharges", t.surcharges);
    for (const auto &[label, amount] : t.by_tax)
        out.put("day.tax", {amount}, label);
    for (const auto &[method, amount] : t.by_method)
        out.put("day.method", {amount}, method);
    out.put("day.supply", t.supply);
    out.put("day.withdrawal", t.withdrawal);
    out.put("day.receipts", t.receipts);
    out.put("day.cancelled_receipts", t.cancelled_receipts);
    for (const Reduction &z : m_memory)
        out.put("memory", {z.crz, z.date, z.gross, z.net, z.gt});
}

void Day::load(SavedReader &in, const Tables &tables)
{
    constexpr auto kMax = kMaxAmount;
    // Everything is read into a fresh Day, which replaces this one only after the memory count
    // check at the end.
    Day d;
    d.m_coo = static_cast<int>(in.number("coo", 0, kLastCoo));
    // Every receipt took a COO of its own.
    d.m_ccf = static_cast<int>(in.number("ccf", 0, d.m_coo));
    d.m_crz = static_cast<int>(in.number("crz", 0, kLastCrz));
    d.m_gt = in.number("gt", 0, kMax);
    d.m_cash = in.number("cash", -kMax, kMax);
    // day.opened is 0 when no day is open; otherwise it must be a valid date.
    d.m_opened = static_cast<int>(in.number("day.opened", 0, kLastYear * 10000 + 1231));
    if (d.m_opened != 0 && !is_date(d.m_opened))
        in.out_of_range();
    Totals &t = d.m_totals;
    t.gross = in.number("day.gross", 0, kMax);
    t.cancelled = in.number("day.cancelled", 0, kMax);
    t.discounts = in.number("day.discounts", 0, kMax);
    t.surcharges = in.number("day.surcharges", 0, kMax);
    while (in.next_is("day.tax")) {
        std::string label;
        const auto amount = in.numbers("day.tax", 1, -kMax, kMax, &label)[0];
        // Each tax label must be one the tables know, and it may appear only once.
        if (!tables.has_label(label) || !t.by_tax.emplace(label, amount).second)
            in.out_of_range();
    }
    while (in.next_is("day.method")) {
        std::string method;
        // Method amounts are read as at least 1, so paid_by returning 0 means the name has not
        // been read yet, and a repeated method is caught.
        const auto amount = in.numbers("day.method", 1, 1, kMax, &method)[0];
        if (method.size() > 15 || d.paid_by(method) != 0)
            in.out_of_range();
        t.by_method.emplace_back(method, amount);
    }
    t.supply = in.number("day.supply", 0, kMax);
    t.withdrawal = in.number("day.withdrawal", 0, kMax);
    // Receipt counts may be no larger than the CCF, which is itself no larger than the COO.
    t.receipts = static_cast<int>(in.number("day.receipts", 0, d.m_ccf));
    t.cancelled_receipts = static_cast<int>(in.number("day.cancelled_receipts", 0, d.m_ccf));
    // One line per reduction, from the first, each dated on a day the
    // printer dates, its grand total never less than the one before.
    while (in.next_is("memory")) {
        const auto z = in.numbers("memory", 5, -kMax, kMax);
        const Reduction previous = d.m_memory.empty() ? Reduction{} : d.m_memory.back();
        // Each entry's CRZ must be one past the previous one and no higher than the day's CRZ. Its
        // gross must not be negative, and its grand total must not fall below the previous one or
        // rise above the current one.
        if (z[0] != previous.crz + 1 || z[0] > d.m_crz || !is_date(z[1]) || z[2] < 0 ||
            z[4] < previous.gt || z[4] > d.m_gt)
            in.out_of_range();
        d.m_memory.push_back({static_cast<int>(z[0]), static_cast<int>(z[1]), z[2], z[3], z[4]});
        d.m_last_reduced = std::max(d.m_last_reduced, static_cast<int>(z[1]));
    }
    // There must be exactly one memory entry for each reduction counted in crz.
    if (static_cast<int>(d.m_memory.size()) != d.m_crz)
        in.missing("memory");
    *this = std::move(d);
}

void Day::reduction_01(Model &m, const Fields &f, Outcome &out)
{
    // The field must be R as upper maps it, with or without a leading space.
    if (upper(f[0]) != " R" && upper(f[0]) != "R")
        bad_parameter();
    need_no_receipt(m);
    need_reading(m);
    Day &day = m.day;
    // The last COO left is the reduction's.
    if (m.conditions.no_ids || m.conditions.memory_full || day.m_crz >= kLastCrz)
        refuse();
    // The report shows crz + 1 because the count is raised only after printing.
    out.reading = day.report("REDUCAO Z", day.m_crz + 1, m.tables);
    print_document(m, "z-reduction", "REDUCAO Z", out.reading, true);
    ++day.m_crz;
    // The reduction is the day's that it closes, taken the morning after or not.
    day.m_memory.push_back({day.m_crz, day.m_opened, day.m_totals.gross, day.net(), day.m_gt});
    // m_last_reduced keeps the latest date reduced, even when an earlier opened day is reduced
    // after it.
    day.m_last_reduced = std::max(day.m_last_reduced, day.m_opened);
    // Clearing the totals and the opened date starts a new day, while cash, GT, COO and CRZ carry
    // on.
    day.m_totals = {};
    day.m_opened = 0;
}

void Day::reading_x_39(Model &m, const Fields &f, Outcome &out)
{
    // A field of 1 prints the reading and first calls need_reading; 0 only returns the lines in
    // the answer.
    const bool on_paper = number(f[0], 1, 0, 1) == 1;
    need_no_receipt(m);
    if (on_paper)
        need_reading(m);
    out.reading = m.day.report("LEITURA X", 0, m.tables);
    if (on_paper)
        print_document(m, "x-reading", "LEITURA X", out.reading);
}

void Day::memory_reading_08(Model &m, const Fields &f, Outcome &out)
{
    const auto from = parse_date(f[0]);
    const auto to = parse_date(f[1]);
    if (!from || !to || *from > *to)
        bad_parameter();
    need_no_receipt(m);
    need_reading(m);
    out.reading = {"LEITURA DA MEMORIA FISCAL", "PERIODO " + shown(*from) + " A " + shown(*to)};
    std::int64_t gross = 0;
    for (const Reduction &z : m.day.m_memory) {
        // Entries are chosen by the date of the day each one closed, both ends inclusive.
        if (z.date < *from || z.date > *to)
            continue;
        out.reading.push_back(
            pair("CRZ " + zero_padded(z.crz, 4) + " " + shown(z.date), money(z.gross)));
        add_to(gross, z.gross);
    }
    // Two lines means only the headings were added, so no reduction fell in the period.
    if (out.reading.size() == 2)
        out.reading.emplace_back("NENHUMA REDUCAO NO PERIODO");
    out.reading.push_back(pair("VENDA BRUTA NO PERIODO", money(gross)));
    out.reading.push_back(pair("GT", money(m.day.m_gt)));
    print_document(m, "memory-reading", "LEITURA DA MEMORIA FISCAL", out.reading);
}

} // namespace emulator
