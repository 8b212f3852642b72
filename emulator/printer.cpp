/*
 * Emulates a fiscal printer, one request frame at a time. execute reads the command code, looks it
 * up in kCommands, splits the fields and runs the matching State handler. Each handler checks its
 * fields and preconditions first, throwing Refused before any change, and only then prints onto
 * the paper text and updates the counters, receipt and day totals. Every answer carries the
 * counters, then any reading, and status bytes that combine the standing conditions with the
 * refusal's bits. apply sets or clears the conditions named by triggers, and take_paper hands over
 * and empties what was printed since its last call.
 */
#include "printer.h"

#include "amounts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace emulator {
namespace {

// Every request frame must begin and end with this byte.
constexpr char kEsc = 27;
constexpr const char *kCrLf = "\r\n";
constexpr std::size_t kMaxRates = 16;
constexpr std::size_t kMaxMethods = 20;
// Checks are printed 80 columns wide, independent of the roll width, and CheckLayout's columns run
// from 1 to 80.
constexpr std::size_t kCheckWidth = 80;

using Fields = std::vector<std::string>;

// Thrown by a command that refuses; the command has changed nothing yet.
struct Refused {
    // These bits are ORed into the answer on top of the standing bits; execute also adds
    // kNotExecuted.
    std::uint8_t st1 = 0;
    std::uint8_t st2 = 0;
};

[[noreturn]] void refuse(std::uint8_t st1_bits = 0, std::uint8_t st2_bits = 0)
{
    throw Refused{st1_bits, st2_bits};
}

[[noreturn]] void bad_parameter()
{
    refuse(0, st2::kBadParameter);
}

// Anything that is not digits, has more than max_digits of them, or falls outside low to high is a
// bad parameter. low defaults to 0, so a field of zero passes unless a caller raises it.
std::int64_t number(std::string_view field, std::size_t max_digits, std::int64_t low = 0,
                    std::int64_t high = std::numeric_limits<std::int64_t>::max())
{
    const auto value = parse_digits(field, max_digits);
    if (!value || *value < low || *value > high)
        bad_parameter();
    return *value;
}

// The limits count bytes, so an accented code page character counts as one.
std::string text(std::string_view field, std::size_t min, std::size_t max)
{
    if (field.size() < min || field.size() > max)
        bad_parameter();
    return std::string(field);
}

// Folds ASCII a to z and the code page 1252 small letters 0xE0 to 0xFE to capitals, so 0xE7
// becomes 0xC7. 0xF7 and 0xFF are skipped because the byte 32 below each is not its capital.
char fold(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 32);
    // Code page 1252's accented small letters sit 32 above their capitals.
    if (b >= 0xE0 && b != 0xF7 && b != 0xFF)
        return static_cast<char>(b - 32);
    return c;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), fold);
    return out;
}

// Names compare equal regardless of case, so "CARTAO" and "cartao" count as the same method.
bool same_name(std::string_view a, std::string_view b)
{
    return upper(a) == upper(b);
}

// Pads on the left only, so (7, 3) gives "007" and a number longer than width stays whole.
std::string zero_padded(std::int64_t value, int width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Puts left at the start and right flush against width, with spaces between. pair("TOTAL R$",
// "10,00", 20) adds 7 spaces to reach 20. When both do not fit with a space between them, left is
// cut short.
std::string pair(std::string_view left, std::string_view right, std::size_t width = kRollWidth)
{
    std::string out(left);
    if (out.size() + 1 + right.size() > width)
        out.resize(width > right.size() + 1 ? width - right.size() - 1 : 0);
    out.append(width - out.size() - right.size(), ' ');
    out.append(right);
    return out;
}

// Lines of a text that breaks them with CR LF (or a lone CR or LF); a last
// break ends the last line rather than opening an empty one.
std::vector<std::string> split_lines(std::string_view text)
{
    // Starts with one empty line, so an empty text gives a single empty line. "a\r\nb" gives two
    // lines, and "a\n" gives just "a".
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Cuts each line into pieces of width bytes, so 100 bytes at width 48 give 48, 48 and 4. An empty
// line is kept as one empty line rather than dropped.
std::vector<std::string> wrap(std::string_view text, std::size_t width)
{
    std::vector<std::string> out;
    for (const std::string &line : split_lines(text)) {
        if (line.empty())
            out.emplace_back();
        for (std::size_t at = 0; at < line.size(); at += width)
            out.push_back(line.substr(at, width));
    }
    return out;
}

// Puts CR LF between lines, with none after the last one.
std::string join(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &line : lines)
        out += (out.empty() ? "" : kCrLf) + line;
    return out;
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
    // Two-digit years 70 to 99 become 19xx and 00 to 69 become 20xx. "290224" becomes day 29,
    // month 2, year 2024, which is a leap year, so the result is 20240229.
    const int year = yy >= 70 ? 1900 + yy : 2000 + yy;
    // February allows 29 here; a 29th in a year that is not leap is rejected just below.
    constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return std::nullopt;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month == 2 && day == 29 && !leap)
        return std::nullopt;
    return year * 10000 + month * 100 + day;
}

// The March entry holds the code page 1252 ç. month_number also accepts that name spelled with a
// plain C.
constexpr std::array<const char *, 12> kMonths = {"Janeiro",  "Fevereiro", "Mar\xE7o", "Abril",
                                                  "Maio",     "Junho",     "Julho",    "Agosto",
                                                  "Setembro", "Outubro",   "Novembro", "Dezembro"};

// One sale line. The quantity is in thousandths and the price in thousandths of a real, so two
// units at 1500 mills make gross 2000 × 1500 / 10000 = 300 cents.
struct Item {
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
    bool cancelled = false;

    std::int64_t net() const { return gross - discount + surcharge; }
};

// An open receipt. paid may end above total, and the difference is given back as change when the
// receipt closes.
struct Receipt {
    std::vector<Item> items;
    bool adjusted = false;
    std::int64_t adjustment = 0; // + surcharge, - discount on the subtotal
    std::int64_t paid = 0;
    std::int64_t cash_paid = 0;
    bool total_printed = false;

    // Cancelled items stay in items, so item numbers hold, but they add nothing to the subtotal.
    std::int64_t subtotal() const
    {
        std::int64_t sum = 0;
        for (const Item &i : items)
            sum += i.cancelled ? 0 : i.net();
        return sum;
    }
    // A negative adjustment is a discount on the subtotal, so a subtotal of 1000 with an
    // adjustment of -100 gives a total of 900.
    std::int64_t total() const { return subtotal() + adjustment; }
    int live_items() const
    {
        return static_cast<int>(
            std::count_if(items.begin(), items.end(), [](const Item &i) { return !i.cancelled; }));
    }
};

// The receipt closed last, which may still be cancelled while no other
// document has been printed.
struct ClosedReceipt {
    // The numbers that cancel_receipt_14 needs to cancel the receipt after it has closed.
    int ccf = 0;
    int coo = 0;
    std::int64_t total = 0;
    // The cash paid minus the change given, which can be negative when change was given for a
    // cheque. Cancelling takes this much back out of the drawer.
    std::int64_t cash_kept = 0;
};

// The totals since the last reduction Z, which empties them. All amounts are in cents.
struct Day {
    std::int64_t gross = 0;
    std::int64_t cancelled = 0;
    std::int64_t discounts = 0;
    std::int64_t surcharges = 0;
    std::map<std::string, std::int64_t> by_tax;
    // Keyed by position in methods, so a report names each total by whatever method holds that
    // position now.
    std::map<std::size_t, std::int64_t> by_method;
    std::int64_t supply = 0;
    std::int64_t withdrawal = 0;
    int receipts = 0;
    int cancelled_receipts = 0;

    std::int64_t net() const { return gross - cancelled - discounts + surcharges; }
};

// One fiscal memory entry, appended by each reduction Z and read by memory_reading_08.
struct Reduction {
    int crz = 0;
    int date = 0; // yyyymmdd
    std::int64_t gross = 0;
    std::int64_t net = 0;
    std::int64_t gt = 0;
};

// What the next sale takes from command 62 in place of its own fields.
struct PendingItem {
    // Each value is set on its own by command 62 (sub-codes 50, 51 and 52). All three are cleared
    // once the next sale passes its checks.
    std::optional<std::int64_t> qty_milli;
    std::optional<std::string> unit;
    std::optional<std::string> description;
};

// Where each part of a check goes: columns 1 to 80, rows 1 to 20.
struct CheckLayout {
    // The printer's own layout, used as is in the 8-field form of command 57; the 20-field form
    // overwrites every entry.
    int value_col = 51, words_col = 10, words2_col = 1, payee_col = 6, place_col = 18, day_col = 50,
        month_col = 54, year_col = 71;
    int value_row = 2, words_row = 5, payee_row = 8, date_row = 10, comment_row = 12;
};

struct Outcome {
    // Lines of a reading. answer appends them after the counters, separated by a blank line.
    std::vector<std::string> reading;
};

} // namespace

