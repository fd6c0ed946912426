// Where the display opens a popup: below what opened it, above it when there is no room below,
// inside the monitor of its opening point, and never over what opened it.
#include "ui/PopupPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qxui
{
// Declared in qxui so that googletest finds it by argument-dependent lookup and prints a failed
// EXPECT_EQ of two tRect values as {left, top, right, bottom} instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const tRect& r)
{
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
} // namespace qxui

namespace
{
using qxui::ePopupSide;
using qxui::tMonitor;
using qxui::tRect;

// Each tMonitor holds two rectangles; kLaptop's two differ only at the bottom (800 against 760).
const tMonitor kLaptop{{0, 0, 1280, 800}, {0, 0, 1280, 760}};
// A taller monitor to the right of the laptop, and one to its left at negative coordinates.
const tMonitor kRight{{1280, 0, 2560, 1024}, {1280, 0, 2560, 1024}};
// kLeft spans x from -1920 to 0, so placement arithmetic is checked where every left and right is
// negative.
const tMonitor kLeft{{-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}};

// One row of the table; what is streamed after each failed expectation to name the row that
// failed.
struct tCase
{
    const char* what;
    std::vector<tMonitor> monitors;
    tRect opener;
    ePopupSide side;
    int width;
    int height;
    tRect expected;
};

// Strict comparisons, so rectangles that only share an edge do not overlap: a popup {10, 120, 110,
// 320} under an opener whose bottom is 120 touches it and passes.
bool overlaps(const tRect& a, const tRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(PopupPlacementTest, PopupsOpenBesideTheirOpenerInsideItsMonitor)
{
    // Worked rows: at the right edge the opener's left 1250 plus width 100 is 1350, past 1280, so
    // the popup's right edge meets the opener's at 1270, left 1170. Off every monitor, the point
    // (2600, 1100) is nearest kRight at (2559, 1023), and the popup ends there. On the 800×600
    // monitor a 500-high popup has 280 below (320 to 600) and 300 above, so it goes above with top
    // 300 − 500 = −200.
    const tCase cases[] = {
        {"room below: under the bar item",
         {kLaptop},
         {10, 100, 50, 120},
         ePopupSide::below,
         100,
         200,
         {10, 120, 110, 320}},
        {"no room below: above the bar item",
         {kLaptop},
         {10, 700, 50, 720},
         ePopupSide::below,
         100,
         200,
         {10, 500, 110, 700}},
        {"the bar item at the monitor's very bottom",
         {kLaptop},
         {40, 780, 80, 800},
         ePopupSide::below,
         120,
         90,
         {40, 690, 160, 780}},
        {"right edge: right edges together",
         {kLaptop},
         {1250, 100, 1270, 120},
         ePopupSide::below,
         100,
         200,
         {1170, 120, 1270, 320}},
        {"a point near the right edge: left of it",
         {kLaptop},
         {1250, 300, 1250, 300},
         ePopupSide::below,
         100,
         200,
         {1150, 300, 1250, 500}},
        {"a point in the bottom right corner: above and left of it",
         {kLaptop},
         {1270, 790, 1270, 790},
         ePopupSide::below,
         100,
         200,
         {1170, 590, 1270, 790}},
        {"wider than the room either way: at the monitor's left edge",
         {kLaptop},
         {600, 100, 640, 120},
         ePopupSide::below,
         1400,
         100,
         {0, 120, 1400, 220}},
        {"two monitors: the laptop's item stays on the laptop",
         {kLaptop, kRight},
         {1240, 10, 1275, 30},
         ePopupSide::below,
         150,
         100,
         {1125, 30, 1275, 130}},
        {"two monitors: the taller one has room below where the laptop has none",
         {kLaptop, kRight},
         {1300, 760, 1340, 780},
         ePopupSide::below,
         100,
         200,
         {1300, 780, 1400, 980}},
        {"a monitor at negative coordinates",
         {kLaptop, kLeft},
         {-100, 1050, -60, 1070},
         ePopupSide::below,
         200,
         300,
         {-260, 750, -60, 1050}},
        {"a point off every monitor: from the nearest point of the nearest one",
         {kLaptop, kRight},
         {2600, 1100, 2600, 1100},
         ePopupSide::below,
         100,
         100,
         {2459, 923, 2559, 1023}},
        {"fits neither way: the side with more room",
         {{{0, 0, 800, 600}, {0, 0, 800, 600}}},
         {10, 300, 50, 320},
         ePopupSide::below,
         100,
         500,
         {10, -200, 110, 300}},
        {"a sub-menu: right of its item",
         {kLaptop},
         {100, 100, 300, 120},
         ePopupSide::beside,
         150,
         100,
         {300, 100, 450, 200}},
        {"a sub-menu near the right edge: left of its item",
         {kLaptop},
         {1000, 100, 1200, 120},
         ePopupSide::beside,
         150,
         100,
         {850, 100, 1000, 200}},
        {"a sub-menu near the bottom: bottom edges together",
         {kLaptop},
         {100, 760, 300, 780},
         ePopupSide::beside,
         150,
         200,
         {300, 580, 450, 780}},
        {"no monitors: below the opener",
         {},
         {10, 100, 50, 120},
         ePopupSide::below,
         100,
         200,
         {10, 120, 110, 320}},
    };
    // Every row is checked four ways: the exact rectangle, width and height kept unshrunk, and no
    // overlap with the opener.
    for (const tCase& c : cases)
    {
        const tRect placed = qxui::placePopup(c.opener, c.side, c.width, c.height, c.monitors);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_EQ(placed.width(), c.width) << c.what;
        EXPECT_EQ(placed.height(), c.height) << c.what;
        // Checked apart from the expected rectangle, so an edited expectation that overlaps its
        // opener still fails.
        EXPECT_FALSE(overlaps(placed, c.opener)) << c.what;
    }
}
} // namespace
