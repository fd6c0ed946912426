// Widgets: the edge cases of the tree, flags, geometry and passes, each on its own, then style
// reading, child arrangement, the dirty-region results and marks from other threads.
#include "WidgetFixture.h"

#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/TextPanel.h"

#include <thread>

namespace
{
using namespace qwltest;
using QX::GP::Region;

class WidgetTest : public WidgetFixture
{
};

// Records which widgets drew, in order.
void logDraws(const std::shared_ptr<TestWidget>& w, std::vector<std::string>& log, std::string name)
{
    // Panel drawing is turned off so only the log entry happens. log is captured by reference and
    // must outlive the widget's draws.
    w->drawPanel = false;
    w->onDraw = [&log, name](QX::QWL::PaintContext&) { log.push_back(name); };
}

class TextLabel : public QX::QWL::TextPanel<TestWidget>
{
};

// A widget whose dirty handling is chosen by the test.
class DirtyWidget : public TestWidget
{
public:
    int getDirtyRegion(Region& region, u32 bits) override
    {
        // Every call records the bits asked about. Answer 2 also sets a rectangle in the widget's
        // own coordinates, which the pane offsets by the widget's position: at (10, 10) it
        // repaints (11, 11, 13, 13).
        asked.push_back(bits);
        if (answer == 2)
            region.setRect(Rect(1, 1, 3, 3));
        return answer;
    }
    int answer = 0;
    std::vector<u32> asked;
};

// Equal z-indices paint in insertion order, -1 below, raiseToTop on top.
TEST_F(WidgetTest, EqualZIndicesPaintInInsertionOrderMinusOneBelowRaiseToTopOnTop)
{
    auto root = makePane(60, 20);
    std::vector<std::string> log;
    auto a = addChild(root, 0, 0, 10, 10);
    auto b = addChild(root, 10, 0, 10, 10);
    auto c = addChild(root, 20, 0, 10, 10);
    logDraws(a, log, "a");
    logDraws(b, log, "b");
    logDraws(c, log, "c");
    // c is given -1 and paints first; a and b share 0 and paint in the order they were added.
    c->setZIndex(-1);
    tick();
    log.clear();
    // The first tick paints everything. The log is then cleared, and invalidate(0) on root marks
    // the whole root, so the next tick repaints every child.
    root->invalidate(0);
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a", "b"}));
    // raiseToTop gives a 1 here, above b's 0, so a paints last.
    a->raiseToTop();
    EXPECT_EQ(a->getZIndex(), 1);
    log.clear();
    root->invalidate(0);
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

// setEnabled(false) under a disabled parent changes nothing.
TEST_F(WidgetTest, DisablingAChildUnderADisabledParentChangesNothing)
{
    auto root = makePane(40, 40);
    auto parent = addChild(root, 0, 0, 30, 30);
    auto child = addChild(parent, 0, 0, 10, 10);
    // The parent's disable is applied by the tick.
    parent->setEnabled(false);
    tick();
    EXPECT_FALSE(child->isEnabled());
    // The child's own enabled bit stays set, so enabling the parent again makes the child enabled
    // after the tick.
    child->setEnabled(false);
    EXPECT_TRUE(child->getFlags() & Widget::eFlag_Enabled) << "own bit kept";
    parent->setEnabled(true);
    tick();
    EXPECT_TRUE(child->isEnabled());
}

// setSize below the minimum gives the minimum; a maximum of 0 does not limit.
TEST_F(WidgetTest, SetSizeBelowTheMinimumGivesTheMinimumAndAMaximumOfNoughtDoesNotLimit)
{
    auto w = TestWidget::make();
    w->setMinSize(Point(20, 10));
    // 5 x 5 is raised to the minimum 20 x 10. With no maximum set, 5000 x 7000 is kept.
    w->setSize(Point(5, 5));
    EXPECT_EQ(w->getSize(), Point(20, 10));
    w->setSize(Point(5000, 7000));
    EXPECT_EQ(w->getSize(), Point(5000, 7000));
    // A maximum height of 0 leaves the height unbounded while the width is cut to 100.
    w->setMaxSize(Point(100, 0));
    EXPECT_EQ(w->getSize(), Point(100, 7000));
    w->setMinSize(Point(-50, -50));
    // A negative minimum and a negative size come out as 0 x 0.
    w->setSize(Point(-10, -20));
    EXPECT_EQ(w->getSize(), Point(0, 0)) << "never a negative size";
}

// setStyle makes a widget 18 x 18.
TEST_F(WidgetTest, SetStyleMakesAWidgetEighteenByEighteen)
{
    auto w = TestWidget::make();
    w->setSize(Point(40, 40));
    // The style name is stored and the style marked dirty; its rules are read on a later update
    // pass, as the stylesheet test shows.
    w->setStyle("Big");
    EXPECT_EQ(w->getSize(), Point(18, 18));
    EXPECT_EQ(w->getMinSize(), Point(18, 18));
    EXPECT_EQ(std::string(w->getStyle().get()), "Big");
    EXPECT_TRUE(w->getFlags() & Widget::eFlag_StyleDirty);
}

// A click on a disabled child is answered by its parent or its hit-test function.
TEST_F(WidgetTest, AClickOnADisabledChildIsAnsweredByItsParentOrItsHitTestFunction)
{
    auto root = makePane(40, 40);
    auto parent = addChild(root, 0, 0, 30, 30);
    auto child = addChild(parent, 5, 5, 10, 10);
    tick();
    // child spans pane points 5 to 14, so (7, 7) hits it while it is enabled.
    EXPECT_EQ(pane->widgetAt(Point(7, 7)).get(), child.get());
    child->setEnabled(false);
    tick();
    EXPECT_EQ(pane->widgetAt(Point(7, 7)).get(), parent.get());
    // With the function answering true only for x of 20 and more, (7, 7) misses parent and falls
    // to root, while (25, 7) still hits parent.
    parent->setHitTestFunction([](const Point& p) { return p.x >= 20; });
    EXPECT_EQ(pane->widgetAt(Point(7, 7)).get(), root.get());
    EXPECT_EQ(pane->widgetAt(Point(25, 7)).get(), parent.get());
}

// invalidate(0) adds the whole widget and clears the children without asking them.
TEST_F(WidgetTest, InvalidatingWithNoBitsAddsTheWholeWidgetAndClearsTheChildrenWithoutAskingThem)
{
    auto root = makePane(40, 40);
    auto parent = addChild(root, 10, 10, 20, 20);
    auto child = std::make_shared<DirtyWidget>();
    parent->addChild(child, u"dirty");
    child->setExplicitPosition(true);
    child->setSize(Point(5, 5));
    tick();
    child->asked.clear();
    // invalidate(0) sets all 32 dirty bits of parent.
    parent->invalidate(0);
    EXPECT_EQ(parent->peekDirtyBits(), 0xFFFFFFFFu);
    // In the same pass the child's bit 4 is cleared without its getDirtyRegion being called, and
    // the region is parent's whole rectangle (10, 10, 30, 30).
    child->invalidate(4);
    const Region dirty = tick();
    EXPECT_EQ(dirty.getBounds(), Rect(10, 10, 30, 30));
    EXPECT_TRUE(child->asked.empty());
    EXPECT_EQ(child->peekDirtyBits(), 0u);
}

// A widget hidden while it holds the focus gives it up before it stops showing.
TEST_F(WidgetTest, AWidgetHiddenWhileItHoldsTheFocusGivesItUpBeforeItStopsShowing)
{
    auto root = makePane(40, 40);
    auto w = addChild(root, 0, 0, 10, 10);
    w->setFocusable(true);
    tick();
    w->focus();
    ASSERT_TRUE(w->hasFocus());
    std::vector<bool> focusWhenHidden;
    // Records, at the moment the widget stops showing, whether it still has the focus.
    w->onShowing = [&](bool showing)
    {
        if (!showing)
            focusWhenHidden.push_back(w->hasFocus());
    };
    // setVisible alone does not hide the widget. The tick's update pass does, after the focus has
    // been taken away.
    w->setVisible(false);
    // The next update pass hides it.
    tick();
    EXPECT_EQ(focusWhenHidden, std::vector<bool>{false});
    w->onShowing = nullptr;
    EXPECT_FALSE(w->isShowing());
    EXPECT_EQ(pane->getFocusWidget(), nullptr);
}

// A popup child is neither clipped nor painted by its parent.
TEST_F(WidgetTest, APopupChildIsNeitherClippedNorPaintedByItsParent)
{
    auto root = makePane(60, 60);
    auto parent = addChild(root, 0, 0, 20, 20);
    auto popup = addChild(parent, 10, 10, 30, 30);
    popup->setPopup(true);
    std::vector<std::string> log;
    logDraws(parent, log, "parent");
    logDraws(popup, log, "popup");
    tick();
    // The clip rectangle is the popup's own (10, 10, 40, 40), although its parent ends at 20 x 20.
    EXPECT_EQ(popup->getClipRect(), Rect(10, 10, 40, 40));
    EXPECT_EQ(pane->getPopups().size(), 1u);
    log.clear();
    QX::GP::Region all;
    all.setRect(Rect(0, 0, 60, 60));
    // Painting the parent's subtree directly skips the popup; the pane's full paint draws the
    // popup after the parent.
    parent->paint(canvas, all);
    EXPECT_EQ(log, (std::vector<std::string>{"parent"}));
    log.clear();
    pane->paint(canvas, all, QX::QWL::Pane::ePaint_All);
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "popup"}));
}

