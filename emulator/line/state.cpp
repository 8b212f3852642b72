// The printer's state kept in its file: taken at start, and each change
// kept before the answer that acknowledges it. A change is kept as what
// made it: the command's frame with the second it ran, or the trigger that
// changed the roll; at start they run again on the snapshot. The lasting
// conditions only ever refuse, so a command taken once is taken again the
// same without them.
#include "server.h"

#include "local_time.h"
#include "messages.h"

#include <charconv>

namespace emulator {
namespace {

constexpr std::string_view kTrigger = "trigger = ";
// The clock's offset from the computer's, set from then on.
constexpr std::string_view kClock = "clock = ";
// Before a command's record: the zone its second was read in, as seconds
// east of UTC, so that it runs again on the same date under any TZ.
constexpr std::string_view kZone = "zone = ";

// The zone a record's command ran in, and the record after it; none for a
// record written without one, which runs in the computer's zone.
std::pair<std::optional<long>, std::string_view> zone_of(std::string_view record)
{
    if (!record.starts_with(kZone))
        return {std::nullopt, record};
    const std::string_view rest = record.substr(kZone.size());
    long east = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), east);
    // A zone is within a day of UTC.
    if (error != std::errc() || end == rest.data() + rest.size() || *end != ' ' || east <= -86400 ||
        east >= 86400)
        return {std::nullopt, {}};
    return {east, rest.substr(static_cast<std::size_t>(end - rest.data()) + 1)};
}

std::string error_text(const std::string &path, const SavedError &e)
{
    const std::string shown = printable(path);
    const char *file = shown.c_str();
    using Kind = SavedError::Kind;
    switch (e.kind) {
    case Kind::Empty:
        return format(tr("the state file %s is empty"), file);
    case Kind::NotOurs:
        return format(tr("%s is not a fiscal-emulator state file"), file);
    case Kind::ByteOrderMark:
        return format(tr("the state file %s begins with a byte order mark, which an editor "
                         "added: the file holds plain text without it"),
                      file);
    case Kind::CrLf:
        return format(tr("the state file %s has CR LF line ends, which an editor made: the file "
                         "ends its lines with LF alone"),
                      file);
    case Kind::Newer:
        return format(tr("the state file %s is of format version %s, newer than the %d this "
                         "fiscal-emulator reads"),
                      file, e.detail.c_str(), kSavedVersion);
    case Kind::Truncated:
        return format(tr("the state file %s is cut short: its checksum line is missing"), file);
    case Kind::Checksum:
        return format(tr("the state file %s is damaged: its checksum does not match"), file);
    case Kind::Malformed:
        return format(tr("the state file %s, line %d: not the \"%s\" line expected there"), file,
                      e.line, e.detail.c_str());
    case Kind::OutOfRange:
        return format(tr("the state file %s, line %d: %s is out of range"), file, e.line,
                      e.detail.c_str());
    }
    return file;
}

// Commands that neither print nor change what the printer keeps.
bool only_reads(std::string_view frame)
{
    return frame.starts_with("\x1b|72|") || frame.starts_with("\x1b|22|");
}

// Triggers that change the roll, which the state keeps; the conditions the
// others set are not kept.
bool changes_roll(Trigger t)
{
    return t == Trigger::PaperLow || t == Trigger::PaperOut || t == Trigger::NewRoll ||
           t == Trigger::Clear;
}

} // namespace

std::string Emulator::clock_record() const
{
    return std::string(kClock) + std::to_string(m_printer.clock_offset());
}

// Runs one record again; false when it is not one this printer takes.
bool Emulator::replay(std::string_view record)
{
    if (record.starts_with(kClock)) {
        const std::string_view digits = record.substr(kClock.size());
        std::int64_t offset = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), offset);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return false;
        m_printer.set_clock_offset(offset);
        return true;
    }
    if (record.starts_with(kTrigger)) {
        const auto t = trigger_named(record.substr(kTrigger.size()));
        if (!t || !changes_roll(*t))
            return false;
        m_printer.apply(*t);
        return true;
    }
    const auto command = command_in(record);
    if (!command)
        return false;
    m_now = command->at;
    const auto answer = m_printer.execute_again(command->frame);
    m_now.reset();
    if (answer.st2 & st2::kNotExecuted)
        return false;
    // A copy of it that comes after the restart is answered, not run again.
    if (command->number)
        m_answered.keep(*command->number, command->frame, {wire::kAck, answer});
    return true;
}