struct Printer::State {
    // The roll holds at least one line however small the option, and it starts full.
    State(int roll_lines, Clock now) : roll(std::max(1, roll_lines)), left(roll), clock(now) {}

    using Handler = void (State::*)(const Fields &, Outcome &);
    struct Command {
        // The command number written in the frame, such as 9 for "ESC|09|...".
        int code;
        const char *name;
        // Field counts that execute checks before calling run, so a handler may index its fields
        // up to min_fields - 1 without checking.
        std::size_t min_fields;
        std::size_t max_fields;
        Handler run;
    };
    static const std::vector<Command> kCommands;

    int roll;
    // Lines still on the roll; 0 means out of paper.
    int left;
    Clock clock;
    bool clock_error = false;
    bool ram_error = false;
    bool memory_full = false;
    bool no_ids = false;

    // coo counts every document, ccf each fiscal receipt and crz each reduction Z. gt, the grand
    // total, is never reset by a reduction.
    int coo = 0;
    int ccf = 0;
    int crz = 0;
    std::int64_t gt = 0;
    // Cash in the drawer. Withdrawals may not take it below zero.
    std::int64_t cash = 0;
    // Blank lines fed after each document, as programmed by command 61.
    int feed_after = 3;
    std::vector<int> rates; // basis points; T01 is rates[0]
    std::vector<std::string> methods{"Dinheiro"};
    std::map<int, std::string> departments{{1, "GERAL"}};
    std::array<int, 18> glyph{};
    PendingItem pending;
    std::optional<Receipt> receipt;
    std::optional<ClosedReceipt> last_closed;
    Day day;
    std::vector<Reduction> fiscal_memory;

    // What has been printed since take_paper was last called, one line per '\n'.
    std::string paper;
    // Set by every execute call for the display: "?" until the frame is read, then the command's
    // code and name or the reason it was not read.
    std::string last_command = "-";

    // The near-end sensor trips with a tenth of the roll left.
    int low_mark() const { return std::max(1, roll / 10); }

    // Paper out takes the place of paper low. With a roll of 3000 lines, paper low shows from 300
    // lines left down to 1.
    std::uint8_t standing_st1() const
    {
        std::uint8_t bits = 0;
        if (left == 0)
            bits |= st1::kPaperOut;
        else if (left <= low_mark())
            bits |= st1::kPaperLow;
        if (clock_error)
            bits |= st1::kClockError;
        if (ram_error)
            bits |= st1::kInError;
        if (receipt)
            bits |= st1::kReceiptOpen;
        return bits;
    }

    std::uint8_t standing_st2() const
    {
        std::uint8_t bits = 0;
        if (memory_full)
            bits |= st2::kMemoryFull;
        if (ram_error)
            bits |= st2::kRamError;
        if (no_ids)
            bits |= st2::kNoCompanyIds;
        return bits;
    }

    // The counters open every answer's variables, successful or refused, without an open receipt
    // the receipt counters show zero.
    std::string counters() const
    {
        const std::string lines[] = {
            "COO=" + zero_padded(coo, 6),
            "CCF=" + zero_padded(ccf, 6),
            "CRZ=" + zero_padded(crz, 4),
            "ITENS=" + std::to_string(receipt ? receipt->live_items() : 0),
            "SUBTOTAL=" + money(receipt ? receipt->total() : 0),
            "PAGO=" + money(receipt ? receipt->paid : 0),
            "GT=" + money(gt),
            "CAIXA=" + money(cash),
            "PAPEL=" + std::to_string(left),
        };
        std::string out;
        for (const auto &line : lines)
            out += (out.empty() ? "" : kCrLf) + line;
        return out;
    }

