// Where the printer window opens beside teste32: never over it while the
// screen has room on either side.
#include "named_rows.h"
#include "placement.h"

#include <gtest/gtest.h>

namespace {

using emulator::window::beside;
using emulator::window::parse_rect;

struct PlaceCase {
    const char *name;
    QRect screen;
    QRect other;
    QRect expected;
};

using named_rows::PrintTo;

class Placement : public testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, StandsBesideTheOtherWindow)
{
    const PlaceCase &c = GetParam();
    const QRect placed = beside(c.screen, c.other, QSize(1000, 700), 400);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.screen.contains(placed));
    if (placed.width() > 400) {
        EXPECT_FALSE(placed.intersects(c.other));
    }
}

// teste32 at 132,98, 580 by 400 with its frame, as run.sh names it.
const QRect kTeste32(132, 98, 580, 400);

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    testing::Values(
        PlaceCase{"WideScreenRightOfIt", {0, 0, 1920, 1080}, kTeste32, {728, 98, 1000, 700}},
        PlaceCase{
            "NarrowerRightSideNarrowsTheWindow", {0, 0, 1366, 768}, kTeste32, {728, 68, 638, 700}},
        PlaceCase{"OtherAtTheRightGoesLeft",
                  {0, 0, 1920, 1080},
                  {1200, 98, 580, 400},
                  {184, 98, 1000, 700}},
        PlaceCase{"NoRoomEitherSideKeepsTheMinimumOnTheScreen",
                  {0, 0, 800, 600},
                  kTeste32,
                  {0, 0, 400, 600}}),
    named_rows::ByName());

TEST(Placement, TakesOnlyFourNumbersWithASize)
{
    EXPECT_EQ(parse_rect("132,98,580,400"), QRect(132, 98, 580, 400));
    EXPECT_EQ(parse_rect(" -5, 0, 10 ,20"), QRect(-5, 0, 10, 20));
    for (const char *bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1,2,0,4", "1,2,3,-4"})
        EXPECT_EQ(parse_rect(bad), std::nullopt) << bad;
}

} // namespace
