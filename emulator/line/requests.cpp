// Requests off the line, one at a time through the printer, and their
// answers queued in steps that the one-shot faults shape.
#include "server.h"

#include "cp1252.h"
#include "messages.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace emulator {
namespace {

using std::chrono::milliseconds;

// The oversize fault's answer holds at least this much in its variables.
constexpr std::size_t kOversizeVariables = 4000;

// What the log keeps of a request's fields: the fields of any command the
// printer takes fit in far less, and a flood of them must not fill the log.
constexpr std::size_t kLoggedFieldBytes = 4096;

// The fields in UTF-8, cut where they pass kLoggedFieldBytes (each field
// counted one byte more), the cut marked by a last "...".
std::vector<std::string> logged_fields(const std::vector<std::string> &fields)
{
    std::vector<std::string> out;
    std::size_t bytes = 0;
    for (const auto &field : fields) {
        bytes += field.size() + 1;
        if (bytes > kLoggedFieldBytes) {
            out.emplace_back("...");
            break;
        }
        out.push_back(cp1252::toUtf8(field));
    }
    return out;
}

// The records' texts in UTF-8, as the observer takes them.
std::vector<DocumentRecord> in_utf8(std::vector<DocumentRecord> documents)
{
    for (DocumentRecord &d : documents) {
        for (DocumentItem &item : d.items) {
            item.code = cp1252::toUtf8(item.code);
            item.description = cp1252::toUtf8(item.description);
            item.unit = cp1252::toUtf8(item.unit);
        }
        for (DocumentPayment &p : d.payments)
            p.method = cp1252::toUtf8(p.method);
    }
    return documents;
}

} // namespace