    // The variables are the counters, a blank line and then the reading, cut to kVariablesMax
    // bytes. The standing status bits are ORed with the bits passed in.
    wire::Answer answer(std::uint8_t st1_bits, std::uint8_t st2_bits,
                        const std::vector<std::string> &reading) const
    {
        std::string variables = counters();
        if (!reading.empty())
            variables += std::string(kCrLf) + kCrLf + join(reading);
        if (variables.size() > kVariablesMax)
            variables.resize(kVariablesMax);
        return {static_cast<std::uint8_t>(standing_st1() | st1_bits),
                static_cast<std::uint8_t>(standing_st2() | st2_bits), std::move(variables)};
    }

    // --- paper ---

    void print(std::string_view line)
    {
        // Cuts the line to the roll width and drops trailing spaces, so a blank line adds just
        // "\n".
        line = line.substr(0, kRollWidth);
        paper.append(line.substr(0, line.find_last_not_of(' ') + 1));
        paper.push_back('\n');
        // A document under way when the end sensor trips is finished on the
        // tail of the roll; the next one is refused.
        if (left > 0)
            --left;
    }
    void center(std::string_view line)
    {
        // A line of 20 bytes gets (kRollWidth - 20) / 2 spaces in front of it. A line as wide as
        // the roll or wider gets none and is cut by print.
        const std::size_t pad = line.size() < kRollWidth ? (kRollWidth - line.size()) / 2 : 0;
        print(std::string(pad, ' ') + std::string(line));
    }
    void rule(char c = '-') { print(std::string(kRollWidth, c)); }

