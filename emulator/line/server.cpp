// Serving the printer on the line: one request at a time through the
// printer, its answer queued in steps that the one-shot faults shape.
#include "server.h"

#include "console.h"
#include "cp1252.h"
#include "line_speed.h"
#include "messages.h"
#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <span>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace emulator {
namespace {

using std::chrono::milliseconds;

// A request that stops for this long partway is dropped, as the library's
// default byte time-out would drop an answer.
constexpr milliseconds kRequestGap{500};
// How long a hang-up waits for the far side to take the half answer: a
// pseudo-terminal throws away what is unread when it closes. Well under the
// library's 500 ms byte gap, so the caller sees the line drop, not a pause.
constexpr milliseconds kDrainWait{200};
// How often a wait for the far side to read looks again; nothing signals it.
constexpr milliseconds kDrainPoll{10};
// A stop finishes the answer already acknowledged for this long at most: the
// library's answer wait, past which its caller gave up anyway.
constexpr milliseconds kFinishWait{5000};
// A device's DTR and RTS stay down this long on a hang-up.
constexpr milliseconds kLinesDown{1000};
// Larger requests are taken as damaged; no command comes near it.
constexpr std::uint32_t kRequestLimit = 1u << 16;
constexpr std::size_t kOversizeVariables = 4000;
// With --pace, no more is read ahead of its time on the line: past it the
// far side's writes wait, as on a UART.
constexpr std::size_t kHoldLimit = 4096;
// Paced bytes go out in batches of at least this long, the last exactly on time.
constexpr std::chrono::microseconds kBatch{1000};
// A long held request is handed on at least this often, well within kRequestGap.
constexpr milliseconds kDeliverEvery{100};

int bits_per_byte(const Options &o)
{
    return wire::parse_framing(o.framing)->bits(); // checked with the options
}

timespec timeout_until(std::chrono::steady_clock::time_point wake)
{
    const auto left = std::max(wake - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
    return {static_cast<time_t>(std::min<long long>(seconds.count(), INT_MAX)),
            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
}

} // namespace

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {
std::function<void(const std::string &)> g_listener;
} // namespace

void say(const std::string &text)
{
    console::log("fiscal-emulator: " + text + "\n");
    if (g_listener)
        g_listener(text);
}

void listen_to_say(std::function<void(const std::string &)> listener)
{
    g_listener = std::move(listener);
}

Emulator::Emulator(Options options, std::unique_ptr<Line> line, Observer &observer)
    : m_options(std::move(options)), m_line(std::move(line)), m_observer(observer),
      m_printer(m_options.roll, [this] { return m_now.value_or(std::time(nullptr)); }),
      m_decoder(kRequestLimit), m_in(m_options.pace ? m_options.baud : 0, bits_per_byte(m_options)),
      m_out(m_options.pace ? m_options.baud : 0, bits_per_byte(m_options))
{
}

void Emulator::announce() const
{
    console::log("RD64KV32_COM1=" + m_line->device_path() + "\n");
    if (!m_line->link().empty())
        say(format(tr("linked %s -> %s"), printable(m_line->link()).c_str(),
                   printable(m_line->device_path()).c_str()));
    m_observer.line({m_line->device_path(), m_line->link(), m_line->is_pseudo_terminal(),
                     m_options.baud, m_options.framing});
}

void Emulator::tell_standing()
{
    m_observer.standing(
        {m_printer.standing_st1(), m_printer.standing_st2(), m_printer.paper_left()});
}

void Emulator::tell_peer(Peer peer)
{
    if (peer != m_peer)
        m_observer.peer(m_peer = peer);
}

int Emulator::run(int signal_fd, int input_fd)
{
    m_input_fd = input_fd;
    tell_standing();
    bool input_open = true;
    std::optional<Clock::time_point> stop_by;
    for (;;) {
        const auto now = Clock::now();
        if (stop_by && (m_outbox.empty() || now >= *stop_by)) {
            drain();
            return 0;
        }
        auto wake = stop_by.value_or(Clock::time_point::max());
        bool want_write = false;
        if (m_decoder.in_frame())
            wake = std::min(wake, m_last_byte + kRequestGap);
        if (!m_held.empty())
            wake = std::min({wake, m_in.after(m_held.size()), now + kDeliverEvery});
        if (m_hook)
            wake = std::min(wake, m_hook->wake());
        if (!m_outbox.empty()) {
            if (now < m_ready_at)
                wake = std::min(wake, m_ready_at);
            else if (m_outbox.front().bytes.empty())
                wake = std::min(wake, now + kDrainPoll);
            else if (const auto at = next_write(); at <= now)
                want_write = true;
            else
                wake = std::min(wake, at);
        }
        const timespec timeout = timeout_until(wake);
        // Once stopping, nothing more is read: nothing is acknowledged after a stop.
        const short read_line = !stop_by && m_held.size() < kHoldLimit ? POLLIN : 0;
        std::vector<pollfd> fds = {
            {stop_by ? -1 : signal_fd, POLLIN, 0},
            {input_open && !stop_by ? input_fd : -1, POLLIN, 0},
            {m_line->fd(), static_cast<short>(read_line | (want_write ? POLLOUT : 0)), 0},
            {-1, 0, 0},
            {-1, 0, 0}};
        console::watch(fds[3], fds[4]);
        if (m_hook)
            m_hook->watch(fds);
        if (ppoll(fds.data(), fds.size(), wake == Clock::time_point::max() ? nullptr : &timeout,
                  nullptr) < 0) {
            if (errno == EINTR)
                continue;
            say(failed(tr("poll failed")));
            return 1;
        }
        if (fds[0].revents) {
            const std::string by = take_stop_signal(signal_fd);
            say(by.empty() ? std::string(tr("stopped")) : format(tr("stopped by %s"), by.c_str()));
            stop_by = finish_by();
            continue;
        }
        if (fds[3].revents || fds[4].revents)
            console::flush();
        if (fds[1].revents && !read_typed()) {
            stop_by = finish_by();
            continue;
        }
        if (m_state_lost)
            return 1;
        if (!stop_by && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!receive())
                return 1;
        }
        deliver();
        if (m_state_lost)
            return 1;
        if (fds[2].revents & POLLOUT)
            send();
        if (!advance())
            return 1;
        if (m_decoder.in_frame() && Clock::now() - m_last_byte >= kRequestGap) {
            m_decoder.reset();
            say(tr("a request stopped partway; dropped"));
        }
        // After the line's work: nothing a control client does comes before it.
        if (m_hook)
            m_hook->serve(std::span(fds).subspan(5));
    }
}

// Before the line closes, the far side gets a moment to take what was
// written: a pseudo-terminal throws away what is unread when it closes.
void Emulator::drain() const
{
    const auto until = Clock::now() + kDrainWait;
    do {
        const timespec pause = timeout_until(std::min(until, Clock::now() + kDrainPoll));
        ppoll(nullptr, 0, &pause, nullptr);
    } while (m_line->unread() > 0 && Clock::now() < until);
}

// A stop lets the answer in flight go out first, its command kept; what was
// read of the next request is dropped unanswered.
Emulator::Clock::time_point Emulator::finish_by()
{
    m_held.clear();
    m_decoder.reset();
    return Clock::now() + kFinishWait;
}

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
    const std::size_t due = m_in.due(Clock::now(), m_held.size());
    if (due == 0)
        return;
    m_in.went(due);
    m_last_byte = Clock::now();
    const std::string in = m_held.substr(0, due);
    m_held.erase(0, due);
    take_bytes(in);
}