// A horizontal text with one line feed is two lines high plus the margins.
TEST_F(WidgetTest, AHorizontalTextWithOneLineFeedIsTwoLinesHighPlusTheMargins)
{
    auto root = makePane(100, 100);
    auto label = std::make_shared<TextLabel>();
    root->addChild(label, u"label");
    // Margins are given as left, top, right, bottom. The height adds top 2 and bottom 4, for 6;
    // the other direction adds left 1 and right 3, for 4.
    label->setMargin(Rect(1, 2, 3, 4));
    const QX::QWL::FontRef font = label->getFont();
    ASSERT_TRUE(font);
    EXPECT_EQ(label->getTextHeight(u"a\nb"), 2 * font->getLineHeight() + 6);
    // Direction 1 lays the lines side by side, so the width is two line heights plus 4.
    label->setTextDirection(1);
    EXPECT_EQ(label->getTextWidth(u"a\nb"), 2 * font->getLineHeight() + 4);
}

TEST_F(WidgetTest, ApplyStyleReadsMarginsLimitsPhaseAndPosition)
{
    QX::QWL::StyleSheet sheet(nullptr);
    // margin: 3 sets all four sides, then margin-left: 7 overrides the left, giving (7, 3, 3, 3).
    // width: 40 fixes both the minimum and the maximum width, the height limits give 12 and 30,
    // and the size comes out as the minimum, 40 x 12. x: 5 sets the left position and marks it
    // explicit.
    sheet.loadFromString("Panel { margin: 3; margin-left: 7; outer-margin-top: 2; width: 40; "
                         "min-height: 12; max-height: 30; draw_foreground: true; x: 5; "
                         "z-index: 4 }");
    auto root = makePane(100, 100);
    pane->setOwnStyleSheet(&sheet);
    auto w = TestWidget::make();
    root->addChild(w, u"w");
    tick();
    EXPECT_EQ(w->getMargin(), Rect(7, 3, 3, 3));
    EXPECT_EQ(w->getOuterMargin(), Rect(0, 2, 0, 0));
    EXPECT_EQ(w->getMinSize(), Point(40, 12));
    EXPECT_EQ(w->getMaxSize(), Point(40, 30));
    EXPECT_EQ(w->getSize(), Point(40, 12));
    EXPECT_TRUE(w->getFlags() & Widget::eFlag_DrawForeground);
    EXPECT_FALSE(w->getFlags() & Widget::eFlag_DrawBackground);
    EXPECT_EQ(w->getPosition(), Point(5, 0));
    EXPECT_TRUE(w->getFlags() & Widget::eFlag_ExplicitPosition);
    EXPECT_EQ(w->getZIndex(), 4);
    EXPECT_FALSE(w->getFlags() & Widget::eFlag_StyleDirty);
    // sheet is a local, so the pane is detached from it before the test ends.
    pane->setOwnStyleSheet(nullptr);
}

