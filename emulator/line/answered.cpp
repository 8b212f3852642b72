#include "answered.h"

#include <algorithm>

namespace emulator {

const Outcome *Answered::under(std::uint32_t number) const
{
    const auto at = std::ranges::find(m_entries, number, &Entry::number);
    return at == m_entries.end() ? nullptr : &at->outcome;
}

const Outcome *Answered::copy_of(std::uint32_t number, std::string_view frame) const
{
    const auto at = std::ranges::find(m_entries, number, &Entry::number);
    if (at == m_entries.end() || (at->frame && *at->frame != frame))
        return nullptr;
    return &at->outcome;
}

void Answered::keep(std::uint32_t number, std::optional<std::string> frame, Outcome outcome)
{
    std::erase_if(m_entries, [number](const Entry &e) { return e.number == number; });
    m_entries.push_back({number, std::move(frame), std::move(outcome)});
    if (m_entries.size() > kKept)
        m_entries.pop_front();
}

} // namespace emulator