    std::string timestamp() const
    {
        // The time comes from the injected clock, so tests can fix it, and is shown in local time.
        const std::time_t t = clock();
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &tm);
        return text;
    }

    int today() const
    {
        // Today's date as a single number, 15 March 2024 being 20240315, so dates compare in
        // order.
        const std::time_t t = clock();
        std::tm tm{};
        localtime_r(&t, &tm);
        return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    }

    // Only an empty roll stops a document; paper low does not.
    void need_paper() const
    {
        if (left == 0)
            refuse();
    }
    void need_no_receipt() const
    {
        if (receipt)
            refuse();
    }
    // A dated document needs the clock and paper.
    void need_document() const
    {
        need_paper();
        if (clock_error)
            refuse();
    }
    // A fiscal one also needs the company's IDs and room in the fiscal memory.
    void need_fiscal_document() const
    {
        need_document();
        if (no_ids || memory_full)
            refuse();
    }

    // Any new document ends the chance to cancel the previous receipt, so last_closed is cleared
    // before the COO advances. The header then prints the new COO.
    void begin_document(std::string_view title)
    {
        last_closed.reset();
        ++coo;
        rule('=');
        center("COMERCIO EXEMPLO LTDA");
        center("RUA DAS FLORES, 100 - CENTRO - CURITIBA - PR");
        print(pair("CNPJ 00.000.000/0001-00", "IE 000.000.000.000"));
        rule();
        print(pair(timestamp(), "COO:" + zero_padded(coo, 6)));
        center(title);
    }
    void end_document()
    {
        rule();
        print(pair("EMULADOR FISCAL", "SERIE EMU0000000001"));
        for (int i = 0; i < feed_after; ++i)
            print("");
    }

    // --- selling ---

    std::string tax_label(std::string_view field) const
    {
        if (field == "FF" || field == "II" || field == "NN")
            return std::string(field);
        if (field.size() != 2)
            bad_parameter();
        // With two rates programmed, "03" passes the 1 to 16 range but is refused as not
        // programmed.
        const auto index = number(field, 2, 1, kMaxRates);
        if (static_cast<std::size_t>(index) > rates.size())
            refuse(0, st2::kRateNotProgrammed);
        return "T" + std::string(field);
    }

    std::string rate_text(const std::string &label) const
    {
        if (label[0] != 'T')
            return label;
        // The label was made by tax_label or has_label, so its index is within rates.
        const auto index = static_cast<std::size_t>(std::stoi(label.substr(1)));
        return label + " " + fixed(rates[index - 1], 2) + "%";
    }

    // Everything that can refuse runs before the first change: no sale after an adjustment or
    // payment, the pending item's overrides, the amounts and then the document checks. Only then
    // are the pending item cleared, a receipt opened if needed, the item printed and the totals
    // updated.
    void sell(Item item, std::int64_t discount_bp)
    {
        if (receipt && (receipt->adjusted || receipt->paid > 0))
            refuse();
        if (pending.qty_milli)
            item.qty_milli = *pending.qty_milli;
        if (pending.unit)
            item.unit = *pending.unit;
        if (pending.description)
            item.description = *pending.description;
        // One item is at most R$ 9.999.999.999,99; checked before multiplying
        // so a huge quantity times a huge price cannot overflow.
        constexpr std::int64_t kMaxItemCents = 999'999'999'999;
        // qty_milli is at least 1 here, since every quantity field starts at 1. For one unit
        // (1000), the highest price is 999'999'999'999 × 10000 / 1000 = 9'999'999'999'990 mills.
        if (item.price_mills > kMaxItemCents * 10000 / item.qty_milli)
            bad_parameter();
        // The division truncates: 1 thousandth at 5000 mills gives 0 cents, which the next check
        // refuses.
        item.gross = item.qty_milli * item.price_mills / 10000;
        if (item.gross <= 0)
            bad_parameter();
        // The percentage is in basis points, so gross 1000 at 1050 gives a discount of 105 cents,
        // rounded down.
        if (discount_bp > 0)
            item.discount = item.gross * discount_bp / 10000;
        // The item must keep at least one cent after its discount, counting any surcharge.
        if (item.discount >= item.gross + item.surcharge)
            bad_parameter();
        // Only the first item opens a fiscal document and needs the clock, the company IDs and
        // fiscal memory room; later items need only paper.
        if (receipt)
            need_paper();
        else
            need_fiscal_document();

        pending = {};
        if (!receipt) {
            receipt.emplace();
            ++ccf;
            begin_document("CUPOM FISCAL");
            print(pair("CCF:" + zero_padded(ccf, 6), ""));
            print("ITEM CODIGO DESCRICAO");
            print(pair("QTD UN VL UNIT(R$)", "ST VL ITEM(R$)"));
            rule();
        }
        // The numbering includes cancelled items, so the next item after three sold is 004 even if
        // one was cancelled.
        item.number = static_cast<int>(receipt->items.size()) + 1;
        for (const auto &line :
             wrap(zero_padded(item.number, 3) + " " + item.code + " " + item.description,
                  kRollWidth))
            print(line);
        // Whole quantities print without decimals, so 2000 prints as "2" and 1500 with three
        // decimals.
        const std::string qty = item.qty_milli % 1000 == 0 ? std::to_string(item.qty_milli / 1000)
                                                           : fixed(item.qty_milli, 3);
        const std::string price =
            item.price_mills % 10 == 0 ? money(item.price_mills / 10) : fixed(item.price_mills, 3);
        print(pair("    " + qty + " " + item.unit + " X " + price,
                   item.tax + " " + money(item.gross)));
        if (item.discount)
            print(pair("    desconto item", "-" + money(item.discount)));
        if (item.surcharge)
            print(pair("    acrescimo item", "+" + money(item.surcharge)));

        // The tax total takes the net amount. The grand total takes gross plus surcharge, so item
        // discounts never lower it.
        day.gross += item.gross;
        day.discounts += item.discount;
        day.surcharges += item.surcharge;
        day.by_tax[item.tax] += item.net();
        gt += item.gross + item.surcharge;
        receipt->items.push_back(std::move(item));
    }

    void sell_09(const Fields &f, Outcome &)
    {
        Item item;
        item.code = text(f[0], 1, 13);
        item.description = text(f[1], 1, 29);
        item.tax = tax_label(f[2]);
        // Whole units and a price in cents, both scaled to thousandths: quantity 2 becomes 2000
        // and price 150 becomes 1500 mills.
        item.qty_milli = number(f[3], 4, 1) * 1000;
        item.price_mills = number(f[4], 9, 1) * 10;
        item.unit = "UN";
        sell(std::move(item), number(f[5], 4, 0, 9999));
    }

    void sell_56(const Fields &f, Outcome &)
    {
        Item item;
        item.code = text(f[0], 1, 13);
        item.description = text(f[1], 1, 29);
        item.tax = tax_label(f[2]);
        // Quantity and price already come in thousandths, so they are used as they stand.
        item.qty_milli = number(f[3], 7, 1);
        item.price_mills = number(f[4], 8, 1);
        item.unit = "UN";
        sell(std::move(item), number(f[5], 4, 0, 9999));
    }

    void sell_63(const Fields &f, Outcome &)
    {
        Item item;
        item.tax = tax_label(f[0]);
        item.qty_milli = number(f[1], 7, 1);
        item.price_mills = number(f[2], 7, 1);
        // Discount and surcharge come in cents rather than as a percentage, so sell is passed a
        // percentage of 0.
        item.discount = number(f[3], 10);
        item.surcharge = number(f[4], 10);
        item.department = static_cast<int>(number(f[5], 2, 1));
        if (!departments.count(item.department))
            bad_parameter();
        // The field is checked to be at most 20 digits and is otherwise not used.
        number(f[6], 20);
        item.unit = text(f[7], 1, 2);
        item.code = text(f[8], 1, 48);
        item.description = text(f[9], 1, 200);
        sell(std::move(item), 0);
    }

    void program_item_62(const Fields &f, Outcome &)
    {
        // Sub-code 50 sets the quantity in thousandths, 51 the unit and 52 the description. None
        // of them needs a receipt or paper.
        const auto sub = number(f[0], 2);
        if (sub == 50)
            pending.qty_milli = number(f[1], 10, 1);
        else if (sub == 51)
            pending.unit = text(f[1], 1, 2);
        else if (sub == 52)
            pending.description = text(f[1], 1, 200);
        else
            bad_parameter();
    }

    // Requires an open receipt with an item left and no payment yet.
    void need_receipt_before_payment() const
    {
        if (!receipt || receipt->live_items() == 0 || receipt->paid > 0)
            refuse();
    }

    void adjust(bool surcharge, std::int64_t bp)
    {
        // The amount is rounded down: a subtotal of 1999 at 1000 basis points gives 199 cents.
        // Only surcharges add to the grand total.
        const std::int64_t amount = receipt->subtotal() * bp / 10000;
        print(pair("SUBTOTAL R$", money(receipt->subtotal())));
        print(pair((surcharge ? "ACRESCIMO " : "DESCONTO ") + fixed(bp, 2) + "%",
                   (surcharge ? "+" : "-") + money(amount)));
        receipt->adjusted = true;
        receipt->adjustment = surcharge ? amount : -amount;
        (surcharge ? day.surcharges : day.discounts) += amount;
        if (surcharge)
            gt += amount;
    }

    static bool surcharge_kind(std::string_view field)
    {
        // A single letter: A for a surcharge, D for a discount, in either case.
        if (field.size() != 1 || (fold(field[0]) != 'A' && fold(field[0]) != 'D'))
            bad_parameter();
        return fold(field[0]) == 'A';
    }

    void adjust_32(const Fields &f, Outcome &)
    {
        const bool surcharge = surcharge_kind(f[0]);
        const auto bp = number(f[1], 4, 0, 9999);
        need_receipt_before_payment();
        // One adjustment per receipt; a 0 % adjustment still counts, and it then blocks further
        // sales.
        if (receipt->adjusted)
            refuse();
        need_paper();
        adjust(surcharge, bp);
    }

    // Returns the method's position, which indexes day.by_method, and refuses a name not in the
    // table.
    std::size_t method_named(std::string_view name) const
    {
        for (std::size_t i = 0; i < methods.size(); ++i) {
            if (same_name(methods[i], name))
                return i;
        }
        refuse();
    }

    void pay(std::size_t method, std::int64_t amount)
    {
        // TOTAL is printed once, before the first payment; finish prints it only if no payment
        // did.
        if (!receipt->total_printed) {
            print(pair("TOTAL R$", money(receipt->total())));
            receipt->total_printed = true;
        }
        print(pair(methods[method], money(amount)));
        receipt->paid += amount;
        day.by_method[method] += amount;
        // Position 0 is cash, the only method that goes into the drawer.
        if (method == 0) {
            receipt->cash_paid += amount;
            cash += amount;
        }
    }

    void pay_33(const Fields &f, Outcome &)
    {
        const std::string name = text(f[0], 1, 15);
        const auto amount = number(f[1], 12, 1);
        const std::size_t method = method_named(name);
        // Payments are refused once the paid amount reaches the total, but a single payment may go
        // past it; the excess becomes change at close.
        if (!receipt || receipt->live_items() == 0 || receipt->paid >= receipt->total())
            refuse();
        need_paper();
        pay(method, amount);
    }

    static std::vector<std::string> footer_lines(std::string_view field)
    {
        // At most 8 lines, each no wider than the roll; the breaks follow split_lines.
        auto lines = split_lines(field);
        if (lines.size() > 8)
            bad_parameter();
        for (const auto &line : lines) {
            if (line.size() > kRollWidth)
                bad_parameter();
        }
        return lines;
    }

    void finish(const std::vector<std::string> &footer, const std::string &buyer)
    {
        if (!receipt->total_printed)
            print(pair("TOTAL R$", money(receipt->total())));
        // The change comes out of the drawer whichever method overpaid.
        const std::int64_t change = receipt->paid - receipt->total();
        if (change > 0) {
            print(pair("TROCO R$", money(change)));
            cash -= change;
        }
        if (!buyer.empty())
            print("CONSUMIDOR CPF/CNPJ: " + buyer);
        rule();
        for (const auto &line : footer)
            print(line);
        end_document();
        ++day.receipts;
        const std::int64_t total = receipt->total();
        // Cash 5000 on a total of 3000 keeps 3000. A cheque of 5000 on the same total pays no cash
        // and gives 2000 change, so it keeps -2000.
        const std::int64_t cash_kept = receipt->cash_paid - std::max<std::int64_t>(change, 0);
        receipt.reset();
        // ccf and coo are still the receipt's own, since end_document advances neither of them.
        last_closed = ClosedReceipt{ccf, coo, total, cash_kept};
    }

    void close_34(const Fields &f, Outcome &)
    {
        const auto footer = footer_lines(f[0]);
        if (!receipt || receipt->live_items() == 0 || receipt->paid < receipt->total())
            refuse();
        need_paper();
        finish(footer, "");
    }

    void close_10(const Fields &f, Outcome &)
    {
        const auto bp = number(f[0], 4, 0, 9999);
        const auto amount = number(f[1], 12);
        const bool surcharge = surcharge_kind(f[2]);
        // The buyer's ID is 11 or 14 digits; a value of zero prints no buyer line.
        const auto buyer = number(f[3], 14);
        if (f[3].size() != 11 && f[3].size() != 14)
            bad_parameter();
        const auto footer = footer_lines(f[4]);
        if (!receipt || receipt->live_items() == 0)
            refuse();
        if (bp > 0 && (receipt->adjusted || receipt->paid > 0))
            refuse();
        // The adjustment is worked out before anything prints, so an amount too small is refused
        // with nothing changed. With a subtotal of 10000 and a 500 discount the total is 9500, and
        // paying 9500 is enough.
        const std::int64_t subtotal = receipt->subtotal();
        const std::int64_t adjustment =
            bp > 0 ? (surcharge ? 1 : -1) * (subtotal * bp / 10000) : receipt->adjustment;
        if (receipt->paid + amount < subtotal + adjustment)
            refuse();
        need_paper();
        // A percentage of 0 keeps any adjustment already made and adds none.
        if (bp > 0)
            adjust(surcharge, bp);
        if (amount > 0)
            pay(0, amount);
        finish(footer, buyer ? std::string(f[3]) : "");
    }

    // --- cancelling ---

    void cancel_item_31(const Fields &f, Outcome &)
    {
        // The number counts every item sold, cancelled ones included, from 1. Items can only be
        // cancelled before any adjustment or payment.
        const auto number_sold = number(f[0], 5, 1);
        if (!receipt || receipt->adjusted || receipt->paid > 0 ||
            number_sold > static_cast<std::int64_t>(receipt->items.size()) ||
            receipt->items[number_sold - 1].cancelled)
            refuse(0, st2::kCancelRefused);
        need_paper();
        Item &item = receipt->items[number_sold - 1];
        print(pair("CANCELAMENTO ITEM " + zero_padded(item.number, 3), "-" + money(item.net())));
        item.cancelled = true;
        // The tax total loses the item's net amount; gross and the grand total keep the sale.
        day.cancelled += item.net();
        day.by_tax[item.tax] -= item.net();
    }

    void cancel_receipt_14(const Fields &, Outcome &)
    {
        // An open receipt is cancelled in place, with no new COO. Its live items come off the tax
        // totals, and the cash already paid into it leaves the drawer.
        if (receipt) {
            need_paper();
            const std::int64_t total = receipt->total();
            print(pair("CUPOM CANCELADO  CCF:" + zero_padded(ccf, 6), "-" + money(total)));
            for (const Item &item : receipt->items) {
                if (!item.cancelled)
                    day.by_tax[item.tax] -= item.net();
            }
            day.cancelled += total;
            cash -= receipt->cash_paid;
            end_document();
            receipt.reset();
        } else if (last_closed) {
            // A closed receipt needs a document of its own. Its begin_document clears last_closed,
            // so the same receipt cannot be cancelled twice.
            need_document();
            const ClosedReceipt closed = *last_closed;
            begin_document("CANCELAMENTO DE CUPOM FISCAL");
            print(pair("CCF:" + zero_padded(closed.ccf, 6), "COO:" + zero_padded(closed.coo, 6)));
            print(pair("VALOR CANCELADO R$", money(closed.total)));
            end_document();
            day.cancelled += closed.total;
            cash -= closed.cash_kept;
        } else {
            refuse(0, st2::kCancelRefused);
        }
        // Both cases count as a cancelled receipt; a refusal above never gets here.
        ++day.cancelled_receipts;
    }

    // --- readings ---

    std::vector<std::string> day_report(std::string_view title, int crz_shown) const
    {
        // The first entry is the title. print_document skips it, since begin_document already
        // prints the title.
        std::vector<std::string> lines = {std::string(title)};
        if (crz_shown)
            lines.push_back(pair("CRZ", zero_padded(crz_shown, 4)));
        lines.push_back(pair("VENDA BRUTA DIARIA", money(day.gross)));
        lines.push_back(pair("CANCELAMENTOS", money(day.cancelled)));
        lines.push_back(pair("DESCONTOS", money(day.discounts)));
        lines.push_back(pair("ACRESCIMOS", money(day.surcharges)));
        lines.push_back(pair("VENDA LIQUIDA", money(day.net())));
        // The map keeps labels in text order, so FF, II and NN come before T01 onward.
        for (const auto &[label, amount] : day.by_tax)
            lines.push_back(pair(rate_text(label), money(amount)));
        for (const auto &[method, amount] : day.by_method)
            lines.push_back(pair(methods[method], money(amount)));
        lines.push_back(pair("SUPRIMENTOS", money(day.supply)));
        lines.push_back(pair("SANGRIAS", money(day.withdrawal)));
        lines.push_back(pair("CUPONS", std::to_string(day.receipts)));
        lines.push_back(pair("CUPONS CANCELADOS", std::to_string(day.cancelled_receipts)));
        lines.push_back(pair("GT", money(gt)));
        return lines;
    }

    void print_document(std::string_view title, const std::vector<std::string> &lines)
    {
        begin_document(title);
        for (std::size_t i = 1; i < lines.size(); ++i)
            print(lines[i]);
        end_document();
    }

    void reduction_01(const Fields &f, Outcome &out)
    {
        // The field must be "R" or " R", in either case.
        if (upper(f[0]) != " R" && upper(f[0]) != "R")
            bad_parameter();
        need_no_receipt();
        need_fiscal_document();
        // The report shows the number this reduction will get, crz + 1, before crz is advanced.
        out.reading = day_report("REDUCAO Z", crz + 1);
        print_document("REDUCAO Z", out.reading);
        ++crz;
        fiscal_memory.push_back({crz, today(), day.gross, day.net(), gt});
        // Only the day is reset; gt, cash, the counters and the tables carry on.
        day = {};
    }

    void reading_x_39(const Fields &f, Outcome &out)
    {
        // "0" returns the reading in the answer only, with no paper, COO or clock needed.
        const bool on_paper = number(f[0], 1, 0, 1) == 1;
        need_no_receipt();
        if (on_paper)
            need_document();
        out.reading = day_report("LEITURA X", 0);
        if (on_paper)
            print_document("LEITURA X", out.reading);
    }

    void memory_reading_08(const Fields &f, Outcome &out)
    {
        const auto from = parse_date(f[0]);
        const auto to = parse_date(f[1]);
        // The dates are yyyymmdd numbers, so the period and each reduction compare as plain
        // integers.
        if (!from || !to || *from > *to)
            bad_parameter();
        need_no_receipt();
        need_document();
        // 20240315 shows as "15/03/2024".
        auto shown = [](int date) {
            return zero_padded(date % 100, 2) + "/" + zero_padded(date / 100 % 100, 2) + "/" +
                   std::to_string(date / 10000);
        };
        out.reading = {"LEITURA DA MEMORIA FISCAL", "PERIODO " + shown(*from) + " A " + shown(*to)};
        std::int64_t gross = 0;
        for (const Reduction &z : fiscal_memory) {
            if (z.date < *from || z.date > *to)
                continue;
            out.reading.push_back(
                pair("CRZ " + zero_padded(z.crz, 4) + " " + shown(z.date), money(z.gross)));
            gross += z.gross;
        }
        // Two lines means only the title and the period, so no reduction fell in the period.
        if (out.reading.size() == 2)
            out.reading.emplace_back("NENHUMA REDUCAO NO PERIODO");
        out.reading.push_back(pair("VENDA BRUTA NO PERIODO", money(gross)));
        out.reading.push_back(pair("GT", money(gt)));
        print_document("LEITURA DA MEMORIA FISCAL", out.reading);
    }

    void method_reading_72(const Fields &f, Outcome &out)
    {
        const auto n = static_cast<std::size_t>(number(f[0], 2, 1, kMaxMethods));
        if (n > methods.size())
            refuse();
        // Looks up by position, so a method with nothing taken today shows zero.
        const auto taken = day.by_method.count(n - 1) ? day.by_method.at(n - 1) : 0;
        out.reading = {pair(zero_padded(static_cast<std::int64_t>(n), 2) + " " + methods[n - 1],
                            money(taken))};
    }

    // --- programming ---

    void rate_07(const Fields &f, Outcome &out)
    {
        const auto bp = number(f[0], 4, 1, 9999);
        need_no_receipt();
        if (memory_full)
            refuse();
        if (rates.size() == kMaxRates)
            refuse(0, st2::kRatesFull);
        rates.push_back(static_cast<int>(bp));
        // The reply shows the new rate under its label, so a third rate answers as T03.
        out.reading = {rate_text("T" + zero_padded(static_cast<std::int64_t>(rates.size()), 2))};
    }

    std::vector<std::string> method_table() const
    {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < methods.size(); ++i)
            lines.push_back(zero_padded(static_cast<std::int64_t>(i + 1), 2) + " " + methods[i]);
        return lines;
    }

    void set_methods(std::vector<std::string> table, Outcome &out)
    {
        // The table is checked for size and duplicates, in any case, before the receipt check and
        // before any change.
        if (table.size() > kMaxMethods)
            refuse();
        for (std::size_t i = 0; i < table.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (same_name(table[i], table[j]))
                    refuse();
            }
        }
        need_no_receipt();
        methods = std::move(table);
        out.reading = method_table();
    }

    void method_71(const Fields &f, Outcome &out)
    {
        // A copy is extended so that a refusal leaves methods as they were.
        auto table = methods;
        table.push_back(text(f[0], 1, 15));
        set_methods(std::move(table), out);
    }

    void methods_73(const Fields &f, Outcome &out)
    {
        // An empty first field appends; a number reprograms from there on.
        const std::size_t from =
            f[0].empty() ? methods.size()
                         : static_cast<std::size_t>(number(f[0], 2, 2, kMaxMethods)) - 1;
        // "05" with three methods gives from = 4 and is refused; "04" gives 3 and appends.
        if (from > methods.size())
            bad_parameter();
        std::vector<std::string> table(methods.begin(), methods.begin() + from);
        for (std::size_t i = 1; i < f.size(); ++i)
            table.push_back(text(f[i], 1, 15));
        set_methods(std::move(table), out);
    }

    void department_65(const Fields &f, Outcome &out)
    {
        const auto n = static_cast<int>(number(f[0], 2, 1, 99));
        const std::string name = text(f[1], 1, 20);
        need_no_receipt();
        departments[n] = name;
        out.reading = {zero_padded(n, 2) + " " + name};
    }

    void drawer_22(const Fields &f, Outcome &out)
    {
        // Only reports the opening time; no drawer state is kept.
        const auto ms = number(f[0], 3, 1, 255);
        out.reading = {"GAVETA ABERTA " + std::to_string(ms) + " ms"};
    }

    void feed_60(const Fields &f, Outcome &)
    {
        const auto lines = number(f[0], 2, 1, 99);
        need_paper();
        // Blank lines still use paper, one roll line each.
        for (int i = 0; i < lines; ++i)
            print("");
    }

    void feed_after_61(const Fields &f, Outcome &)
    {
        // From 0 to 20, with no receipt or paper check; it takes effect at the next end_document.
        feed_after = static_cast<int>(number(f[0], 2, 0, 20));
    }

    void glyph_64(const Fields &f, Outcome &)
    {
        std::array<int, 18> columns{};
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i] = static_cast<int>(number(f[i], 3, 0, 255));
        need_no_receipt();
        need_paper();
        glyph = columns;
        // The test print: eight dot rows, the top one from each column's high bit.
        for (int bit = 7; bit >= 0; --bit) {
            std::string row;
            for (const int column : glyph)
                row.push_back(column >> bit & 1 ? '#' : ' ');
            print(row);
        }
    }

    // --- non-fiscal documents ---

    void text_40(const Fields &f, Outcome &)
    {
        // Two digits, width then height: "21" is double width and single height. Each of the two
        // must be 1 or 2.
        const auto size = number(f[0], 2);
        const int width = static_cast<int>(size / 10);
        const int height = static_cast<int>(size % 10);
        if (f[0].size() != 2 || width < 1 || width > 2 || height < 1 || height > 2)
            bad_parameter();
        // Double width halves the room, since a space follows every character.
        const std::string line = text(f[1], 1, kRollWidth / width);
        need_no_receipt();
        need_document();
        std::string shown;
        for (const char c : line) {
            shown.push_back(c);
            if (width == 2)
                shown.push_back(' ');
        }
        begin_document("RELATORIO GERENCIAL");
        // A double-height line takes two lines of the roll.
        for (int i = 0; i < height; ++i)
            print(shown);
        center("NAO E DOCUMENTO FISCAL");
        end_document();
    }

    void text_66(const Fields &f, Outcome &)
    {
        // Up to 40 roll lines of text, wrapped at the roll width, with its own line breaks kept.
        const std::string body = text(f[0], 1, 40 * kRollWidth);
        need_no_receipt();
        need_document();
        begin_document("RELATORIO GERENCIAL");
        for (const auto &line : wrap(body, kRollWidth))
            print(line);
        center("NAO E DOCUMENTO FISCAL");
        end_document();
    }

    void cash_25(const Fields &f, Outcome &)
    {
        const std::string kind = upper(f[0]);
        // SU is a supply into the drawer and SA a withdrawal from it, in either case.
        if (kind != "SU" && kind != "SA")
            bad_parameter();
        const auto amount = number(f[1], 12, 1);
        need_no_receipt();
        need_document();
        const bool supply = kind == "SU";
        // A withdrawal larger than the cash in the drawer is refused.
        if (!supply && amount > cash)
            refuse();
        begin_document("COMPROVANTE NAO FISCAL");
        print(pair(supply ? "SUPRIMENTO" : "SANGRIA", money(amount)));
        center("NAO E DOCUMENTO FISCAL");
        end_document();
        (supply ? day.supply : day.withdrawal) += amount;
        cash += supply ? amount : -amount;
    }

    // --- checks ---

    static int month_number(std::string_view field)
    {
        // Takes 1 to 12, or a month name in any case, with March accepted with or without its ç.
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
    static std::int64_t check_value(std::string_view field)
    {
        // "99,90" gives 99 × 100 + 90 = 9990 cents, the same as the field "9990". A comma must
        // have exactly two digits after it.
        const auto comma = field.find(',');
        std::int64_t cents = 0;
        if (comma == std::string_view::npos) {
            cents = number(field, 12);
        } else {
            if (field.size() - comma != 3)
                bad_parameter();
            cents = number(field.substr(0, comma), 10) * 100 + number(field.substr(comma + 1), 2);
        }
        if (cents <= 0)
            bad_parameter();
        return cents;
    }

    void check_57(const Fields &f, Outcome &)
    {
        // Eight fields from the check panel (bank first, the printer's own
        // layout); twenty with a layout and no bank.
        const bool panel = f.size() == 8;
        if (!panel && f.size() != 20)
            bad_parameter();
        // In the panel form the bank takes f[0] and the rest move up by one. In both forms the
        // comment is the last field.
        const std::size_t at = panel ? 1 : 0;
        const std::string bank = panel ? std::to_string(number(f[0], 3)) : "";
        const std::int64_t value = check_value(f[at]);
        const std::string payee = text(f[at + 1], 0, 60);
        const std::string place = text(f[at + 2], 0, 30);
        const auto day_of_month = number(f[at + 3], 2, 1, 31);
        const int month = month_number(f[at + 4]);
        // Two digits count as 20xx, so "24" becomes 2024; otherwise exactly four digits are
        // needed.
        auto year = number(f[at + 5], 4);
        if (f[at + 5].size() == 2)
            year += 2000;
        else if (f[at + 5].size() != 4)
            bad_parameter();
        CheckLayout layout;
        if (!panel) {
            // In the 20-field form, f[6] to f[18] fill these 13 places in order. The first eight
            // are columns from 1 to 80 and the last five are rows from 1 to 20.
            int *const places[] = {&layout.value_col,  &layout.words_col, &layout.words2_col,
                                   &layout.payee_col,  &layout.place_col, &layout.day_col,
                                   &layout.month_col,  &layout.year_col,  &layout.value_row,
                                   &layout.words_row,  &layout.payee_row, &layout.date_row,
                                   &layout.comment_row};
            for (std::size_t i = 0; i < std::size(places); ++i)
                *places[i] = static_cast<int>(number(f[6 + i], 2, 1, i < 8 ? 80 : 20));
        }
        // At most four lines of comment, each starting at column 1.
        const auto comment = split_lines(text(f.back(), 0, 4 * (kCheckWidth + 2)));
        if (comment.size() > 4)
            bad_parameter();

        // There are enough rows for the lowest part. The amount in words always takes its row and
        // the next one.
        std::vector<std::string> rows(
            std::max({layout.value_row, layout.words_row + 1, layout.payee_row, layout.date_row,
                      layout.comment_row + static_cast<int>(comment.size()) - 1}),
            std::string(kCheckWidth, ' '));
        // Rows and columns count from 1, and text past column 80 is dropped.
        auto put = [&](int row, int col, std::string_view s) {
            std::string &line = rows[row - 1];
            for (std::size_t i = 0; i < s.size() && col - 1 + i < kCheckWidth; ++i)
                line[col - 1 + i] = s[i];
        };
        put(layout.value_row, layout.value_col, "#" + money(value) + "#");
        std::string words = "(" + in_words(value) + ")";
        // With words_col 10, the first row holds 71 characters of the words. The rest continue
        // from words2_col on the next row, and both rows are filled out with '*'.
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
        // The heading line is filled out with '-' to the full check width.
        top.append(kCheckWidth - top.size(), '-');
        paper += top + '\n';
        for (auto &row : rows) {
            // Trailing spaces are dropped, as print does for the roll.
            row.erase(row.find_last_not_of(' ') + 1);
            paper += row + '\n';
        }
        paper += std::string(kCheckWidth, '-') + '\n';
    }
};

