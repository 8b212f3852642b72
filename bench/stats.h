// Figures the benchmarks share: percentiles of samples and one table row each.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The p-th percentile (0 to 100) by nearest rank; samples get sorted.
inline double percentile(std::vector<double> &samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(p / 100.0 * (samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline void row(const char *figure, double value, const char *unit)
{
    std::printf("| %-58s | %14.2f | %-8s |\n", figure, value, unit);
}

} // namespace bench
