// The emulator's printer driven by sequences of well-formed commands decoded
// from the input: programming the tables and reprogramming them, sales (one
// command repeated up to 1024 times; 1500 commands at most), discounts, payments, cancels,
// closings, readings, checks and the triggers' conditions. After every command: no crash, no more
// variables than a printer sends, a grand total that never goes down, a refused command that
// printed and changed nothing, and a state that saves and restores to the same printer: the
// restored one saves the same text and answers and prints the next command the same. And, as
// fiscal-emulator --state keeps it, from an older snapshot and the journal of what the printer
// took since (the commands not refused, the triggers that change the roll): each record runs
// again, with none of the lasting conditions, and the printer it makes saves the same text.
// The clock moves too, a day or an hour either way, as set-clock moves it.
#include "printer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The input read a byte at a time; zeros once it is used up.
class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    unsigned next() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <class T, std::size_t N> const T &pick(const std::array<T, N> &from)
    {
        return from[next() % N];
    }
    // A number of up to digits digits from the next bytes, or one of the edges.
    std::string digits(int count)
    {
        switch (next() % 4) {
        case 0:
            return "1";
        case 1:
            return std::string(static_cast<std::size_t>(count), '9');
        default: {
            std::uint64_t value = 0;
            for (int i = 0; i < 4; ++i)
                value = value << 8 | next();
            std::string text = std::to_string(value);
            if (text.size() > static_cast<std::size_t>(count))
                text.resize(static_cast<std::size_t>(count));
            return text;
        }
        }
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

std::string frame(std::string_view code, const std::vector<std::string> &fields = {})
{
    std::string out = "\x1b|" + std::string(code) + "|";
    for (const auto &f : fields)
        out += f + "|";
    return out + "\x1b";
}

constexpr std::array<const char *, 9> kMethods = {"Dinheiro", "Cheque", "Cartao", "Ticket", "Pix",
                                                  "Vale",     "X",      "Fiado",  "pix"};
constexpr std::array<const char *, 6> kTaxes = {"FF", "II", "NN", "01", "02", "16"};
// Few choices each, the edges among them, so that a mutation of one byte
// often reaches another interesting case.
constexpr std::array<const char *, 3> kPercents = {"0000", "1000", "9999"};
constexpr std::array<const char *, 2> kPrices = {"999", "999999999"};
constexpr std::array<const char *, 2> kQuantities = {"1", "1000"};
constexpr std::array<std::size_t, 3> kRepeats = {1, 2, 1024};
constexpr std::array<emulator::Trigger, 7> kConditions = {
    emulator::Trigger::PaperLow, emulator::Trigger::PaperOut,   emulator::Trigger::ClockError,
    emulator::Trigger::RamError, emulator::Trigger::MemoryFull, emulator::Trigger::NoCompanyIds,
    emulator::Trigger::Clear};

const std::array<std::string, 5> kReadings = {frame("39", {"0"}), frame("72", {"01"}),
                                              frame("72", {"02"}), frame("72", {"03"}),
                                              frame("72", {"05"})};

constexpr int kRoll = 1000000;
constexpr std::time_t kStart = 1765800000;
// Every printer's clock, moved by the steps: a day on waits for the Z, a
// day back is a clock before the day on record.
std::time_t g_now = kStart;
const emulator::Printer::Clock kClock = [] { return g_now; };
constexpr std::array<std::time_t, 4> kClockMoves = {24 * 3600, -24 * 3600, 3600, -3600};

// The printer as a restart would find it: restored from what the printer
// saved before a step, the standing conditions set again as an operator
// would, then given the same commands. Once a step, not once a command: a
// sale repeated a thousand times would restore a receipt a thousand items
// long a thousand times.
class Twin {
public:
    // A trigger applied to the printer, and so to the twin; the paper's
    // are in the state, the others must be set again after a restart.
    void applied(emulator::Trigger trigger)
    {
        using emulator::Trigger;
        m_twin->apply(trigger);
        if (trigger == Trigger::PaperLow || trigger == Trigger::PaperOut ||
            trigger == Trigger::NewRoll || trigger == Trigger::Clear)
            m_journal.push_back({trigger, {}, 0});
        if (trigger == Trigger::Clear)
            m_conditions.clear();
        else if (trigger != Trigger::PaperLow && trigger != Trigger::PaperOut &&
                 trigger != Trigger::NewRoll)
            m_conditions.insert(trigger);
    }

    // Restored from printer's state, which it must save as the same text.
    void restart(const emulator::Printer &printer)
    {
        const std::string saved = printer.saved();
        replay(saved);
        m_twin = std::make_unique<emulator::Printer>(kRoll, kClock);
        if (m_twin->restore(saved) || m_twin->saved() != saved)
            std::abort();
        for (const auto condition : m_conditions)
            m_twin->apply(condition);
    }

    // Runs command on printer and on the twin, which must answer and print
    // the same.
    wire::Answer run(emulator::Printer &printer, const std::string &command, std::string &paper)
    {
        auto answer = printer.execute(command);
        paper = printer.take_paper();
        if (m_twin->execute(command) != answer || m_twin->take_paper() != paper)
            std::abort();
        if (!(answer.st2 & emulator::st2::kNotExecuted))
            m_journal.push_back({emulator::Trigger::Clear, command, g_now});
        return answer;
    }

private:
    // A journal's record: a command taken, or a trigger that changed the roll.
    struct Record {
        emulator::Trigger trigger;
        std::string command; // empty for a trigger
        std::time_t at;      // when the command ran, as the journal keeps it
    };

    // The snapshot and its journal run again must make the printer that
    // saved now; a record refused, or another state, is a journal the
    // printer could not start from. A new snapshot now and then, as the
    // state file takes one, so a long input does not replay from its start.
    void replay(const std::string &now)
    {
        emulator::Printer again(kRoll, kClock);
        if (!m_snapshot.empty() && again.restore(m_snapshot))
            std::abort();
        const std::time_t now_was = g_now;
        for (const auto &record : m_journal) {
            g_now = record.at;
            if (record.command.empty())
                again.apply(record.trigger);
            else if (again.execute_again(record.command).st2 & emulator::st2::kNotExecuted)
                std::abort();
            again.take_paper();
        }
        g_now = now_was;
        if (again.saved() != now)
            std::abort();
        if (m_journal.size() > kJournalRecords) {
            m_snapshot = now;
            m_journal.clear();
        }
    }

    static constexpr std::size_t kJournalRecords = 64;
    std::string m_snapshot; // empty: a new printer's
    std::vector<Record> m_journal;
    // The lasting conditions set, which a saved state does not keep.
    std::set<emulator::Trigger> m_conditions;
    std::unique_ptr<emulator::Printer> m_twin;
};

// The next step's commands; a sale may repeat.
std::vector<std::string> step(Bytes &in, emulator::Printer &printer, Twin &twin)
{
    const auto name = [&] { return std::string(in.pick(kMethods)); };
    switch (in.next() % 20) {
    case 0:
        return {frame("71", {name()})};
    case 1: {
        const unsigned from = in.next() % 5 + 1;
        std::vector<std::string> fields{from < 2 ? "" : "0" + std::to_string(from)};
        for (unsigned n = in.next() % 2 + 1; n > 0; --n)
            fields.push_back(name());
        return {frame("73", fields)};
    }
    case 2:
        return {frame("07", {in.pick(kPercents)})};
    case 3:
    case 4: {
        const auto sale = frame("09", {"C", "D", in.pick(kTaxes), in.pick(kQuantities),
                                       in.pick(kPrices), in.pick(kPercents)});
        return std::vector<std::string>(in.pick(kRepeats), sale);
    }
    case 5:
        return {frame("56",
                      {"C", "D", in.pick(kTaxes), in.digits(7), in.digits(8), in.pick(kPercents)})};
    case 6:
        return {frame("63", {in.pick(kTaxes), in.digits(7), in.digits(7), in.digits(10),
                             in.digits(10), "01", "0", "UN", "C", "D"})};
    case 7:
        return {frame("62", {"50", in.digits(10)})};
    case 8:
        return {frame("32", {in.next() % 2 ? "A" : "D", in.pick(kPercents)})};
    case 9:
        return {frame("33", {name(), in.digits(12)})};
    case 10:
        return {frame("34", {"Obrigado"})};
    case 11:
        return {frame("10", {in.pick(kPercents), in.digits(12), in.next() % 2 ? "a" : "d",
                             "00000000000", ""})};
    case 12:
        return {frame("31", {std::to_string(in.next() % 8 + 1)})};
    case 13:
        return {frame("14")};
    case 14:
        return {frame("39", {in.next() % 2 ? "1" : "0"})};
    case 15:
        return {frame("01", {"R"})};
    case 16:
        return {frame("08", {"010170", "311269"})};
    case 17:
        return {frame("25", {in.next() % 2 ? "SU" : "SA", in.digits(12)})};
    case 18:
        return {frame("57", {"341", in.digits(12), "Ana", "Recife", "5", "Maio", "2026", ""})};
    default: {
        // The last byte values move the clock; the rest set a condition.
        const unsigned pick = in.next();
        if (pick >= 256 - kClockMoves.size()) {
            g_now += kClockMoves[pick - (256 - kClockMoves.size())];
            return {};
        }
        const auto condition = kConditions[pick % kConditions.size()];
        printer.apply(condition);
        twin.applied(condition);
        return {};
    }
    }
}

// The counters of an answer, before any reading.
std::string_view counters(const std::string &variables)
{
    return std::string_view(variables).substr(0, variables.find("\r\n\r\n"));
}

// The grand total in cents, from the GT= line.
long long grand_total(const std::string &variables)
{
    const auto at = variables.find("GT=");
    if (at == std::string::npos)
        std::abort();
    long long cents = 0;
    if (variables[at + 3] == '-')
        std::abort();
    for (std::size_t i = at + 3; i < variables.size() && variables[i] != '\r'; ++i) {
        if (variables[i] >= '0' && variables[i] <= '9')
            cents = cents * 10 + (variables[i] - '0');
    }
    return cents;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return out;
}

// True when every payment line of an X reading names a method that was paid
// today: a reading must not put a payment under another method's name.
bool names_only_paid(const std::string &variables, const std::set<std::string> &paid)
{
    const auto start = variables.find("VENDA LIQUIDA");
    const auto end = variables.find("SUPRIMENTOS");
    if (start == std::string::npos || end == std::string::npos)
        return true;
    std::string_view lines(variables);
    lines = lines.substr(start, end - start);
    for (std::size_t at = lines.find("\r\n"); at != std::string_view::npos;) {
        const auto next = lines.find("\r\n", at + 2);
        const auto line =
            lines.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
        at = next;
        const std::string label(line.substr(0, line.find(' ')));
        const bool tax = label == "FF" || label == "II" || label == "NN" ||
                         (label.size() == 3 && label[0] == 'T');
        if (!label.empty() && !tax && !paid.count(upper(label)))
            return false;
    }
    return true;
}

} // namespace

