// A new printer in place of the one served, without a restart: what a test
// suite does between its tests.
#include "server.h"

#include "messages.h"

namespace emulator {

bool Emulator::between_requests() const
{
    return m_outbox.empty() && m_held.empty() && !m_decoder.in_frame();
}

bool Emulator::reset(std::string &moved_to, std::string &why)
{
    // What --fresh starts with, on disk before anything here changes.
    const std::string fresh = Printer(m_options.roll).saved();
    if (!settle_clock()) {
        why = tr("the state cannot be kept");
        return false;
    }
    if (m_state && !m_state->start_anew(fresh, moved_to, why)) {
        m_state_lost = m_state->broken();
        return false;
    }
    m_printer.renew(m_options.roll);
    m_pending.clear();
    m_scheduled.clear();
    // Numbers the old printer answered are not this one's: a copy of one
    // now is a new request.
    m_answered = Answered();
    m_clock_unkept = false;
    say(moved_to.empty() ? std::string(tr("reset: a new printer"))
                         : format(tr("reset: a new printer; the old state is kept as %s"),
                                  printable(moved_to).c_str()));
    tell_standing();
    m_observer.reset(counters(), moved_to);
    return true;
}

} // namespace emulator
