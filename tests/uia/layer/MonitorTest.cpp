// The monitor list: ordered along the arrangement, containment (left and top included, right and
// bottom not), the nearest monitor for points outside every monitor, and the one record made when
// the display lists no monitor.
#include "qx/uia/AppModule.h"
#include "qx/uia/Monitors.h"

#include "ui/HeadlessBackend.h"

#include "win/Paint.h"
#include "win/Window.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::UIA;
using QX::GP::Rect;

class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override { qxui::headless().reset(); }
    void TearDown() override
    {
        // An empty list that is not built, as the layer starts.
        buildMonitorList();
        clearMonitorList();
        qxui::headless().reset();
    }
    // Each monitor is given as {monitor rectangle, work area}. The list is cleared and rebuilt
    // from the backend, so it reflects these monitors.
    static void use(std::vector<qxui::tMonitor> monitors)
    {
        qxui::headless().setMonitors(std::move(monitors));
        clearMonitorList();
        buildMonitorList();
    }
};

TEST_F(MonitorTest, SideBySideMonitorsAreOrderedLeftToRight)
{
    // The right one is enumerated first.
    use({{{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    ASSERT_EQ(getMonitorList().size(), 2u);
    EXPECT_FALSE(areMonitorsStackedVertically());
    EXPECT_EQ(getMonitorList()[0].monitor, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(getMonitorList()[1].workArea, Rect(1920, 0, 3200, 984));
    EXPECT_EQ(getMonitorBoundingBox(), Rect(0, 0, 3200, 1080));
}

TEST_F(MonitorTest, AMonitorAboveAnotherMakesThemStacked)
{
    // The monitor at top -1080 sits above the other, so the list is ordered by top.
    use({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{0, -1080, 1920, 0}, {0, -1080, 1920, 0}}});
    EXPECT_TRUE(areMonitorsStackedVertically());
    EXPECT_EQ(getMonitorList()[0].monitor.top, -1080);
    EXPECT_EQ(getMonitorList()[1].monitor.top, 0);
}

TEST_F(MonitorTest, APointInTheGapBelowTheShorterMonitorGoesToTheFirst)
{
    use({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 720}, {1920, 0, 3200, 700}}});
    // (2500, 900) lies below the second monitor, whose bottom is 720, so no monitor contains it.
    // findNearestMonitor still picks the monitor whose horizontal span holds x = 2500.
    const Point gap(2500, 900);
    EXPECT_FALSE(findMonitorAt(gap).valid);
    // Inside the second monitor's span: that one.
    EXPECT_EQ(findNearestMonitor(gap).monitor.left, 1920);
    // Above everything and left of the first: the first.
    EXPECT_EQ(findNearestMonitor(Point(-50, -50)).monitor.left, 0);
    // Beyond the last monitor's work area: the last.
    EXPECT_EQ(findNearestMonitor(Point(3300, 100)).monitor.left, 1920);
}

TEST_F(MonitorTest, TheRightEdgeIsOutsideForContainmentAndInsideTheSpan)
{
    use({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
         {{1920, 100, 3200, 1124}, {1920, 100, 3200, 1084}}});
    // x = 1920 is outside the first monitor because the right edge is exclusive, and y = 50 is
    // above the second monitor's top of 100. The first monitor's span still includes 1920 and
    // wins. Row 1080 is outside too, and a miss returns valid false with an empty rectangle.
    const Point edge(1920, 50);
    EXPECT_FALSE(findMonitorAt(edge).valid);
    EXPECT_EQ(findNearestMonitor(edge).monitor.left, 0) << "the first span that holds x";
    EXPECT_TRUE(findMonitorAt(Point(0, 0)).valid);
    EXPECT_FALSE(findMonitorAt(Point(0, 1080)).valid);
    const tMonitorInfo none = findMonitorAt(Point(-1, 0));
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.monitor, Rect());
}

TEST_F(MonitorTest, FindMonitorAtFillsAnEmptyListWithoutMarkingItBuilt)
{
    // On an empty list, findMonitorAt adds one record without marking the list built.
    // buildMonitorList afterwards returns true and sets the flag.
    clearMonitorList();
    EXPECT_TRUE(findMonitorAt(Point(10, 10)).valid);
    EXPECT_FALSE(isMonitorListBuilt());
    EXPECT_EQ(getMonitorList().size(), 1u);
    EXPECT_TRUE(buildMonitorList());
    EXPECT_TRUE(isMonitorListBuilt());
}

struct tFallbackCase
{
    const char* name;
    std::optional<qxui::tRect> taskbar;
    std::optional<qxui::tRect> workArea;
    Rect expected;
};

TEST_F(MonitorTest, WithoutMonitorsOneRecordStandsForTheScreen)
{
    // The screen is 1280 x 800. The taskbar cuts the side it touches: a bottom taskbar at y 760
    // leaves (0, 0, 1280, 760), and a left taskbar ending at x 60 leaves (60, 0, 1280, 800). With
    // no taskbar, the backend's work area is used as given.
    const tFallbackCase table[] = {
        {"taskbar at the bottom", qxui::tRect{0, 760, 1280, 800}, std::nullopt,
         Rect(0, 0, 1280, 760)},
        {"taskbar at the left", qxui::tRect{0, 0, 60, 800}, std::nullopt, Rect(60, 0, 1280, 800)},
        {"no taskbar, a work area", std::nullopt, qxui::tRect{0, 0, 1200, 780},
         Rect(0, 0, 1200, 780)},
        {"nothing at all", std::nullopt, std::nullopt, Rect(0, 0, 1292, 792)},
    };
    for (const tFallbackCase& row : table)
    {
        qxui::tDesktop desktop;
        desktop.screenWidth = 1280;
        desktop.screenHeight = 800;
        desktop.maximizedWidth = 1300;
        desktop.maximizedHeight = 800;
        desktop.taskbar = row.taskbar;
        desktop.workArea = row.workArea;
        qxui::headless().setDesktop(desktop);
        use({});
        ASSERT_EQ(getMonitorList().size(), 1u) << row.name;
        const tMonitorInfo& only = getMonitorList()[0];
        EXPECT_TRUE(only.valid) << row.name;
        EXPECT_EQ(only.monitor, Rect(0, 0, 1280, 800)) << row.name;
        EXPECT_EQ(only.workArea, row.expected) << row.name;
        EXPECT_EQ(getMonitorBoundingBox(), Rect(0, 0, 1280, 800)) << row.name;
    }
}

// Gives the Shell_TrayWnd class a procedure that does only default handling.
LRESULT trayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(MonitorTest, ATaskbarWindowTallerThanTheDesktopCutsItsSide)
{
    qxui::tDesktop desktop;
    desktop.screenWidth = 1280;
    desktop.screenHeight = 800;
    qxui::headless().setDesktop(desktop);
    WNDCLASSW cls{};
    cls.lpfnWndProc = &trayProcedure;
    cls.lpszClassName = u"Shell_TrayWnd";
    RegisterClassW(&cls);
    // The tray spans x 1200 to 1282 and y -2 to 802, which is taller than the 800-pixel screen.
    // The work area is cut at its left edge, x 1200.
    HWND tray = CreateWindowExW(0, u"Shell_TrayWnd", u"", 0, 1200, -2, 82, 804, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(tray, nullptr);
    use({});
    EXPECT_EQ(getMonitorList()[0].workArea, Rect(0, 0, 1200, 800));
    DestroyWindow(tray);
    UnregisterClassW(u"Shell_TrayWnd", nullptr);
}

class ScratchModule final : public AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

TEST(AppModuleLifetimeTest, ADestroyedSingletonIsNoLongerTheInstance)
{
    // Constructing the module makes it the instance, and deleting it leaves no instance, which
    // this test requires before it starts.
    ASSERT_EQ(AppModule::getInstance(), nullptr);
    auto* module = new ScratchModule;
    EXPECT_EQ(AppModule::getInstance(), module);
    delete module;
    EXPECT_EQ(AppModule::getInstance(), nullptr);
}
} // namespace