TEST_F(WidgetTest, ArrangeChildrenPlacesRowsAndColumnsFromEitherEnd)
{
    struct tCase
    {
        int direction;
        Point first;
        Point second;
        Point secondSize;
    };
    // Content 100 x 50 inside margins (2, 3, 4, 5); children 10 x 10 and 20 x 10 with outer
    // margins (1, 1, 1, 1); spacing 3.
    const tCase cases[] = {
        {Widget::eDirection_LeftToRight, {1, 1}, {16, 1}, {20, 48}},
        {Widget::eDirection_RightToLeft, {89, 1}, {64, 1}, {20, 48}},
        {Widget::eDirection_TopToBottom, {1, 1}, {1, 16}, {98, 10}},
        {Widget::eDirection_BottomToTop, {1, 39}, {1, 24}, {98, 10}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.direction);
        auto root = makePane(200, 200);
        auto box = TestWidget::make();
        root->addChild(box, u"box");
        box->setExplicitPosition(true);
        box->setMargin(Rect(2, 3, 4, 5));
        box->setSize(Point(106, 58));
        box->arrange = c.direction;
        box->spacing = 3;
        auto a = TestWidget::make();
        auto b = TestWidget::make();
        auto hiddenOne = TestWidget::make();
        // hiddenOne is added between a and b and then hidden; b's expected positions show it takes
        // up no space and no spacing.
        for (auto& w : {a, hiddenOne, b})
        {
            box->addChild(w, u"w");
            w->setOuterMargin(Rect(1, 1, 1, 1));
        }
        a->setSize(Point(10, 10));
        b->setSize(Point(20, 10));
        hiddenOne->setVisible(false);
        tick();
        EXPECT_EQ(a->getPosition(), c.first);
        EXPECT_EQ(b->getPosition(), c.second);
        EXPECT_EQ(b->getSize(), c.secondSize);
        // The far end of a reversed row is the content's edge.
        if (c.direction == Widget::eDirection_RightToLeft)
        {
            // a's right edge plus its right outer margin of 1 meets the box's right side less its
            // right margin of 4.
            EXPECT_EQ(a->getWindowPosition().x + a->getWidth() + 1,
                      box->getWindowPosition().x + 106 - 4);
        }
        pane.reset();
    }
}

