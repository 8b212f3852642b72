// What a control client does to the printer beyond the trigger names: a
// fault or a condition armed for a later command, and the printer's clock.
#include "server.h"

#include "messages.h"

#include <algorithm>

namespace emulator {

bool Emulator::arm(Trigger t, int after)
{
    const long long at = m_requests + after;
    if (m_pending.size() + m_scheduled.size() >= kArmedLimit ||
        std::ranges::find(m_scheduled, at, &Scheduled::at) != m_scheduled.end())
        return false;
    m_scheduled.push_back({t, at});
    say(format(tr("armed for command %d from now: %s"), after, std::string(name_of(t)).c_str()));
    return true;
}

// A fault armed for a command takes it; the pending ones take, in turn, the
// commands no armed fault is waiting for (next_fault).
std::vector<Armed> Emulator::armed() const
{
    std::vector<Armed> out;
    for (const Scheduled &s : m_scheduled)
        out.push_back({s.trigger, static_cast<int>(s.at - m_requests)});
    std::ranges::sort(out, {}, &Armed::after);
    const std::size_t scheduled = out.size();
    int after = 0;
    std::size_t passed = 0;
    for (const Trigger t : m_pending) {
        ++after;
        while (passed < scheduled && out[passed].after == after) {
            ++after;
            ++passed;
        }
        out.push_back({t, after});
    }
    std::ranges::stable_sort(out, {}, &Armed::after);
    return out;
}

// The offset is written as a record of its own, not in the client's turn:
// set-clocks in a row take one write, and a command's record never goes
// before the offset it ran under (keep() writes it first).
void Emulator::set_clock(std::time_t now)
{
    m_printer.set_clock_offset(now - std::time(nullptr));
    m_clock_unkept = m_state != nullptr;
    say(format(tr("the clock now reads %s"), m_printer.clock_text().c_str()));
}

bool Emulator::keep_clock()
{
    if (m_clock_write.valid())
        return m_clock_write.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
               settle_clock();
    if (!m_clock_unkept || m_state_lost)
        return !m_state_lost;
    m_clock_unkept = false;
    // A snapshot due is taken here: the thread touches the file alone.
    std::optional<std::string> snapshot;
    if (m_state->wants_snapshot())
        snapshot = m_printer.saved();
    auto write = [&file = *m_state, record = clock_record(), snapshot = std::move(snapshot)] {
        Written w;
        if (snapshot)
            w.kept = file.keep(
                record, [&] { return *snapshot; }, w.why);
        else
            w.kept = file.append(record, w.why);
        return w;
    };
    try {
        m_clock_write = std::async(std::launch::async, write);
    } catch (const std::system_error &) {
        // No thread to be had: written here, as any change is.
        std::promise<Written> now;
        now.set_value(write());
        m_clock_write = now.get_future();
    }
    return true;
}

bool Emulator::settle_clock()
{
    if (!m_clock_write.valid())
        return !m_state_lost;
    const Written w = m_clock_write.get();
    if (!w.why.empty())
        say(w.why);
    if (!w.kept)
        m_state_lost = true;
    return !m_state_lost;
}

} // namespace emulator