// libFuzzer's own mutations, on data[0..size) within max_size.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t max_size);

// Half the mutations change only the last one to four bytes and keep the
// state the rest builds: a receipt of a thousand items costs a thousand
// commands to reach, and its next steps are where its edges are.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size,
                                               std::size_t max_size, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (size == 0 || random() % 2 == 0)
        return LLVMFuzzerMutate(data, size, max_size);
    const std::size_t keep = size - std::min<std::size_t>(size, 1 + random() % 4);
    return keep + LLVMFuzzerMutate(data + keep, size - keep, max_size - keep);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    g_now = kStart;
    emulator::Printer printer(kRoll, kClock);
    Twin twin;
    Bytes in(data, size);
    long long gt = 0;
    std::set<std::string> paid; // methods paid today, in capitals
    // Enough for a receipt of a thousand items, few enough to stay quick.
    int left = 1500;
    while (!in.done() && left > 0) {
        twin.restart(printer);
        const auto commands = step(in, printer, twin);
        // What the counters were before each command: the last answer's, as
        // nothing but a command changes them from here on.
        std::string before = printer.refusal().variables;
        for (const auto &command : commands) {
            if (--left < 0)
                break;
            std::string paper;
            auto answer = twin.run(printer, command, paper);
            if (answer.variables.size() > emulator::kVariablesMax)
                std::abort();
            if (grand_total(answer.variables) < gt)
                std::abort();
            gt = grand_total(answer.variables);
            // Standing conditions raise ST2 bits on commands that are run too.
            const bool taken = !(answer.st2 & emulator::st2::kNotExecuted);
            if (taken && command.starts_with("\x1b|33|"))
                paid.insert(upper(command.substr(5, command.find('|', 5) - 5)));
            if (taken && command.starts_with("\x1b|10|"))
                paid.insert("DINHEIRO");
            if (taken && command.starts_with("\x1b|01|"))
                paid.clear();
            if (!taken && (!paper.empty() || counters(answer.variables) != counters(before)))
                std::abort();
            before = std::move(answer.variables);
        }
        // The readings for the answer alone print and change nothing, so
        // every step ends with them: whatever the tables became, the day's
        // totals must still read.
        for (const auto &reading : kReadings) {
            std::string paper;
            const auto answer = twin.run(printer, reading, paper);
            if (!paper.empty() || counters(answer.variables) != counters(before) ||
                !names_only_paid(answer.variables, paid))
                std::abort();
        }
    }
    twin.restart(printer);
    return 0;
}
