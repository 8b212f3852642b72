// Serving the printer on the line: the loop that waits on the line, the
// signals, typed triggers and the control socket, and the way out of it.
// Requests and their answers are in requests.cpp, the answers' bytes going
// out in sending.cpp.
#include "server.h"

#include "console.h"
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
// How often a wait for the far side to read looks again; nothing signals it.
constexpr milliseconds kDrainPoll{10};
// A stop finishes the answer already acknowledged for this long at most: the
// library's answer wait, past which its caller gave up anyway.
constexpr milliseconds kFinishWait{5000};
// Larger requests are taken as damaged; no command comes near it.
constexpr std::uint32_t kRequestLimit = 1u << 16;
// With --pace, no more is read ahead of its time on the line: past it the
// far side's writes wait, as on a UART.
constexpr std::size_t kHoldLimit = 4096;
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

int Emulator::run(int signal_fd, int input_fd, int stop_fd)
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
            {-1, 0, 0},
            {stop_by ? -1 : stop_fd, POLLIN, 0}};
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
        if (fds[0].revents || fds[5].revents) {
            const std::string by = fds[0].revents ? take_stop_signal(signal_fd) : "";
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
            m_hook->serve(std::span(fds).subspan(6),
                          [&] { return line_waits(std::span(fds).first(6)); });
    }
}

bool Emulator::line_waits(std::span<const pollfd> fds) const
{
    const auto now = Clock::now();
    if (!m_outbox.empty() && now >= m_ready_at && !m_outbox.front().bytes.empty() &&
        next_write() <= now)
        return true;
    // Only what is to be read: a reader of standard output that went away
    // would report a hang-up every time.
    std::vector<pollfd> again(fds.begin(), fds.end());
    for (pollfd &p : again) {
        if (!(p.events & POLLIN))
            p.fd = -1;
        p.events = POLLIN;
    }
    const timespec now_only{0, 0};
    return ppoll(again.data(), again.size(), &now_only, nullptr) > 0 &&
           std::ranges::any_of(again, [](const pollfd &p) { return p.revents & POLLIN; });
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

} // namespace emulator
