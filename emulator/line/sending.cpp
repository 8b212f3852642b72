// The queued answers going out on the line, at its pace when paced, and
// the hang-ups and raised lines that some of them end with.
#include "server.h"

#include "messages.h"

#include <unistd.h>

namespace emulator {
namespace {

using std::chrono::milliseconds;

// A device's DTR and RTS stay down this long on a hang-up.
constexpr milliseconds kLinesDown{1000};
// Paced bytes go out in batches of at least this long, the last exactly on time.
constexpr std::chrono::microseconds kBatch{1000};

} // namespace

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