bool Emulator::keep_state(std::unique_ptr<StateFile> file, std::string &why)
{
    const std::string shown = printable(file->path());
    if (!file->moved_to().empty())
        say(format(tr("the old state is kept as %s"), printable(file->moved_to()).c_str()));
    if (file->snapshot()) {
        if (const auto error = m_printer.restore(*file->snapshot())) {
            why = error_text(file->path(), *error) + tr("; it is left as it is (--fresh moves it "
                                                        "aside and starts a new printer)");
            return false;
        }
        for (const auto &record : file->records()) {
            const auto [zone, rest] = zone_of(record.payload);
            std::optional<ZoneHeld> held;
            if (zone)
                held.emplace(*zone);
            if (rest.empty() || !replay(rest)) {
                why = format(tr("the state file %s, line %d: a record this printer cannot run "
                                "again; it is left as it is (--fresh moves it aside and starts "
                                "a new printer)"),
                             shown.c_str(), record.line);
                return false;
            }
        }
        // Printed before the stop; not printed again.
        m_printer.take_paper();
        m_printer.take_documents();
        if (file->unfinished_snapshot())
            say(format(tr("the state file %s.new, a new snapshot a stop left unfinished, is not "
                          "taken"),
                       shown.c_str()));
        if (file->torn_line() != 0)
            say(format(tr("the state file %s, line %d: a last record cut short by a stop before "
                          "it was acknowledged; not taken"),
                       shown.c_str(), file->torn_line()));
        say(format(tr("printer state from %s"), shown.c_str()));
    }
    if (file->make_private())
        say(format(tr("the state file %s or its lock could be read by other users; both are "
                      "0600 now"),
                   shown.c_str()));
    const bool rewrite = !file->snapshot() || !file->records().empty() || file->torn_line() != 0;
    m_state = std::move(file);
    if (rewrite && !write_snapshot()) {
        why = tr("the state cannot be kept");
        return false;
    }
    return true;
}

bool Emulator::write_snapshot()
{
    std::string why;
    if (!m_state->write_snapshot(m_printer.saved(), why)) {
        say(why);
        m_state_lost = true;
        return false;
    }
    return true;
}

bool Emulator::keep(const std::string &record)
{
    if (!m_state || !settle_clock())
        return !m_state_lost;
    std::string why;
    // A command runs under the clock set before it: that clock goes first,
    // appended alone, since the snapshot a keep may write already holds
    // the command.
    if (m_clock_unkept && m_now) {
        m_clock_unkept = false;
        if (!m_state->append(clock_record(), why)) {
            say(why);
            m_state_lost = true;
            return false;
        }
    }
    std::string payload = record;
    if (m_now)
        payload =
            std::string(kZone) + std::to_string(local(m_printer.now()).tm_gmtoff) + " " + payload;
    const bool kept = m_state->keep(
        payload, [this] { return m_printer.saved(); }, why);
    if (!why.empty())
        say(why);
    m_state_lost = !kept;
    return kept;
}

bool Emulator::keep_command(std::uint32_t number, std::string_view frame,
                            const wire::Answer &answer)
{
    // A refused command changes nothing.
    if ((answer.st2 & st2::kNotExecuted) || only_reads(frame))
        return !m_state_lost;
    return keep(command_record(*m_now, frame, number));
}

bool Emulator::keep_trigger(Trigger t)
{
    if (!changes_roll(t))
        return !m_state_lost;
    return keep(std::string(kTrigger) + std::string(name_of(t)));
}

} // namespace emulator