void Emulator::take_bytes(std::string_view in)
{
    while (!in.empty()) {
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
        return t;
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

void Emulator::damaged()
{
    drop_unsent();
    const auto answer = m_printer.refusal();
    queue({milliseconds(0), wire::encode_ack(wire::kNak, m_decoder.number()) +
                                *wire::encode_answer(answer, m_decoder.number())});
    m_observer.logged({"damaged request", "NAK", answer.st1, answer.st2, ""});
}

void Emulator::request(const std::string &frame)
{
    drop_unsent();
    const auto fault = next_fault();
    if (fault == Trigger::Silent) {
        m_observer.logged({"request taken, no reply", "", 0, 0, "silent"});
        return;
    }
    if (fault == Trigger::Nak) {
        const auto answer = m_printer.refusal();
        queue({milliseconds(0), wire::encode_ack(wire::kNak, m_decoder.number()) +
                                    *wire::encode_answer(answer, m_decoder.number())});
        m_observer.logged({"request refused", "NAK", answer.st1, answer.st2, "nak"});
        return;
    }
    const int ended = m_printer.documents_ended();
    m_now = std::time(nullptr);
    auto answer = m_printer.execute(frame);
    // On disk before a byte of its answer: an acknowledged command is never lost.
    const bool kept = keep_command(frame, answer);
    m_now.reset();
    if (!kept)
        return;
    const std::string paper = m_printer.take_paper();
    // The printer answers once its lines are printed; the ACK goes first.
    const milliseconds per_line =
        m_options.pace ? milliseconds(m_options.line_ms) : milliseconds(0);
    const milliseconds printing = per_line * std::ranges::count(paper, '\n');
    if (!paper.empty())
        m_observer.printed(cp1252::toUtf8(paper), per_line, m_printer.documents_ended() != ended);
    tell_standing();
    if (fault == Trigger::Oversize) {
        answer.variables += "\r\n";
        for (int n = 1; answer.variables.size() < kOversizeVariables; ++n)
            answer.variables += "EXCESSO " + std::to_string(n) + "\r\n";
    }
    std::string envelope = *wire::encode_answer(answer, m_decoder.number());
    if (fault == Trigger::Damaged) {
        // One bit of the payload, which sits between the header and the CRC.
        envelope[wire::kHeader + (envelope.size() - wire::kOverhead) / 2] ^= 0x10;
    }
    const milliseconds byte_pause(m_options.byte_pause_ms);
    if (fault == Trigger::Slow) {
        queue({byte_pause, wire::encode_ack(wire::kAck, m_decoder.number())});
        queue({byte_pause + printing, envelope.substr(0, 1)});
        for (const char c : envelope.substr(1))
            queue({byte_pause, std::string(1, c)});
    } else if (fault == Trigger::Late) {
        queue({milliseconds(0), wire::encode_ack(wire::kAck, m_decoder.number()),
               Step::Action::None, true});
        queue({printing + milliseconds(m_options.late_ms), envelope, Step::Action::None, true});
    } else if (fault == Trigger::HangUp) {
        queue({milliseconds(0), wire::encode_ack(wire::kAck, m_decoder.number())});
        queue({printing, envelope.substr(0, envelope.size() / 2), Step::Action::HangUp});
    } else {
        queue({milliseconds(0), wire::encode_ack(wire::kAck, m_decoder.number())});
        queue({printing, envelope});
    }
    m_observer.logged({m_printer.last_command(), "ACK", answer.st1, answer.st2,
                       fault ? std::string(name_of(*fault)) : ""});
}

// When the next batch of the front step's bytes has had its time on the line.
Emulator::Clock::time_point Emulator::next_write() const
{
    Pace out = m_out;
    out.idle_until(m_ready_at);
    const auto batch = static_cast<std::size_t>(
        out.byte_time() > Clock::duration::zero() ? kBatch / out.byte_time() + 1 : 1);
    return out.after(std::min(batch, m_outbox.front().bytes.size()));
}

void Emulator::send()
{
    std::string &bytes = m_outbox.front().bytes;
    m_out.idle_until(m_ready_at);
    const std::size_t due = m_out.due(Clock::now(), bytes.size());
    const ssize_t n = due > 0 ? write(m_line->fd(), bytes.data(), due) : 0;
    if (n > 0) {
        m_out.went(static_cast<std::size_t>(n));
        bytes.erase(0, static_cast<std::size_t>(n));
    }
    if (!bytes.empty() || m_outbox.front().action != Step::Action::HangUp)
        return;
    m_drain_until = Clock::now() + kDrainWait;
    m_seen_unread = false;
}

// Finishes the steps whose bytes are out; false when the line is lost.
bool Emulator::advance()
{
    while (!m_outbox.empty() && m_outbox.front().bytes.empty() && Clock::now() >= m_ready_at) {
        const Step::Action action = m_outbox.front().action;
        if (action == Step::Action::HangUp) {
            // A pseudo-terminal moves written bytes to the far side's queue
            // a moment later: hang up once they were seen there and read,
            // or when the far side takes too long.
            const int unread = m_line->unread();
            m_seen_unread = m_seen_unread || unread > 0;
            if ((unread > 0 || !m_seen_unread) && Clock::now() < m_drain_until)
                return true;
            std::string why;
            if (!m_line->hang_up(why)) {
                say(format(tr("cannot bring the line back: %s"), why.c_str()));
                return false;
            }
            m_decoder.reset();
            m_held.clear();
            tell_peer(Peer::HungUp);
            if (m_line->is_pseudo_terminal()) {
                say(tr("hung up; a new line takes its place"));
                announce();
            } else {
                say(tr("hung up: DTR and RTS down"));
                m_outbox.pop_front();
                queue({kLinesDown, "", Step::Action::Raise});
                continue;
            }
        } else if (action == Step::Action::Raise) {
            m_line->raise();
            say(tr("DTR and RTS up again"));
        }
        m_outbox.pop_front();
        // Paced, the next step follows the last byte's time on the line, not
        // this late wake-up.
        if (!m_outbox.empty())
            m_ready_at = (m_options.pace ? m_out.after(0) : Clock::now()) + m_outbox.front().pause;
    }
    return true;
}

} // namespace emulator