TEST_F(WidgetTest, TheDirtyRegionResultsChooseWhatIsRepainted)
{
    struct tCase
    {
        int answer;
        u32 bits;
        Rect bounds;
    };
    // w covers (10, 10, 20, 20). Answer 1 repaints the whole widget with no bits marked. Answer 2
    // repaints the widget's rectangle offset by its position. Answer 0 with bit 4 marked falls
    // back to the whole widget, and answer 0 with nothing marked repaints nothing.
    const tCase cases[] = {
        {1, 0, Rect(10, 10, 20, 20)},
        {2, 4, Rect(11, 11, 13, 13)},
        {0, 4, Rect(10, 10, 20, 20)},
        {0, 0, Rect()},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.answer);
        auto root = makePane(40, 40);
        auto w = std::make_shared<DirtyWidget>();
        root->addChild(w, u"w");
        w->setExplicitPosition(true);
        w->setPosition(Point(10, 10));
        w->setSize(Point(10, 10));
        tick();
        w->answer = c.answer;
        if (c.bits)
            w->invalidate(c.bits);
        pane->requestRepaint();
        const Region dirty = tick();
        EXPECT_EQ(dirty.getBounds(), c.bounds);
        pane.reset();
    }
}

TEST_F(WidgetTest, RequestLayoutWithoutLayoutEnabledPlacesAtOnceAndRepaintsBoth)
{
    auto root = makePane(60, 60);
    auto parent = addChild(root, 10, 10, 40, 40);
    auto child = addChild(parent, 5, 5, 10, 10);
    tick();
    child->setLayoutEnabled(false);
    // With layout disabled, setPosition places the child at once, at 10 + 20 = 30 in pane points.
    // parent is marked wholly dirty, and no update is requested.
    child->setPosition(Point(20, 20));
    EXPECT_EQ(child->getWindowPosition(), Point(30, 30)) << "placed at once";
    EXPECT_FALSE(child->isLayoutRequested());
    EXPECT_EQ(parent->peekDirtyBits(), 0xFFFFFFFFu);
    EXPECT_EQ(pane->peekRequests() & QX::QWL::Pane::eRequest_Update, 0u);
    child->setLayoutEnabled(true);
    // Once layout is enabled again, setPosition only requests layout and leaves placement to the
    // update pass.
    child->setPosition(Point(0, 0));
    EXPECT_TRUE(child->isLayoutRequested());
    EXPECT_EQ(pane->peekRequests(), 3u);
}

TEST_F(WidgetTest, MarksFromAnotherThreadAreSeenByTheNextTick)
{
    auto root = makePane(40, 40);
    auto w = addChild(root, 0, 0, 10, 10);
    tick();
    // The other thread's 1000 marks cycle through all 32 dirty bits while the main thread ticks 20
    // times. After the join, one more tick must leave no bit set and no layout requested.
    std::thread other(
        [&]
        {
            for (int i = 0; i < 1000; ++i)
            {
                w->invalidate(1u << (i % 32));
                w->requestLayout();
            }
        });
    for (int i = 0; i < 20; ++i)
        tick();
    other.join();
    tick();
    EXPECT_EQ(w->peekDirtyBits(), 0u);
    EXPECT_FALSE(w->isLayoutRequested());
}

TEST_F(WidgetTest, RemovingAChildDetachesItsSubtreeFromThePane)
{
    auto root = makePane(40, 40);
    auto parent = addChild(root, 0, 0, 30, 30);
    auto child = addChild(parent, 0, 0, 10, 10);
    tick();
    EXPECT_EQ(child->getPane(), pane.get());
    EXPECT_TRUE(child->isShowing());
    // removeChild answers true the first time and false once parent is no longer a child.
    EXPECT_TRUE(root->removeChild(parent));
    EXPECT_FALSE(root->removeChild(parent));
    EXPECT_EQ(parent->getPane(), nullptr);
    EXPECT_EQ(child->getPane(), nullptr);
    EXPECT_EQ(parent->getParent(), nullptr);
    // The subtree stays whole: child keeps parent as its parent, but both lose the pane and child
    // stops showing.
    EXPECT_EQ(child->getParent().get(), parent.get());
    EXPECT_FALSE(child->isShowing());
}
} // namespace
