// The programmable tables and the commands that program and read them: 07,
// 64, 65, 71, 72 and 73.
#include "tables.h"

#include "amounts.h"
#include "layout.h"
#include "model.h"

namespace emulator {
namespace {

constexpr std::size_t kMaxRates = 16;
constexpr std::size_t kMaxMethods = 20;

} // namespace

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

std::string Tables::rate_text(const std::string &label) const
{
    if (label[0] != 'T')
        return label;
    // Rates are only ever added, so a label once taken stays programmed.
    const auto index = static_cast<std::size_t>(std::stoi(label.substr(1)));
    return label + " " + fixed(m_rates[index - 1], 2) + "%";
}

std::optional<std::string> Tables::method_named(std::string_view name) const
{
    for (const auto &method : m_methods) {
        if (same_name(method, name))
            return method;
    }
    return std::nullopt;
}

void Tables::rate_07(Model &m, const Fields &f, Outcome &out)
{
    const auto bp = number(f[0], 4, 1, 9999);
    need_no_receipt(m);
    if (m.conditions.memory_full)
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
    if (from > methods.size())
        bad_parameter();
    std::vector<std::string> table(methods.begin(), methods.begin() + from);
    for (std::size_t i = 1; i < f.size(); ++i)
        table.push_back(text(f[i], 1, 15));
    set_methods(m, std::move(table), out);
}

void Tables::method_reading_72(Model &m, const Fields &f, Outcome &out)
{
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
    const auto n = static_cast<int>(number(f[0], 2, 1, 99));
    const std::string name = text(f[1], 1, 20);
    need_no_receipt(m);
    m.tables.m_departments[n] = name;
    out.reading = {zero_padded(n, 2) + " " + name};
}

void Tables::glyph_64(Model &m, const Fields &f, Outcome &)
{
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
