/*
 * Remembers the frame and reply for each request number, up to kKept numbers with the oldest
 * dropped first, so a repeated request gets its earlier reply back.
 */
#include "answered.h"

#include <algorithm>

namespace emulator {

const Answered::Reply *Answered::under(std::uint32_t number) const
{
    const auto at = std::ranges::find(m_entries, number, &Entry::number);
    return at == m_entries.end() ? nullptr : &at->reply;
}

const Answered::Reply *Answered::copy_of(std::uint32_t number, std::string_view frame) const
{
    const auto at = std::ranges::find(m_entries, number, &Entry::number);
    // A damaged entry has no frame, so it matches any bytes under its number.
    if (at == m_entries.end() || (at->frame && *at->frame != frame))
        return nullptr;
    return &at->reply;
}

void Answered::keep(std::uint32_t number, std::optional<std::string> frame, Reply reply)
{
    std::erase_if(m_entries, [number](const Entry &e) { return e.number == number; });
    m_entries.push_back({number, std::move(frame), std::move(reply)});
    if (m_entries.size() > kKept)
        m_entries.pop_front();
}

} // namespace emulator