// execute searches this list by code, in order. The two numbers are the fewest and most fields
// each command accepts.
const std::vector<Printer::State::Command> Printer::State::kCommands = {
    {1, "reducao Z", 1, 1, &State::reduction_01},
    {7, "programa aliquota", 1, 1, &State::rate_07},
    {8, "leitura da memoria fiscal por data", 2, 2, &State::memory_reading_08},
    {9, "venda de item", 6, 6, &State::sell_09},
    {10, "fecha cupom resumido", 5, 5, &State::close_10},
    {14, "cancela cupom", 0, 0, &State::cancel_receipt_14},
    {22, "abre gaveta", 1, 1, &State::drawer_22},
    {25, "suprimento ou sangria", 2, 2, &State::cash_25},
    {31, "cancela item", 1, 1, &State::cancel_item_31},
    {32, "desconto ou acrescimo no subtotal", 2, 2, &State::adjust_32},
    {33, "pagamento", 2, 2, &State::pay_33},
    {34, "fecha cupom com rodape", 1, 1, &State::close_34},
    {39, "leitura X", 1, 1, &State::reading_x_39},
    {40, "linha nao fiscal", 2, 2, &State::text_40},
    {56, "venda de item com 3 decimais", 6, 6, &State::sell_56},
    {57, "imprime cheque", 8, 20, &State::check_57},
    {60, "avanca papel", 1, 1, &State::feed_60},
    {61, "programa avanco apos documento", 1, 1, &State::feed_after_61},
    {62, "programa proximo item", 2, 2, &State::program_item_62},
    {63, "venda de item completa", 10, 10, &State::sell_63},
    {64, "programa caractere grafico", 18, 18, &State::glyph_64},
    {65, "programa departamento", 2, 2, &State::department_65},
    {66, "texto nao fiscal", 1, 1, &State::text_66},
    {71, "programa meio de pagamento", 1, 1, &State::method_71},
    {72, "le meio de pagamento", 1, 1, &State::method_reading_72},
    {73, "programa meios de pagamento", 2, 20, &State::methods_73},
};

