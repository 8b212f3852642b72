// Bytes through a serial line at its speed: each byte takes its whole
// character time (start, data, parity and stop bits) and the next starts when
// it ends. With a zero character time every byte goes through at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace emulator {

class Pace {
public:
    using Clock = std::chrono::steady_clock;

    // baud 0: no pacing.
    Pace(int baud, int bits_per_byte)
        : m_byte(baud > 0
                     ? std::chrono::nanoseconds((bits_per_byte * 1'000'000'000LL + baud - 1) / baud)
                     : Clock::duration::zero())
    {
    }

    // The line stays idle until from: nothing starts before it.
    void idle_until(Clock::time_point from) { m_free = std::max(m_free, from); }

    // How many of the next count bytes have gone through by now.
    std::size_t due(Clock::time_point now, std::size_t count) const
    {
        if (m_byte == Clock::duration::zero())
            return count;
        if (now <= m_free)
            return 0;
        return std::min<std::size_t>(count, static_cast<std::size_t>((now - m_free) / m_byte));
    }

    // count bytes have gone through.
    void went(std::size_t count) { m_free += static_cast<long long>(count) * m_byte; }

    // When count more bytes will have gone through.
    Clock::time_point after(std::size_t count) const
    {
        return m_free + static_cast<long long>(count) * m_byte;
    }

    Clock::duration byte_time() const { return m_byte; }

private:
    Clock::duration m_byte;
    Clock::time_point m_free{};
};

} // namespace emulator
