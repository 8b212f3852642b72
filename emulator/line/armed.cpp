// What a control client does to the printer beyond the trigger names: a
// fault armed for a later command, and the printer's clock.
#include "server.h"

#include "messages.h"

#include <algorithm>

namespace emulator {

bool Emulator::arm(Trigger t, int after)
{
    const long long at = m_requests + after;
    if (std::ranges::find(m_scheduled, at, &Scheduled::at) != m_scheduled.end())
        return false;
    m_scheduled.push_back({t, at});
    say(format(tr("armed for command %d from now: %s"), after, std::string(name_of(t)).c_str()));
    return true;
}

std::vector<Armed> Emulator::armed() const
{
    std::vector<Armed> out;
    for (std::size_t i = 0; i < m_pending.size(); ++i)
        out.push_back({m_pending[i], static_cast<int>(i) + 1});
    for (const Scheduled &s : m_scheduled)
        out.push_back({s.trigger, static_cast<int>(s.at - m_requests)});
    return out;
}

void Emulator::set_clock(std::time_t now)
{
    m_printer.set_clock_offset(now - std::time(nullptr));
    // The journal's records hold the system's second and run again under the
    // snapshot's offset: a new offset starts a new snapshot.
    if (m_state && !m_state_lost)
        write_snapshot();
    say(format(tr("the clock now reads %s"), m_printer.clock_text().c_str()));
}

} // namespace emulator
