// The printer's face: a frame read into a command and its fields, the
// command run through the table, the answer with the standing conditions
// and counters, the triggers' conditions.
#include "printer.h"

#include "amounts.h"
#include "commands.h"
#include "local_time.h"
#include "model.h"
#include "saved.h"

#include <algorithm>
#include <utility>

namespace emulator {
namespace {

// Starts each frame and ends its fields.
constexpr char kEsc = 27;
// A clock set further than a thousand years from the system's is no clock.
constexpr std::int64_t kClockReach = 1000LL * 366 * 24 * 3600;

} // namespace

// Held through a pointer and never copied: the model's clock captures this, so each timestamp
// reads system_clock plus the clock_offset of that moment, and the copies made of the model still
// read this State.
struct Printer::State {
    State(int roll_lines, Clock clock)
        : system_clock(std::move(clock)),
          model(roll_lines, [this] { return system_clock() + clock_offset; })
    {
    }

    Clock system_clock;
    std::time_t clock_offset = 0;
    Model model;
    std::string last_command = "-";
    Fields last_fields;
    std::vector<DocumentRecord> documents;

    // Bits every answer carries; paper out hides paper low, so at most one of the two is set.
    std::uint8_t standing_st1() const
    {
        const Model &m = model;
        std::uint8_t bits = 0;
        if (m.paper.out())
            bits |= st1::kPaperOut;
        else if (m.paper.low())
            bits |= st1::kPaperLow;
        if (m.conditions.clock_error)
            bits |= st1::kClockError;
        if (m.conditions.ram_error)
            bits |= st1::kInError;
        if (m.sales.open())
            bits |= st1::kReceiptOpen;
        return bits;
    }

    // Unlike holds(), memory full here counts the counters at their end as well as the trigger.
    std::uint8_t standing_st2() const
    {
        const Conditions &c = model.conditions;
        std::uint8_t bits = 0;
        if (memory_full(model))
            bits |= st2::kMemoryFull;
        if (c.ram_error)
            bits |= st2::kRamError;
        if (c.no_ids)
            bits |= st2::kNoCompanyIds;
        return bits;
    }

    // Built in place: every answer carries it, and a long receipt's
    // commands come by the thousand.
    std::string counters() const
    {
        const Model &m = model;
        std::string out;
        out.reserve(160);
        const auto field = [&out](const char *name, const std::string &value) {
            if (!out.empty())
                out += kCrLf;
            out += name;
            out += '=';
            out += value;
        };
        // Each field is NAME=value with CR LF between: COO and CCF in six digits, CRZ in four.
        field("COO", zero_padded(m.day.coo(), 6));
        field("CCF", zero_padded(m.day.ccf(), 6));
        field("CRZ", zero_padded(m.day.crz(), 4));
        field("ITENS", std::to_string(m.sales.live_items()));
        field("SUBTOTAL", money(m.sales.total()));
        field("PAGO", money(m.sales.paid()));
        field("GT", money(m.day.gt()));
        field("CAIXA", money(m.day.cash()));
        field("PAPEL", std::to_string(m.paper.left()));
        return out;
    }

    wire::Answer answer(std::uint8_t st1_bits, std::uint8_t st2_bits,
                        const std::vector<std::string> &reading) const
    {
        // A reading follows the counters after one blank line.
        std::string variables = counters();
        if (!reading.empty())
            variables += std::string(kCrLf) + kCrLf + join(reading);
        // Cut at the cap, even mid-line.
        if (variables.size() > kVariablesMax)
            variables.resize(kVariablesMax);
        return {static_cast<std::uint8_t>(standing_st1() | st1_bits),
                static_cast<std::uint8_t>(standing_st2() | st2_bits), std::move(variables)};
    }

