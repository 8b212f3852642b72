// The programmable tables: tax rates, payment methods, departments and the
// graphic character. Other concerns read them by name or code, never keep
// an index into them.
#pragma once

#include "command.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

class SavedReader;
class SavedWriter;

class Tables {
public:
    // A sale's tax code as the paper shows it: FF, II, NN or T01 to T16;
    // refused when the rate is not programmed.
    std::string tax_label(std::string_view field) const;
    // "T01 18,00%" for T01; the others as they are.
    std::string rate_text(const std::string &label) const;

    // The method as programmed, found by its name in any case.
    std::optional<std::string> method_named(std::string_view name) const;
    // Cash, the first method, which no programming changes.
    const std::string &cash() const { return m_methods.front(); }
    const std::vector<std::string> &methods() const { return m_methods; }

    bool has_department(int number) const { return m_departments.count(number) != 0; }
    // FF, II, NN, or T01 .. T16 of a rate programmed.
    bool has_label(std::string_view label) const;

    void save(SavedWriter &out) const;
    void load(SavedReader &in);

    static void rate_07(Model &m, const Fields &f, Outcome &out);
    static void method_71(Model &m, const Fields &f, Outcome &out);
    static void method_reading_72(Model &m, const Fields &f, Outcome &out);
    static void methods_73(Model &m, const Fields &f, Outcome &out);
    static void department_65(Model &m, const Fields &f, Outcome &out);
    static void glyph_64(Model &m, const Fields &f, Outcome &out);

private:
    std::vector<std::string> method_table() const;
    static void set_methods(Model &m, std::vector<std::string> table, Outcome &out);

    std::vector<int> m_rates; // basis points; T01 is m_rates[0]
    std::vector<std::string> m_methods{"Dinheiro"};
    std::map<int, std::string> m_departments{{1, "GERAL"}};
    std::array<int, 18> m_glyph{};
};

} // namespace emulator
