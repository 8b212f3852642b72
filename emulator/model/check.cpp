// Bank checks (57): the two forms of the command, the layout, and the amount
// in words between two rules; a check goes through its own slot.
#include "amounts.h"
#include "documents.h"
#include "layout.h"
#include "model.h"

#include <algorithm>
#include <array>

namespace emulator {
namespace {

// Builds a bank check as a grid of rows kCheckWidth columns wide and fills it from the layout
// positions. The grid holds the amount, the amount in words over two rows, the payee, the place,
// the date and up to four comment lines. It goes out through the paper's slot between two dashed
// rules and is then recorded. Every field is validated before the first slot line, so a bad field
// refuses the command with nothing printed.
constexpr std::size_t kCheckWidth = 80;

constexpr std::array<const char *, 12> kMonths = {"Janeiro",  "Fevereiro", "Mar\xE7o", "Abril",
                                                  "Maio",     "Junho",     "Julho",    "Agosto",
                                                  "Setembro", "Outubro",   "Novembro", "Dezembro"};

// Where each part of a check goes: columns 1 to 80, rows 1 to 20.
struct CheckLayout {
    int value_col = 51, words_col = 10, words2_col = 1, payee_col = 6, place_col = 18, day_col = 50,
        month_col = 54, year_col = 71;
    int value_row = 2, words_row = 5, payee_row = 8, date_row = 10, comment_row = 12;
};

int month_number(std::string_view field)
{
    // Digits must be a month from 1 to 12. Any other field is compared upper-cased against each
    // month name, and also against the name with every '\xC7' byte replaced by 'C'.
    if (const auto n = parse_digits(field, 2))
        return *n >= 1 && *n <= 12 ? static_cast<int>(*n) : (bad_parameter(), 0);
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        std::string plain = upper(kMonths[i]);
        std::replace(plain.begin(), plain.end(), '\xC7', 'C');
        if (upper(field) == upper(kMonths[i]) || upper(field) == plain)
            return static_cast<int>(i) + 1;
    }
    bad_parameter();
}

// A check's amount: digits in cents, or reais with a decimal comma ("99,90").
std::int64_t check_value(std::string_view field)
{
    const auto comma = field.find(',');
    std::int64_t cents = 0;
    if (comma == std::string_view::npos) {
        cents = number(field, 12);
    } else {
        // Exactly two digits must follow the comma: "99,9" and "99,900" are refused.
        if (field.size() - comma != 3)
            bad_parameter();
        // Reais times 100 plus the decimals, each step counted: "99,90" gives 9990 cents. An empty
        // reais part before the comma is refused by number.
        cents = counted(plus(counted(times(number(field.substr(0, comma), 10), 100)),
                             number(field.substr(comma + 1), 2)));
    }
    if (cents <= 0)
        bad_parameter();
    return cents;
}

} // namespace

