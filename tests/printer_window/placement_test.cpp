// Where the printer window opens beside teste32: never over it and never off
// the screen while the screen has room for both.
#include "fixture.h"
#include "named_rows.h"
#include "placement.h"

#include <gtest/gtest.h>

namespace {

using emulator::window::beside;
using emulator::window::parse_rect;

// teste32 at 132,98, 580 by 400 with its frame, as run.sh names it.
const QRect kTeste32(132, 98, 580, 400);
// The size asked for; beside() may narrow or shorten it to fit, as the rows show, but never grows
// it past this.
const QSize kWanted(1000, 700);
// The floor below which beside() does not shrink the window, unless the screen itself is smaller.
const QSize kMinimum(500, 480);

// One screen layout: the screen, the window to stand clear of, the exact rectangle expected, and
// whether overlap is forbidden.
struct PlaceCase {
    const char *name;
    QRect screen;
    QRect other;
    QRect expected;
    // False only where neither side, above nor below has kMinimum's room, so overlapping is
    // allowed.
    bool room; // whether the screen has room for both
};

using named_rows::PrintTo;

class Placement : public testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, StandsBesideTheOtherWindow)
{
    const PlaceCase &c = GetParam();
    const QRect placed = beside(c.screen, c.other, kWanted, kMinimum);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.screen.contains(placed));
    // Taking the min with the screen lets a screen smaller than kMinimum still pass, with the
    // window shrunk to the screen.
    EXPECT_GE(placed.width(), std::min(kMinimum.width(), c.screen.width()));
    EXPECT_GE(placed.height(), std::min(kMinimum.height(), c.screen.height()));
    EXPECT_LE(placed.width(), kWanted.width());
    EXPECT_LE(placed.height(), kWanted.height());
    // Without room the window may cover the other, so the no-overlap check applies only here.
    if (c.room) {
        EXPECT_FALSE(placed.intersects(c.other));
    }
}

// With kTeste32 the right edge is 132+580=712, so the right-hand rows start at x 728, 16 past it.
// On 1280 the width is 1280-728=552, and on 1366 it is 638. The 768-high screen raises y to 68 so
// that 68+700 ends at 768. In the left-hand row, 1200-16-1000 gives x 184. Below, y 546 is 48
// under the bottom at 498, and above, 900-16-700 gives 184. On 800x600 neither side has 500 free,
// nor is 480 free above or below, so the window falls back to 500 wide at 0,0 with its height
// clipped to 600.
INSTANTIATE_TEST_SUITE_P(Screens, Placement,
                         testing::Values(PlaceCase{"Wide1920x1080RightOfItWhole",
                                                   {0, 0, 1920, 1080},
                                                   kTeste32,
                                                   {728, 98, 1000, 700},
                                                   true},
                                         PlaceCase{"Square1280x1024RightOfItNarrowed",
                                                   {0, 0, 1280, 1024},
                                                   kTeste32,
                                                   {728, 98, 552, 700},
                                                   true},
                                         PlaceCase{"Laptop1366x768RightOfItNarrowedAndRaised",
                                                   {0, 0, 1366, 768},
                                                   kTeste32,
                                                   {728, 68, 638, 700},
                                                   true},
                                         // The second screen of two, right of the first.
                                         PlaceCase{"SecondScreen1366x768",
                                                   {1920, 0, 1366, 768},
                                                   {2052, 98, 580, 400},
                                                   {2648, 68, 638, 700},
                                                   true},
                                         PlaceCase{"OtherAtTheRightGoesLeft",
                                                   {0, 0, 1920, 1080},
                                                   {1200, 98, 580, 400},
                                                   {184, 98, 1000, 700},
                                                   true},
                                         // No room at either side: below it, clear of its frame.
                                         PlaceCase{"Portrait1024x1400Below",
                                                   {0, 0, 1024, 1400},
                                                   kTeste32,
                                                   {24, 546, 1000, 700},
                                                   true},
                                         PlaceCase{"OtherLowGoesAbove",
                                                   {0, 0, 1024, 1400},
                                                   {132, 900, 580, 400},
                                                   {24, 184, 1000, 700},
                                                   true},
                                         PlaceCase{"NoRoomAnywhereKeepsTheMinimumOnTheScreen",
                                                   {0, 0, 800, 600},
                                                   kTeste32,
                                                   {0, 0, 500, 600},
                                                   false}),
                         named_rows::ByName());

// parse_rect returns std::nullopt unless it gets exactly four comma-separated integers with a
// positive width and height.
TEST(Placement, TakesOnlyFourNumbersWithASize)
{
    EXPECT_EQ(parse_rect("132,98,580,400"), QRect(132, 98, 580, 400));
    // Spaces around the numbers and a negative x are accepted, since a position may lie left of
    // the first screen.
    EXPECT_EQ(parse_rect(" -5, 0, 10 ,20"), QRect(-5, 0, 10, 20));
    for (const char *bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1,2,0,4", "1,2,3,-4"})
        EXPECT_EQ(parse_rect(bad), std::nullopt) << bad;
}

} // namespace

namespace printer_window_test {

// The real window takes the place it is given on each screen: its minimum
// fits the room, so Qt does not widen it back over teste32.
TEST_F(PrinterWindowTest, TakesItsPlaceBesideTeste32OnEachScreen)
{
    window->show();
    for (const QRect screen :
         {QRect(0, 0, 1280, 1024), QRect(0, 0, 1366, 768), QRect(0, 0, 1920, 1080)}) {
        // The window's own minimumSizeHint is passed, so the placement never asks for less than Qt
        // will allow.
        const QRect placed = beside(screen, kTeste32, QSize(1000, 700), window->minimumSizeHint());
        window->setGeometry(placed);
        // Lets the geometry request be handled before geometry() is read back.
        QCoreApplication::processEvents();
        EXPECT_EQ(window->geometry(), placed) << screen.width() << "x" << screen.height();
        EXPECT_FALSE(window->geometry().intersects(kTeste32)) << screen.width();
        EXPECT_TRUE(screen.contains(window->geometry())) << screen.width();
        // The paper must keep some width even at the narrowest placement, here 552 on the 1280
        // screen.
        EXPECT_GT(window->paper()->width(), 0) << screen.width();
    }
}

} // namespace printer_window_test
