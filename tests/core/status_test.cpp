/*
 * Checks status::decode and the shape of status::kConditions. decode turns the two status integers
 * into the conditions they hold, and these are compared by box name in the order returned. The
 * rows show weights taken from 128 down to 1, ST1's boxes before ST2's, and what values outside 0
 * to 255 decode to.
 */
#include "named_rows.h"
#include "status.h"

#include <gtest/gtest.h>

namespace {

// Keeps decode's order, so the rows also fix the order of the boxes.
std::vector<std::string> boxes(std::int32_t st1, std::int32_t st2)
{
    std::vector<std::string> names;
    for (const status::Condition *c : status::decode(st1, st2))
        names.emplace_back(c->box);
    return names;
}

using Boxes = std::vector<std::string>;

struct DecodeCase {
    const char *name;
    std::int32_t st1, st2;
    Boxes expected;
    friend void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ChecksTheWeightsTaken)
{
    EXPECT_EQ(boxes(GetParam().st1, GetParam().st2), GetParam().expected);
}

const Boxes kAllSt1 = {"ST1128", "ST164", "ST132", "ST116", "ST18", "ST14", "ST12", "ST11"};
const Boxes kAllSt2 = {"ST2128", "ST264", "ST232", "ST216", "ST28", "ST24", "ST22", "ST21"};

Boxes both(Boxes a, const Boxes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Values beyond one byte are pinned here: 256, 300 and 1000 each give all eight boxes of their
// byte, and any negative value gives none. 127 gives every box but 128, and 128 + 64 with ST2 = 1
// gives ST1128, ST164 and ST21.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    testing::Values(DecodeCase{"Zero", 0, 0, {}}, DecodeCase{"ReceiptOpen", 2, 0, {"ST12"}},
                    DecodeCase{"OneAndOne", 1, 1, {"ST11", "ST21"}},
                    DecodeCase{"St1_255", 255, 0, kAllSt1}, DecodeCase{"St2_255", 0, 255, kAllSt2},
                    DecodeCase{"Both255", 255, 255, both(kAllSt1, kAllSt2)},
                    DecodeCase{"St1_128", 128, 0, {"ST1128"}},
                    DecodeCase{"St1_127", 127, 0, Boxes(kAllSt1.begin() + 1, kAllSt1.end())},
                    DecodeCase{"St1_300TakesAllEight", 300, 0, kAllSt1},
                    DecodeCase{"St1_256TakesAllEight", 256, 0, kAllSt1},
                    DecodeCase{"St2_1000TakesAllEight", 0, 1000, kAllSt2},
                    DecodeCase{"NegativeTakesNone", -1, -128, {}},
                    DecodeCase{"Int32Extremes", INT32_MIN, INT32_MAX, kAllSt2},
                    DecodeCase{"PaperOutAndNotExecuted", 128 + 64, 1, {"ST1128", "ST164", "ST21"}}),
    named_rows::ByName());

TEST(StatusTable, SixteenBoxesNamedAfterByteAndWeight)
{
    // Sixteen conditions, each box named ST, then the byte number, then the weight, e.g. byte 1
    // with weight 128 gives ST1128.
    ASSERT_EQ(status::kConditions.size(), 16u);
    for (const status::Condition &c : status::kConditions)
        EXPECT_EQ(std::string(c.box), "ST" + std::to_string(c.byte) + std::to_string(c.weight));
}

} // namespace