void check_57(Model &m, const Fields &f, Outcome &)
{
    // Eight fields from the check panel (bank first, the printer's own
    // layout); twenty with a layout and no bank.
    const bool panel = f.size() == 8;
    if (!panel && f.size() != 20)
        bad_parameter();
    // In the panel form the bank takes field 0, which moves every later field one place along. The
    // comment is always the last field.
    const std::size_t at = panel ? 1 : 0;
    // to_string drops leading zeros, so a bank field of "001" shows as 1 in the top rule.
    const std::string bank = panel ? std::to_string(number(f[0], 3)) : "";
    const std::int64_t value = check_value(f[at]);
    const std::string payee = text(f[at + 1], 0, 60);
    const std::string place = text(f[at + 2], 0, 30);
    const auto day_of_month = number(f[at + 3], 2, 1, 31);
    const int month = month_number(f[at + 4]);
    auto year = number(f[at + 5], 4);
    // A two-digit year is read as 20yy, so "24" gives 2024; only two or four digits are accepted.
    if (f[at + 5].size() == 2)
        year += 2000;
    else if (f[at + 5].size() != 4)
        bad_parameter();
    CheckLayout layout;
    if (!panel) {
        int *const places[] = {&layout.value_col,  &layout.words_col, &layout.words2_col,
                               &layout.payee_col,  &layout.place_col, &layout.day_col,
                               &layout.month_col,  &layout.year_col,  &layout.value_row,
                               &layout.words_row,  &layout.payee_row, &layout.date_row,
                               &layout.comment_row};
        for (std::size_t i = 0; i < std::size(places); ++i)
            *places[i] = static_cast<int>(number(f[6 + i], 2, 1, i < 8 ? 80 : 20));
    }
    // The length cap allows 82 characters for each of four lines.
    const auto comment = split_lines(text(f.back(), 0, 4 * (kCheckWidth + 2)));
    if (comment.size() > 4)
        bad_parameter();

    // The grid has as many rows as the lowest part needs: the words use words_row and the row
    // below it, and the comment takes one row per line. With the defaults and no comment, max(2,
    // 6, 8, 10, 11) gives 11 rows.
    std::vector<std::string> rows(
        std::max({layout.value_row, layout.words_row + 1, layout.payee_row, layout.date_row,
                  layout.comment_row + static_cast<int>(comment.size()) - 1}),
        std::string(kCheckWidth, ' '));
    // put writes at a 1-based row and column and drops anything that would pass column 80, so no
    // row ever grows wider than the check.
    auto put = [&](int row, int col, std::string_view s) {
        std::string &line = rows[row - 1];
        for (std::size_t i = 0; i < s.size() && col - 1 + i < kCheckWidth; ++i)
            line[col - 1 + i] = s[i];
    };
    put(layout.value_row, layout.value_col, "#" + money(value) + "#");
    std::string words = "(" + in_words(value) + ")";
    // The words fill words_row from words_col to the edge, 71 characters with the default column
    // 10. The overflow carries onto the next row from words2_col, and both rows are padded with
    // asterisks, so "(quinze reais)" is followed by 57 of them and the second row is all
    // asterisks.
    const std::size_t first = kCheckWidth - (layout.words_col - 1);
    const std::string rest = words.size() > first ? words.substr(first) : "";
    words.resize(std::min(words.size(), first));
    words.append(first - words.size(), '*');
    put(layout.words_row, layout.words_col, words);
    std::string second = rest.substr(0, kCheckWidth - (layout.words2_col - 1));
    second.append(kCheckWidth - (layout.words2_col - 1) - second.size(), '*');
    put(layout.words_row + 1, layout.words2_col, second);
    put(layout.payee_row, layout.payee_col, payee);
    put(layout.date_row, layout.place_col, place);
    put(layout.date_row, layout.day_col, std::to_string(day_of_month));
    put(layout.date_row, layout.month_col, kMonths[month - 1]);
    put(layout.date_row, layout.year_col, std::to_string(year));
    for (std::size_t i = 0; i < comment.size(); ++i)
        put(layout.comment_row + static_cast<int>(i), 1, comment[i]);

    // The check goes through its own slot: it shows between the roll's
    // documents but takes no roll paper.
    std::string top = panel ? "---- CHEQUE BANCO " + bank + " " : "---- CHEQUE ";
    top.append(kCheckWidth - top.size(), '-');
    // The line count is taken before the top rule, so the record spans the whole check.
    const std::int64_t first_line = m.paper.lines_printed();
    m.paper.slot(top + '\n');
    for (auto &row : rows) {
        // Trailing spaces are trimmed; an all-blank row becomes empty because npos + 1 wraps to 0.
        row.erase(row.find_last_not_of(' ') + 1);
        m.paper.slot(row + '\n');
    }
    m.paper.slot(std::string(kCheckWidth, '-') + '\n');
    m.paper.slot_record("cheque", value, first_line);
}

} // namespace emulator
