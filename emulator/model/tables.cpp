// The programmable tables and the commands that program and read them: 07,
// 64, 65, 71, 72 and 73.
#include "tables.h"

#include "amounts.h"
#include "layout.h"
#include "model.h"
#include "saved.h"

namespace emulator {
namespace {

// These limits are the same as the counts that tax_label, rate_07 and the method commands check
// against.
constexpr std::size_t kMaxRates = 16;
constexpr std::size_t kMaxMethods = 20;

} // namespace

// Takes the two-character field of a sale. FF, II and NN pass through unchanged. Any other field
// must be two digits from 01 to 16; a field of "3" is a bad parameter. A field of "03" while two
// rates exist is refused as not programmed, and while three exist it becomes "T03".
std::string Tables::tax_label(std::string_view field) const
{
    if (field == "FF" || field == "II" || field == "NN")
        return std::string(field);
    if (field.size() != 2)
        bad_parameter();
    const auto index = number(field, 2, 1, kMaxRates);
    if (static_cast<std::size_t>(index) > m_rates.size())
        refuse(0, st2::kRateNotProgrammed);
    return "T" + std::string(field);
}

// The T01 to T16 labels from tax_label map back to their rate, so T02 reads m_rates[1]. FF, II and
// NN come back unchanged.
std::string Tables::rate_text(const std::string &label) const
{
    if (label[0] != 'T')
        return label;
    // Rates are only ever added, so a label once taken stays programmed.
    const auto index = static_cast<std::size_t>(std::stoi(label.substr(1)));
    return label + " " + fixed(m_rates[index - 1], 2) + "%";
}

// The search is linear and compares case-folded names. It returns the spelling the table holds, so
// asking for "dinheiro" gives "Dinheiro".
std::optional<std::string> Tables::method_named(std::string_view name) const
{
    for (const auto &method : m_methods) {
        if (same_name(method, name))
            return method;
    }
    return std::nullopt;
}

// Checks a stored label rather than a command field, so the label is three characters and starts
// with T, as in "T05". It passes only while at least five rates are programmed.
bool Tables::has_label(std::string_view label) const
{
    if (label == "FF" || label == "II" || label == "NN")
        return true;
    const auto index =
        label.size() == 3 && label[0] == 'T' ? parse_digits(label.substr(1), 2) : std::nullopt;
    return index && *index >= 1 && static_cast<std::size_t>(*index) <= m_rates.size();
}

// The keys go out as rates, methods, departments and then glyph, and load reads them back in that
// same order.
void Tables::save(SavedWriter &out) const
{
    for (const int bp : m_rates)
        out.put("rate", bp);
    for (const auto &method : m_methods)
        out.put_text("method", method);
    for (const auto &[number, name] : m_departments)
        out.put("department", {number}, name);
    out.put("glyph", std::vector<std::int64_t>(m_glyph.begin(), m_glyph.end()));
}

// Everything is read into a fresh Tables first, and *this is replaced only at the end. A throw
// part-way through therefore leaves the current tables as they were.
void Tables::load(SavedReader &in)
{
    Tables t;
    while (in.next_is("rate")) {
        t.m_rates.push_back(static_cast<int>(in.number("rate", 1, 9999)));
        if (t.m_rates.size() > kMaxRates)
            in.out_of_range();
    }
    // The fresh Tables already holds the default cash method and department 1. Both lists are
    // cleared so that only what was saved remains.
    t.m_methods.clear();
    while (in.next_is("method")) {
        const std::string name = in.text("method", 1, 15);
        // A 21st method, or a name that matches an earlier one in any case, makes the saved text
        // out of range.
        if (t.m_methods.size() == kMaxMethods || t.method_named(name))
            in.out_of_range();
        t.m_methods.push_back(name);
    }
    // At least one method, cash, is required. With no method line here, asking for one makes the
    // reader report the line it wanted.
    if (t.m_methods.empty())
        in.text("method", 1, 15);
    t.m_departments.clear();
    while (in.next_is("department")) {
        std::string name;
        // Each line holds the department number, 1 to 99, followed by its name. A repeated number
        // fails emplace and is rejected.
        const auto number = in.numbers("department", 1, 1, 99, &name)[0];
        if (name.size() > 20 || !t.m_departments.emplace(static_cast<int>(number), name).second)
            in.out_of_range();
    }
    // All 18 columns of the graphic character are on one line, and each must be between 0 and 255.
    const auto glyph = in.numbers("glyph", t.m_glyph.size(), 0, 255);
    std::copy(glyph.begin(), glyph.end(), t.m_glyph.begin());
    *this = std::move(t);
}

void Tables::rate_07(Model &m, const Fields &f, Outcome &out)
{
    // The field is validated before the state checks. The new rate then takes the next T number,
    // so the third rate programmed answers with T03's text.
    const auto bp = number(f[0], 4, 1, 9999);
    need_no_receipt(m);
    if (memory_full(m))
        refuse();
    auto &rates = m.tables.m_rates;
    if (rates.size() == kMaxRates)
        refuse(0, st2::kRatesFull);
    rates.push_back(static_cast<int>(bp));
    out.reading = {
        m.tables.rate_text("T" + zero_padded(static_cast<std::int64_t>(rates.size()), 2))};
}

std::vector<std::string> Tables::method_table() const
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < m_methods.size(); ++i)
        lines.push_back(zero_padded(static_cast<std::int64_t>(i + 1), 2) + " " + m_methods[i]);
    return lines;
}