    // The command a frame names, its fields split; refused when it has none.
    const Command &read(std::string_view frame, Fields &fields)
    {
        // last_command is set at each step, so after a refusal it shows how far the frame got.
        if (frame.empty() || frame[0] != kEsc) {
            last_command = "sem ESC";
            refuse(st1::kNotEsc);
        }
        // ESC "|" code "|" then fields each followed by "|", then ESC.
        const auto code_end =
            frame.size() > 2 && frame[1] == '|' ? frame.find('|', 2) : std::string_view::npos;
        // Frame ESC "|60|05|" ESC gives code "60", the second bar at 4, and a body of "05|" plus
        // ESC; a frame with no second bar gives an empty code.
        const std::string_view code =
            code_end == std::string_view::npos ? std::string_view() : frame.substr(2, code_end - 2);
        const auto value = parse_digits(code, 9);
        if (!value) {
            last_command = "numero invalido";
            refuse(st1::kBadNumber);
        }
        const Command *command = command_coded(*value);
        if (!command) {
            last_command = std::string(code) + " inexistente";
            refuse(st1::kUnknownCommand);
        }
        last_command = zero_padded(command->code, 2) + " " + command->name;
        // A RAM error refuses every known command, after last_command names it.
        if (model.conditions.ram_error)
            refuse();

        std::string_view body = frame.substr(code_end + 1);
        // The closing ESC must end the frame; without it no field is read.
        if (body.empty() || body.back() != kEsc)
            bad_parameter();
        body.remove_suffix(1);
        // Each field must end with a bar: "05" then ESC with no bar is a bad parameter, and ESC
        // alone after the code gives no fields.
        while (!body.empty()) {
            const auto bar = body.find('|');
            if (bar == std::string_view::npos)
                bad_parameter();
            fields.emplace_back(body.substr(0, bar));
            body.remove_prefix(bar + 1);
        }
        // Kept before the count check, so a command refused for its field count still shows them.
        last_fields = fields;
        if (fields.size() < command->min_fields || fields.size() > command->max_fields)
            bad_parameter();
        return *command;
    }
};

Printer::Printer(int roll_lines, Clock clock)
    : m_state(std::make_unique<State>(roll_lines, std::move(clock)))
{
}

Printer::~Printer() = default;

// A fresh model on the same system clock: counters, paper and clock offset start over.
void Printer::renew(int roll_lines)
{
    m_state = std::make_unique<State>(roll_lines, std::move(m_state->system_clock));
}

wire::Answer Printer::execute_again(std::string_view frame)
{
    // The day's rules are off for this one frame only.
    m_state->model.day_rules = false;
    auto answer = execute(frame);
    m_state->model.day_rules = true;
    return answer;
}

wire::Answer Printer::execute(std::string_view frame)
{
    State &s = *m_state;
    s.last_command = "?";
    s.last_fields.clear();
    Outcome out;
    // A refused command leaves no trace, whatever it had done before refusing.
    Model before = s.model;
    try {
        Fields fields;
        const Command &command = s.read(frame, fields);
        command.run(s.model, fields, out);
    } catch (const Refused &r) {
        // The copy taken before the command replaces everything it changed, the printed text and
        // document records included.
        s.model = std::move(before);
        // The reason, when given, is the answer's only reading line, as MOTIVO=reason.
        if (r.reason)
            return s.answer(r.st1, r.st2 | st2::kNotExecuted, {std::string("MOTIVO=") + r.reason});
        return s.answer(r.st1, r.st2 | st2::kNotExecuted, {});
    }
    // A command's reading reaches the answer only when it was not refused.
    return s.answer(0, 0, out.reading);
}

wire::Answer Printer::refusal() const
{
    // The standing bits and counters with not executed, for a frame for which nothing runs.
    return m_state->answer(0, st2::kNotExecuted, {});
}

void Printer::apply(Trigger trigger)
{
    Model &m = m_state->model;
    switch (trigger) {
    case Trigger::PaperLow:
        // Only lowers the roll left, never raises it.
        m.paper.to_low_mark();
        break;
    case Trigger::PaperOut:
        m.paper.run_out();
        break;
    case Trigger::ClockError:
        m.conditions.clock_error = true;
        break;
    case Trigger::RamError:
        m.conditions.ram_error = true;
        break;
    case Trigger::MemoryFull:
        m.conditions.memory_full = true;
        break;
    case Trigger::NoCompanyIds:
        m.conditions.no_ids = true;
        break;
    case Trigger::NewRoll:
        m.paper.refill();
        break;
    // Clear is the only trigger that lifts the conditions; NewRoll only refills the paper.
    case Trigger::Clear:
        m.paper.refill();
        m.conditions = {};
        break;
    default:
        break;
    }
}

std::string Printer::take_paper()
{
    // Records are taken with the text they were printed in; any that take_documents has not yet
    // fetched are replaced.
    m_state->documents = m_state->model.paper.take_documents();
    return m_state->model.paper.take();
}

std::vector<DocumentRecord> Printer::take_documents()
{
    return std::exchange(m_state->documents, {});
}

std::int64_t Printer::lines_printed() const
{
    return m_state->model.paper.lines_printed();
}

const std::vector<std::string> &Printer::last_fields() const
{
    return m_state->last_fields;
}

const std::string &Printer::last_command() const
{
    return m_state->last_command;
}

int Printer::paper_left() const
{
    return m_state->model.paper.left();
}

std::string Printer::saved() const
{
    const Model &m = m_state->model;
    // Concern by concern, in the order restore reads them back.
    SavedWriter out;
    m.paper.save(out);
    m.tables.save(out);
    m.day.save(out);
    m.sales.save(out);
    // Only once set, so a printer on the system's time writes what it always did.
    if (m_state->clock_offset != 0)
        out.put("clock.offset", m_state->clock_offset);
    return std::move(out).finish();
}

std::optional<SavedError> Printer::restore(std::string_view text)
{
    // Loaded into a copy: the printer keeps its state unless the whole text reads.
    Model loaded = m_state->model;
    std::time_t offset = 0;
    try {
        SavedReader in(text);
        try {
            loaded.paper.load(in);
            loaded.tables.load(in);
            // Day and sales come after the tables, which name the tax labels their totals may
            // have; sales needs the day too.
            loaded.day.load(in, loaded.tables);
            loaded.sales.load(in, loaded.tables, loaded.day);
        } catch (const Refused &) {
            // Checked arithmetic on a value too large to count.
            in.out_of_range();
        }
        // Optional, and bounded by kClockReach, 1000 × 366 × 86400 = 31,622,400,000 seconds either
        // way.
        if (in.next_is("clock.offset"))
            offset = in.number("clock.offset", -kClockReach, kClockReach);
        in.end();
    } catch (const SavedError &e) {
        return e;
    }
    m_state->model = std::move(loaded);
    m_state->clock_offset = offset;
    return std::nullopt;
}

std::uint8_t Printer::standing_st1() const
{
    return m_state->standing_st1();
}

std::uint8_t Printer::standing_st2() const
{
    return m_state->standing_st2();
}

int Printer::documents_ended() const
{
    return m_state->model.paper.documents_ended();
}

bool Printer::holds(Trigger condition) const
{
    const Model &m = m_state->model;
    switch (condition) {
    case Trigger::PaperLow:
        return m.paper.low();
    case Trigger::PaperOut:
        return m.paper.out();
    case Trigger::ClockError:
        return m.conditions.clock_error;
    case Trigger::RamError:
        return m.conditions.ram_error;
    case Trigger::MemoryFull:
        // Only the trigger's flag: a memory filled by the counters is not reported here.
        return m.conditions.memory_full;
    case Trigger::NoCompanyIds:
        return m.conditions.no_ids;
    // NewRoll and Clear are actions, never held.
    default:
        return false;
    }
}

bool Printer::receipt_open() const
{
    return m_state->model.sales.open();
}

bool Printer::z_pending() const
{
    const Model &m = m_state->model;
    // Today as the printer's clock reads it, offset included.
    return m.day.z_pending(m.paper.today());
}

Printer::Counters Printer::counters() const
{
    const Model &m = m_state->model;
    return {m.day.coo(),     m.day.ccf(),    m.day.crz(), m.sales.live_items(),
            m.sales.total(), m.sales.paid(), m.day.gt(),  m.day.cash()};
}

void Printer::set_clock_offset(std::int64_t seconds)
{
    // Clamped, not refused: an offset of 10^12 seconds becomes kClockReach.
    m_state->clock_offset = std::clamp(seconds, -kClockReach, kClockReach);
}

std::int64_t Printer::clock_offset() const
{
    return m_state->clock_offset;
}

std::time_t Printer::now() const
{
    // The same time the model's clock gives documents.
    return m_state->system_clock() + m_state->clock_offset;
}

std::string Printer::clock_text() const
{
    // In the thread's held zone while a ZoneHeld lives.
    return iso_time(now());
}

} // namespace emulator
