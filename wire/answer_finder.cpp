/*
 * Scans bytes as they arrive for the answer to one request. feed appends to m_held and records
 * each new STX as a start. It runs check on every start, which waits on it, drops it or takes it
 * as the answer. Bytes before the first start still waiting are dropped, and cut drops all starts
 * at a silence.
 */
#include "answer_finder.h"

#include <algorithm>

namespace wire {

// m_start is STX then the number big-endian: 0x00000102 gives STX, 00, 00, 01, 02.
AnswerFinder::AnswerFinder(std::uint32_t number, std::string_view request,
                           std::uint32_t max_payload)
    : m_request(request), m_max_payload(max_payload)
{
    m_start.push_back(static_cast<char>(kStx));
    for (int shift = 24; shift >= 0; shift -= 8)
        m_start.push_back(static_cast<char>(number >> shift));
}

// Reads the four bytes at at as one big-endian number.
std::uint32_t AnswerFinder::field(std::size_t at) const
{
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<unsigned char>(m_held[i]);
    return value;
}

AnswerFinder::Check AnswerFinder::check(std::size_t at) const
{
    const std::string_view frame = std::string_view(m_held).substr(at);
    // Compares only as much of the start as has arrived, so a mismatch is dropped after one byte
    // instead of waiting for the header.
    const std::size_t named = std::min(frame.size(), m_start.size());
    if (frame.substr(0, named) != std::string_view(m_start).substr(0, named))
        return Check::NotItsNumber;
    if (frame.size() < kHeader)
        return Check::Wait;
    const std::uint32_t length = field(at + m_start.size());
    // The request coming back may be longer than any answer.
    const bool maybe_echo = frame.substr(0, kHeader) == m_request.substr(0, kHeader);
    if (length > m_max_payload && !maybe_echo)
        return Check::Damaged;
    // The whole frame is the 4-byte length read just after the number, plus kOverhead. The CRC
    // sits in the 4 bytes before the closing ETX and covers everything from after the STX up to
    // itself.
    const std::size_t size = std::size_t{length} + kOverhead;
    if (frame.size() < size)
        return Check::Wait;
    const std::string_view whole = frame.substr(0, size);
    if (maybe_echo && whole == m_request)
        return Check::Echo;
    const bool intact = static_cast<unsigned char>(whole.back()) == kEtx &&
                        field(at + size - 5) == crc32(whole.substr(1, size - 6));
    // An answer holds ST1 and ST2 at least.
    return intact && length >= 2 ? Check::Answer : Check::Damaged;
}

bool AnswerFinder::feed(std::string_view bytes)
{
    if (m_found)
        return true;
    // Only the new bytes are searched, so no STX is recorded twice.
    const std::size_t scanned = m_held.size();
    m_held.append(bytes);
    m_fed += bytes.size();
    for (auto at = m_held.find(static_cast<char>(kStx), scanned); at != std::string::npos;
         at = m_held.find(static_cast<char>(kStx), at + 1))
        m_starts.push_back(at);

    for (auto it = m_starts.begin(); it != m_starts.end();) {
        switch (check(*it)) {
        case Check::Wait:
            ++it;
            continue;
        case Check::NotItsNumber:
            break;
        case Check::Damaged:
            m_last_passed = Passed::Damaged;
            break;
        case Check::Echo:
            m_echoed = true;
            break;
        case Check::Answer:
            m_found = true;
            // With the STX at m_held's start, the byte before it was trimmed earlier and kept in
            // m_last.
            m_before = *it > 0 ? static_cast<unsigned char>(m_held[*it - 1]) : m_last;
            // Fed 10, held 6, STX at held index 2: 10 - (6 - 2) gives 6 bytes before it.
            m_passed_over = m_fed - (m_held.size() - *it);
            m_answer = *decode_answer(
                std::string_view(m_held).substr(*it + kHeader, field(*it + m_start.size())));
            m_held.clear();
            m_starts.clear();
            return true;
        }
        // Every case but Wait drops the start; the STXs after it are already starts of their own.
        it = m_starts.erase(it);
    }

    m_passed_over = m_fed;
    // Only the frames under way are held.
    const std::size_t first = m_starts.empty() ? m_held.size() : m_starts.front();
    // Trimmed bytes can no longer begin a frame; the last one is kept in m_last for before().
    if (first > 0) {
        m_last = static_cast<unsigned char>(m_held[first - 1]);
        m_held.erase(0, first);
        for (auto &at : m_starts)
            at -= first;
    }
    return false;
}

void AnswerFinder::cut()
{
    if (m_starts.empty())
        return;
    m_last_passed = Passed::Cut;
    m_last = static_cast<unsigned char>(m_held.back());
    m_held.clear();
    m_starts.clear();
}

} // namespace wire
