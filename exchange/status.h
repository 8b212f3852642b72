// The two status bytes and the sixteen conditions they carry.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace status {

struct Condition {
    int byte; // 1 for ST1, 2 for ST2
    int weight;
    const char *box; // object name of its check box
};

// Decoding order: ST1 from weight 128 down to 1, then ST2 likewise.
extern const std::array<Condition, 16> kConditions;

// Conditions a byte pair raises, in decoding order. Each byte is taken by
// signed subtraction from its heaviest weight down, so 300 raises all eight
// of its conditions and a negative value none.
std::vector<const Condition *> decode(std::int32_t st1, std::int32_t st2);

} // namespace status