// The whole proposed table is checked before the open-receipt check and before anything is
// replaced. It must have at most 20 names, with no two equal in any case.
void Tables::set_methods(Model &m, std::vector<std::string> table, Outcome &out)
{
    if (table.size() > kMaxMethods)
        refuse();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_name(table[i], table[j]))
                refuse();
        }
    }
    need_no_receipt(m);
    m.tables.m_methods = std::move(table);
    out.reading = m.tables.method_table();
}

void Tables::method_71(Model &m, const Fields &f, Outcome &out)
{
    // Appends to a copy of the table, so a 21st name or a duplicate leaves the current table
    // untouched.
    auto table = m.tables.m_methods;
    table.push_back(text(f[0], 1, 15));
    set_methods(m, std::move(table), out);
}

void Tables::methods_73(Model &m, const Fields &f, Outcome &out)
{
    const auto &methods = m.tables.m_methods;
    // An empty first field appends; a number reprograms from there on.
    const std::size_t from = f[0].empty()
                                 ? methods.size()
                                 : static_cast<std::size_t>(number(f[0], 2, 2, kMaxMethods)) - 1;
    // The field range is 02 to 20, so from is at least 1 and cash at position 1 is always kept.
    // With three methods, "03" keeps two and replaces from the third on. "05" gives from = 4 and
    // is refused, while "04" simply appends.
    if (from > methods.size())
        bad_parameter();
    std::vector<std::string> table(methods.begin(), methods.begin() + from);
    for (std::size_t i = 1; i < f.size(); ++i)
        table.push_back(text(f[i], 1, 15));
    set_methods(m, std::move(table), out);
}

void Tables::method_reading_72(Model &m, const Fields &f, Outcome &out)
{
    // n counts from 1. A position past the methods programmed so far is refused, even though it is
    // within 20.
    const auto n = static_cast<std::size_t>(number(f[0], 2, 1, kMaxMethods));
    const auto &methods = m.tables.m_methods;
    if (n > methods.size())
        refuse();
    // What the day took under the name the table has there now.
    out.reading = {pair(zero_padded(static_cast<std::int64_t>(n), 2) + " " + methods[n - 1],
                        money(m.day.paid_by(methods[n - 1])))};
}

void Tables::department_65(Model &m, const Fields &f, Outcome &out)
{
    // Department numbers are 1 to 99. An existing number is renamed; a new one is added.
    const auto n = static_cast<int>(number(f[0], 2, 1, 99));
    const std::string name = text(f[1], 1, 20);
    need_no_receipt(m);
    m.tables.m_departments[n] = name;
    out.reading = {zero_padded(n, 2) + " " + name};
}

void Tables::glyph_64(Model &m, const Fields &f, Outcome &)
{
    // All 18 fields are parsed before the receipt and paper checks. A bad column is therefore
    // reported as a bad parameter even while a receipt is open.
    std::array<int, 18> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i] = static_cast<int>(number(f[i], 3, 0, 255));
    need_no_receipt(m);
    m.paper.need_paper();
    m.tables.m_glyph = columns;
    // The test print: eight dot rows, the top one from each column's high bit.
    for (int bit = 7; bit >= 0; --bit) {
        std::string row;
        for (const int column : columns)
            row.push_back(column >> bit & 1 ? '#' : ' ');
        m.paper.print(row);
    }
}

} // namespace emulator
