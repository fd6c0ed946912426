// Frames and geometry of windows: client sizes in every frame kind and with a menu bar, the
// work-area limits of creation and setPosition, the modified mark, and the saved placement.
#include "WindowFixture.h"

#include "qx/uia/Menu.h"
#include "qx/uia/detail/WindowImpl.h"

#include "win/Menus.h"
#include "win/Paint.h"
#include "win/WindowPosition.h"

#include <algorithm>

namespace
{
using namespace uiatest;
using QX::UIA::Point;
using QX::UIA::WindowBase;
using QX::UIA::DETAIL::WindowImpl;

// Adds nothing to the fixture; each test creates and destroys its own windows.
class WindowGeometryTest : public WindowFixture
{
};

struct tFrameCase
{
    const char* name;
    QX::GP::u32 style;
};

TEST_F(WindowGeometryTest, AClientSizeIsTheClientAreaInEveryFrameKindAndStaysWithAMenuBar)
{
    const tFrameCase cases[] = {
        {"overlapped", 0},
        {"fixed frame", WindowBase::STYLE_FIXED_FRAME},
        {"frameless", WindowBase::STYLE_FRAMELESS},
    };
    for (const tFrameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestStandaloneWindow window;
        // Both size flags together make 300 × 200 the client area rather than the outer window.
        tCreateParams params = sizedParams(
            tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 300, 200);
        params.style = c.style;
        ASSERT_TRUE(window.create(params));
        RECT client{};
        ASSERT_TRUE(GetClientRect(window.getHandle(), &client));
        EXPECT_EQ(client.right, 300);
        EXPECT_EQ(client.bottom, 200);
        EXPECT_EQ(window.getSize(true), Point(300, 200));
        RECT frame{};
        GetWindowRect(window.getHandle(), &frame);
        // Frameless must be all client, so the outer width is 300; the framed kinds must be taller
        // than the client because of the caption and borders.
        if (c.style == WindowBase::STYLE_FRAMELESS)
            EXPECT_EQ(frame.right - frame.left, 300) << "the frameless window is all client";
        else
            EXPECT_GT(frame.bottom - frame.top, 200);

        QX::UIA::HMenuBar bar;
        bar.create();
        bar.insertItem(-1, u"&File", 100, 0, 0);
        // Attaching a bar must leave the client at 300 × 200, the outer window growing to fit the
        // bar instead.
        window.getImpl()->setMenuBar(bar);
        EXPECT_EQ(GetMenu(window.getHandle()), bar.getHandle());
        EXPECT_EQ(window.getSize(true), Point(300, 200)) << "the bar grows the window instead";
        // Attaching the same bar again must not destroy it.
        window.getImpl()->setMenuBar(bar);
        EXPECT_TRUE(IsMenu(bar.getHandle()));
        EXPECT_EQ(window.getSize(true), Point(300, 200));
        // The window goes first and the bar is destroyed by hand afterwards, as the window does
        // not take the bar with it.
        window.destroyWindow();
        bar.destroy();
    }
}

TEST_F(WindowGeometryTest, APositionBeyondTheWorkAreaIsClampedAtCreationAndBySetPosition)
{
    TestStandaloneWindow window;
    // A left of 5000 lies far past the 1920-wide work area the assertions below assume for the
    // test display.
    ASSERT_TRUE(window.create(sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_POSITION,
                                          5000, 100, 5400, 400)));
    RECT frame{};
    GetWindowRect(window.getHandle(), &frame);
    EXPECT_EQ(frame.left, 1920) << "creation clamps into the work area";
    EXPECT_EQ(frame.top, 100);
    // Clamping moves the window but keeps its outer width of 400.
    EXPECT_EQ(frame.right - frame.left, 400);

    window.setPosition(Point(5000, 5000));
    EXPECT_EQ(window.getPosition(), Point(1916, 1036)) << "work area 1920 x 1040, minus 4";
    window.setPosition(Point(-300, -20));
    EXPECT_EQ(window.getPosition(), Point(-300, -20)) << "there is no lower bound";
}

TEST_F(WindowGeometryTest, TheModifiedMarkAppendsOneStarAndGoesAgain)
{
    TestStandaloneWindow window;
    tCreateParams params;
    params.setTitle(u"Settings");
    ASSERT_TRUE(window.create(params));
    auto title = [&]
    {
        char16_t text[64] = {};
        GetWindowTextW(window.getHandle(), text, 64);
        return std::u16string(text);
    };
    EXPECT_EQ(title(), u"Settings");
    // Set twice to check the mark adds one star, not one per call.
    window.setModified(true);
    window.setModified(true);
    EXPECT_EQ(title(), u"Settings*");
    // A new title keeps the mark, so the star is appended to the new text.
    window.setTitle(u"Other");
    EXPECT_EQ(title(), u"Other*");
    window.setModified(false);
    EXPECT_EQ(title(), u"Other");
}

