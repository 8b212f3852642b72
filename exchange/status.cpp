/*
 * Lists the sixteen conditions, ST1 then ST2, each from weight 128 down, and decodes a byte pair
 * by subtracting those weights greedily.
 */
#include "status.h"

namespace status {

const std::array<Condition, 16> kConditions = {{
    {1, 128, "ST1128"},
    {1, 64, "ST164"},
    {1, 32, "ST132"},
    {1, 16, "ST116"},
    {1, 8, "ST18"},
    {1, 4, "ST14"},
    {1, 2, "ST12"},
    {1, 1, "ST11"},
    {2, 128, "ST2128"},
    {2, 64, "ST264"},
    {2, 32, "ST232"},
    {2, 16, "ST216"},
    {2, 8, "ST28"},
    {2, 4, "ST24"},
    {2, 2, "ST22"},
    {2, 1, "ST21"},
}};

std::vector<const Condition *> decode(std::int32_t st1, std::int32_t st2)
{
    std::vector<const Condition *> raised;
    std::int32_t rest[] = {st1, st2};
    for (const Condition &c : kConditions) {
        std::int32_t &value = rest[c.byte - 1];
        // ST1 of 130: 128 is raised and leaves 2, then 2 is raised and leaves 0.
        if (value >= c.weight) {
            raised.push_back(&c);
            value -= c.weight;
        }
    }
    return raised;
}

} // namespace status