Printer::Printer(int roll_lines, Clock clock)
    : m_state(std::make_unique<State>(roll_lines, std::move(clock)))
{
}

Printer::~Printer() = default;

// Every refusal comes back as an answer with kNotExecuted set and no reading. A handler throws
// before it changes anything, so a refused frame leaves the state as it was.
wire::Answer Printer::execute(std::string_view frame)
{
    State &s = *m_state;
    s.last_command = "?";
    Outcome out;
    try {
        if (frame.empty() || frame[0] != kEsc) {
            s.last_command = "sem ESC";
            refuse(st1::kNotEsc);
        }
        // ESC "|" code "|" then fields each followed by "|", then ESC.
        const auto code_end =
            frame.size() > 2 && frame[1] == '|' ? frame.find('|', 2) : std::string_view::npos;
        const std::string_view code =
            code_end == std::string_view::npos ? std::string_view() : frame.substr(2, code_end - 2);
        const auto value = parse_digits(code, 9);
        if (!value) {
            s.last_command = "numero invalido";
            refuse(st1::kBadNumber);
        }
        const auto command =
            std::find_if(State::kCommands.begin(), State::kCommands.end(),
                         [&](const State::Command &c) { return c.code == *value; });
        if (command == State::kCommands.end()) {
            s.last_command = std::string(code) + " inexistente";
            refuse(st1::kUnknownCommand);
        }
        s.last_command = zero_padded(command->code, 2) + " " + command->name;
        // A RAM error refuses every known command, after last_command has named it.
        if (s.ram_error)
            refuse();

        // After the code come the fields, each ended by '|', and a final ESC. "ESC|22|100|ESC"
        // gives the single field "100", and "ESC|14|ESC" gives none.
        std::string_view body = frame.substr(code_end + 1);
        if (body.empty() || body.back() != kEsc)
            bad_parameter();
        body.remove_suffix(1);
        Fields fields;
        while (!body.empty()) {
            const auto bar = body.find('|');
            // Text after the last bar is not a field, so the frame is a bad parameter.
            if (bar == std::string_view::npos)
                bad_parameter();
            fields.emplace_back(body.substr(0, bar));
            body.remove_prefix(bar + 1);
        }
        if (fields.size() < command->min_fields || fields.size() > command->max_fields)
            bad_parameter();
        (s.*command->run)(fields, out);
    } catch (const Refused &r) {
        return s.answer(r.st1, r.st2 | st2::kNotExecuted, {});
    }
    return s.answer(0, 0, out.reading);
}