bool Emulator::receive()
{
    char buffer[4096];
    const ssize_t n = read(m_line->fd(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0) {
        say(n < 0 ? failed(tr("the line went down")) : tr("the line went down: end of file"));
        return false;
    }
    tell_peer(Peer::Talking);
    if (m_held.empty())
        m_in.idle_until(Clock::now());
    m_held.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Hands the decoder the held bytes whose time on the line is over.
void Emulator::deliver()
{
    // Requests after a hang-up's are not read: they go down with the line.
    const std::size_t due = m_in.due(Clock::now(), m_held.size());
    if (due == 0 || hanging_up())
        return;
    m_in.went(due);
    m_last_byte = Clock::now();
    const std::string in = m_held.substr(0, due);
    m_held.erase(0, due);
    take_bytes(in);
}

void Emulator::take_bytes(std::string_view in)
{
    while (!in.empty() && !hanging_up()) {
        const auto step = m_decoder.feed(in);
        in.remove_prefix(step.consumed);
        if (step.event == wire::Decoder::Event::Frame)
            request(m_decoder.payload());
        else if (step.event == wire::Decoder::Event::Damaged)
            damaged();
    }
}

std::optional<Trigger> Emulator::next_fault()
{
    ++m_requests;
    if (const auto due = std::ranges::find(m_scheduled, m_requests, &Scheduled::at);
        due != m_scheduled.end()) {
        const Trigger t = due->trigger;
        m_scheduled.erase(due);
        if (is_one_shot(t))
            return t;
        // A condition armed for this command is on before it runs, and
        // takes the command's turn: no pending fault goes with it.
        raise(t);
        return std::nullopt;
    }
    if (m_pending.empty())
        return std::nullopt;
    const Trigger t = m_pending.front();
    m_pending.pop_front();
    return t;
}

void Emulator::queue(Step step)
{
    if (m_outbox.empty())
        m_ready_at = Clock::now() + step.pause;
    m_outbox.push_back(std::move(step));
}

// A reply the far side gave up on is not finished; it now waits for the next
// one. A late reply is the exception: the printer finishes it first.
void Emulator::drop_unsent()
{
    std::erase_if(m_outbox, [](const Step &s) { return !s.keep; });
}

bool Emulator::hanging_up() const
{
    return std::ranges::any_of(m_outbox,
                               [](const Step &s) { return s.action == Step::Action::HangUp; });
}

// A damaged request may be a copy of the one whose reply is going out: that
// reply goes on, and the NAK follows it.
void Emulator::damaged()
{
    const std::uint32_t number = m_decoder.number();
    if (const Answered::Reply *before = m_answered.under(number)) {
        repeat(number, *before);
        return;
    }
    const auto answer = m_printer.refusal();
    queue({milliseconds(0),
           wire::encode_ack(wire::kNak, number) + *wire::encode_answer(answer, number)});
    m_answered.keep(number, std::nullopt, {wire::kNak, answer});
    m_observer.logged({"damaged request", "NAK", answer.st1, answer.st2, ""});
}

// A copy gets what the request got, and runs nothing. The reply going out
// answers it too; once that is out, it goes out again.
void Emulator::repeat(std::uint32_t number, const Answered::Reply &before)
{
    if (m_outbox.empty())
        queue({milliseconds(0),
               wire::encode_ack(before.ack, number) + *wire::encode_answer(before.answer, number)});
    m_observer.logged({"repeated request", before.ack == wire::kAck ? "ACK" : "NAK",
                       before.answer.st1, before.answer.st2, ""});
}

void Emulator::request(const std::string &frame)
{
    const std::uint32_t number = m_decoder.number();
    if (const Answered::Reply *before = m_answered.copy_of(number, frame)) {
        repeat(number, *before);
        return;
    }
    drop_unsent();
    const auto fault = next_fault();
    if (fault == Trigger::Silent) {
        m_observer.logged({"request taken, no reply", "", 0, 0, "silent"});
        return;
    }
    if (fault == Trigger::Nak) {
        const auto answer = m_printer.refusal();
        queue({milliseconds(0),
               wire::encode_ack(wire::kNak, number) + *wire::encode_answer(answer, number)});
        m_answered.keep(number, frame, {wire::kNak, answer});
        m_observer.logged({"request refused", "NAK", answer.st1, answer.st2, "nak"});
        return;
    }
    const int ended = m_printer.documents_ended();
    m_now = std::time(nullptr);
    auto answer = m_printer.execute(frame);
    // On disk before a byte of its answer: an acknowledged command is never lost.
    const bool kept = keep_command(number, frame, answer);
    m_now.reset();
    if (!kept)
        return;
    m_answered.keep(number, frame, {wire::kAck, answer});
    const std::string paper = m_printer.take_paper();
    // The printer answers once its lines are printed; the ACK goes first.
    const milliseconds per_line =
        m_options.pace ? milliseconds(m_options.line_ms) : milliseconds(0);
    const milliseconds printing = per_line * std::ranges::count(paper, '\n');
    if (!paper.empty())
        m_observer.printed(cp1252::toUtf8(paper), per_line, m_printer.documents_ended() != ended);
    if (const auto documents = m_printer.take_documents(); !documents.empty())
        m_observer.documented(in_utf8(documents), m_printer.lines_printed());
    tell_standing();
    if (fault == Trigger::Oversize) {
        answer.variables += "\r\n";
        for (int n = 1; answer.variables.size() < kOversizeVariables; ++n)
            answer.variables += "EXCESSO " + std::to_string(n) + "\r\n";
    }
    std::string envelope = *wire::encode_answer(answer, number);
    if (fault == Trigger::Damaged) {
        // One bit of the payload, which sits between the header and the CRC.
        envelope[wire::kHeader + (envelope.size() - wire::kOverhead) / 2] ^= 0x10;
    }
    const milliseconds byte_pause(m_options.byte_pause_ms);
    if (fault == Trigger::Slow) {
        queue({byte_pause, wire::encode_ack(wire::kAck, number)});
        queue({byte_pause + printing, envelope.substr(0, 1)});
        for (const char c : envelope.substr(1))
            queue({byte_pause, std::string(1, c)});
    } else if (fault == Trigger::Late) {
        queue({milliseconds(0), wire::encode_ack(wire::kAck, number), Step::Action::None, true});
        queue({printing + milliseconds(m_options.late_ms), envelope, Step::Action::None, true});
    } else if (fault == Trigger::HangUp) {
        queue({milliseconds(0), wire::encode_ack(wire::kAck, number)});
        queue({printing, envelope.substr(0, envelope.size() / 2), Step::Action::HangUp});
    } else {
        queue({milliseconds(0), wire::encode_ack(wire::kAck, number)});
        queue({printing, envelope});
    }
    m_observer.logged({m_printer.last_command(), "ACK", answer.st1, answer.st2,
                       fault ? std::string(name_of(*fault)) : "",
                       logged_fields(m_printer.last_fields())});
}

} // namespace emulator