TEST_F(WindowGeometryTest, APlacementReadBackIsTheOneSetAndSurvivesMaximising)
{
    TestStandaloneWindow window;
    ASSERT_TRUE(
        window.create(sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE |
                                      tCreateParams::FIELD_POSITION,
                                  100, 80, 420, 320)));
    // Width and height here are the client size, as getSize(true) shows right after; minX and minY
    // must read back unchanged.
    WindowImpl::tPlacement placement;
    // The test shows state 1 as normal, 3 as maximised and 0 as hidden.
    placement.state = 1;
    placement.x = 200;
    placement.y = 150;
    placement.width = 500;
    placement.height = 300;
    placement.minX = 10;
    placement.minY = 20;
    window.getImpl()->setPlacement(placement);
    EXPECT_EQ(window.getSize(true), Point(500, 300));

    WindowImpl::tPlacement read;
    window.getImpl()->getPlacement(read);
    EXPECT_EQ(read.state, 1u);
    EXPECT_EQ(read.x, 200);
    EXPECT_EQ(read.y, 150);
    EXPECT_EQ(read.width, 500);
    EXPECT_EQ(read.height, 300);
    EXPECT_EQ(read.minX, 10);
    EXPECT_EQ(read.minY, 20);
    // band is never set and reads back as 0.
    EXPECT_EQ(read.band, 0u);

    placement.state = 3;
    window.getImpl()->setPlacement(placement);
    EXPECT_TRUE(window.getImpl()->isMaximized());
    EXPECT_EQ(window.getPosition(), Point(0, 0)) << "the maximised position, raised to 0";
    WindowImpl::tPlacement maximized;
    window.getImpl()->getPlacement(maximized);
    EXPECT_EQ(maximized.state, 3u);
    EXPECT_EQ(maximized.x, 200);
    EXPECT_EQ(maximized.width, 500) << "the restored size is kept while maximised";

    // Moving a maximised window moves its restored rectangle.
    window.setPosition(Point(40, 60));
    window.getImpl()->restore();
    EXPECT_TRUE(window.getImpl()->isNormal());
    EXPECT_EQ(window.getPosition(), Point(40, 60));
    EXPECT_EQ(window.getSize(true), Point(500, 300));

    placement.state = 0;
    // -10000 counts as no position, so the read-back x stays the last one, 40.
    placement.x = placement.y = -10000;
    window.getImpl()->setPlacement(placement);
    EXPECT_FALSE(window.isVisible());
    window.getImpl()->getPlacement(read);
    EXPECT_EQ(read.state, 0u);
    EXPECT_EQ(read.x, 40) << "coordinates at -10000 are not given";
}

// A window that sizes itself to its content answers every resize with setSize. Maximised or
// minimised, that answer changes only the restored rectangle: the report of that change comes
// once, and the same answer again is no change and brings no report (it used to, for ever, until
// the stack ran out).
TEST_F(WindowGeometryTest, AWindowSizingItselfOnEveryResizeIsMaximisedAndMinimisedInOneRound)
{
    // A state to enter and the check of being in it, one pair for maximised and one for minimised.
    struct tStateCase
    {
        const char* name;
        void (*enter)(WindowImpl&);
        bool (*isIn)(WindowImpl&);
    };
    const tStateCase cases[] = {
        {"maximised", [](WindowImpl& w) { w.maximize(); },
         [](WindowImpl& w) { return w.isMaximized(); }},
        {"minimised", [](WindowImpl& w) { w.minimize(); },
         [](WindowImpl& w) { return w.isMinimized(); }},
    };
    for (const tStateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestStandaloneWindow window;
        ASSERT_TRUE(
            window.create(sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE |
                                          tCreateParams::FIELD_POSITION,
                                      100, 80, 420, 320)));
        window.show(true);
        const Point content(360, 250);
        // Nested reports, as deep as they went; a runaway is cut off well before the stack ends.
        constexpr int kCutOff = 32;
        int depth = 0, deepest = 0;
        // Each resize report answers with setSize to content; depth counts how deeply reports nest
        // inside each other, and kCutOff stops the recursion so a failure shows as a wrong deepest
        // rather than a stack overflow.
        window.handlers[QX::UIA::EVENT_RESIZED] = [&](void*)
        {
            ++depth;
            deepest = std::max(deepest, depth);
            if (depth < kCutOff)
                window.setSize(content, true);
            --depth;
            return true;
        };
        // Entering the state reports one resize (depth 1), whose setSize changes the restored
        // rectangle and reports once more (depth 2); the repeated setSize there is no change, so
        // nothing deeper comes and deepest is 2.
        c.enter(*window.getImpl());
        EXPECT_TRUE(c.isIn(*window.getImpl()));
        // The resize of the state change, and the one of the restored rectangle taking the
        // content's size; no more.
        EXPECT_EQ(deepest, 2);
        window.getImpl()->restore();
        EXPECT_TRUE(window.getImpl()->isNormal());
        // Restoring shows the rectangle the handler sized, so the client is the content's 360 ×
        // 250.
        EXPECT_EQ(window.getSize(true), content);
        // Cleared before the window is destroyed at the end of the iteration, so no resize during
        // destruction runs the handler.
        window.handlers.clear();
    }
}

TEST_F(WindowGeometryTest, AChildWindowFillsItsParentsClientArea)
{
    TestStandaloneWindow parent;
    ASSERT_TRUE(parent.create(
        sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 320, 240)));
    TestChildWindow child;
    tCreateParams params;
    // Without FIELD_PARENT creation fails; this is checked before the parent is filled in.
    EXPECT_FALSE(child.create(params)) << "a parent is required";
    params.fields = tCreateParams::FIELD_PARENT;
    params.parent = &parent;
    ASSERT_TRUE(child.create(params));
    // The child takes the whole 320 × 240 client area of its parent.
    EXPECT_EQ(child.getSize(true), Point(320, 240));
    EXPECT_EQ(GetParent(child.getHandle()), parent.getHandle());
    EXPECT_EQ(child.getParent(), &parent);
    parent.destroyWindow();
    EXPECT_EQ(child.getHandle(), nullptr) << "the child goes with its parent";
}
} // namespace