// Builds an answer without running anything: the standing bits plus kNotExecuted, and only the
// counters as variables.
wire::Answer Printer::refusal() const
{
    return m_state->answer(0, st2::kNotExecuted, {});
}

void Printer::apply(Trigger trigger)
{
    State &s = *m_state;
    // Only the conditions and Clear act here. The one-shot faults and NewRoll fall to default and
    // change nothing in the printer.
    switch (trigger) {
    case Trigger::PaperLow:
        // Lowers the paper left to the low mark without ever adding paper.
        s.left = std::min(s.left, s.low_mark());
        break;
    case Trigger::PaperOut:
        s.left = 0;
        break;
    case Trigger::ClockError:
        s.clock_error = true;
        break;
    case Trigger::RamError:
        s.ram_error = true;
        break;
    case Trigger::MemoryFull:
        s.memory_full = true;
        break;
    case Trigger::NoCompanyIds:
        s.no_ids = true;
        break;
    case Trigger::Clear:
        // Clear puts in a full roll and drops all four conditions.
        s.left = s.roll;
        s.clock_error = s.ram_error = s.memory_full = s.no_ids = false;
        break;
    default:
        break;
    }
}

std::string Printer::take_paper()
{
    // Returns the text printed so far and leaves paper empty, so each call gets only new output.
    return std::exchange(m_state->paper, {});
}

const std::string &Printer::last_command() const
{
    return m_state->last_command;
}

int Printer::paper_left() const
{
    return m_state->left;
}

} // namespace emulator
