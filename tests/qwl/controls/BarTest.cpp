// The bar: the flexible child's length, placing along either axis from either end, the content
// length, the two auto-size modes and the contradictions a style sheet can make with them.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Messages.h"
#include "qx/qwl/StyleSheet.h"

namespace
{
using namespace qwltest;
using QX::QWL::Bar;

// Each helper builds on the pane that makePane leaves in the fixture. The table-driven tests call
// pane.reset() at the end of each case, so the next makeBar starts from a new tree.
class BarTest : public WidgetFixture
{
public:
    // A vertical bar of 50 x 100 at (0, 0) in a 400 x 300 pane.
    std::shared_ptr<Bar> makeBar(u32 orientation = Bar::eOrientation_TopToBottom)
    {
        auto root = makePane(400, 300);
        auto bar = std::make_shared<Bar>();
        bar->setOrientation(orientation, "");
        // A zero minimum keeps the sizes the tests set from being raised. LengthToContent sets a
        // minimum of its own to show that it bounds the computed length.
        bar->setMinSize(Point(0, 0));
        root->addChild(bar, u"bar");
        // The bar is placed by hand, like the free child in BreadthStretchAndFitting, so it keeps
        // the size given next.
        bar->setExplicitPosition(true);
        bar->setSize(Point(50, 100));
        return bar;
    }
    std::shared_ptr<TestWidget> addSized(Bar& bar, s32 length)
    {
        auto child = TestWidget::make();
        bar.addChild(child, u"item");
        // The length goes on the bar's axis and 10 goes across it. The 10 is only a start, since
        // the bar stretches children across its breadth, as the width check in
        // FlexibleChildTakesTheLengthLeftOver shows.
        child->setSize(bar.isHorizontal() ? Point(length, 10) : Point(10, length));
        return child;
    }
};

TEST_F(BarTest, FlexibleChildTakesTheLengthLeftOver)
{
    // expectedFlexible is the flexible child's height and expectedFlexibleY its top in the bar's
    // content coordinates, where a's top stays 0 even with a top margin of 5.
    struct tCase
    {
        const char* name;
        s32 flexibleIndex;
        Rect innerMargin;
        Rect flexibleOuter;
        // 0 none, 1 hidden extra child, 2 undrawn extra child of 50
        int extra;
        s32 expectedFlexible;
        s32 expectedFlexibleY;
    };
    // Plain: 100 less 20 + 4 + 30 + 4 = 58 leaves 42, placed at 58. Margins: 100 - 5 - 5 = 90,
    // less 58, leaves 32; less the flexible child's outer 2 + 2 that gives 28, placed at 58 + 2 =
    // 60. With index -1 or 3 none of the three children is flexible, so the last keeps its own 7.
    const tCase cases[] = {
        {"plain", 2, Rect(), Rect(), 0, 42, 58},
        {"margins", 2, Rect(0, 5, 0, 5), Rect(0, 2, 0, 2), 0, 28, 60},
        {"no flexible", -1, Rect(), Rect(), 0, 7, 58},
        {"index beyond the last", 3, Rect(), Rect(), 0, 7, 58},
        {"hidden child takes nothing", 2, Rect(), Rect(), 1, 42, 58},
        {"undrawn child takes its length", 2, Rect(), Rect(), 2, 0, 58},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bar = makeBar();
        bar->setSpacing(4);
        bar->setMargin(c.innerMargin);
        auto a = addSized(*bar, 20);
        auto b = addSized(*bar, 30);
        auto flexible = addSized(*bar, 7);
        flexible->setOuterMargin(c.flexibleOuter);
        // The undrawn child's 50 is taken from the 42 left over, and the flexible height stops at
        // 0 rather than going below it. A hidden child leaves the 42 whole.
        if (c.extra)
        {
            auto extra = addSized(*bar, 50);
            if (c.extra == 1)
                extra->setVisible(false);
            else
                extra->setDrawn(false);
        }
        // Index 2 is the third child added, the one 7 long.
        bar->setFlexibleChild(c.flexibleIndex);
        tick();
        EXPECT_EQ(flexible->getHeight(), c.expectedFlexible);
        EXPECT_EQ(a->getPosition().y, 0);
        EXPECT_EQ(b->getPosition().y, 24);
        EXPECT_EQ(flexible->getPosition().y, c.expectedFlexibleY);
        // Stretched across the breadth less the inner margins.
        EXPECT_EQ(a->getWidth(), 50 - c.innerMargin.left - c.innerMargin.right);
        // The content length counts a, b and the flexible child (now 0) with a spacing after each
        // of the first two. It counts nothing for the undrawn child, although that child's 50
        // shaped the layout.
        if (c.extra == 2)
        {
            EXPECT_EQ(bar->getContentLength(false), 20 + 4 + 30 + 4 + 0);
        }
        pane.reset();
    }
}

TEST_F(BarTest, FlexibleChildByWidget)
{
    auto bar = makeBar();
    auto a = addSized(*bar, 20);
    // Setting by widget stores the child's index, 0 for the first child. A widget that is not a
    // child of the bar gives -1.
    bar->setFlexibleChild(std::static_pointer_cast<Widget>(a));
    EXPECT_EQ(bar->getFlexibleChild(), 0);
    bar->setFlexibleChild(std::static_pointer_cast<Widget>(TestWidget::make()));
    EXPECT_EQ(bar->getFlexibleChild(), -1);
}

TEST_F(BarTest, ContentLength)
{
    struct tCase
    {
        const char* name;
        std::vector<s32> children;
        bool withMargins;
        s32 expected;
    };
    // The content length is the children plus one spacing between each pair plus, when asked for,
    // the top and bottom margins: 20 + 4 + 30 = 54, and 54 + 5 + 5 = 64. With no child the spacing
    // still counts once against the margins: 10 - 4 = 6.
    const tCase cases[] = {
        {"two children with margins", {20, 30}, true, 64},
        {"two children without margins", {20, 30}, false, 54},
        {"no child: margins less the spacing", {}, true, 6},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bar = makeBar();
        bar->setSpacing(4);
        bar->setMargin(Rect(0, 5, 0, 5));
        for (s32 length : c.children)
            addSized(*bar, length);
        tick();
        EXPECT_EQ(bar->getContentLength(c.withMargins), c.expected);
        pane.reset();
    }
    // With orientation 3 the content length is 0, even with a child of 20.
    auto odd = makeBar(3);
    addSized(*odd, 20);
    EXPECT_EQ(odd->getContentLength(true), 0);
}

TEST_F(BarTest, LengthToContent)
{
    // No child: the length would be -4 and becomes the minimum size.
    auto bar = makeBar();
    bar->setSpacing(4);
    bar->setMinSize(Point(0, 3));
    bar->styleLengthToContent();
    tick();
    EXPECT_EQ(bar->getHeight(), 3);
    addSized(*bar, 20);
    addSized(*bar, 30);
    tick();
    // Two children with spacing 4 and no margins: 20 + 4 + 30 = 54.
    EXPECT_EQ(bar->getHeight(), 54);
    // While the length follows the content, an explicit height is overridden at once, without a
    // tick.
    bar->setHeight(200);
    EXPECT_EQ(bar->getHeight(), 54);
    pane.reset();

    auto row = makeBar(Bar::eOrientation_LeftToRight);
    row->styleLengthToContent();
    addSized(*row, 20);
    tick();
    EXPECT_EQ(row->getWidth(), 20);
    row->setWidth(90);
    EXPECT_EQ(row->getWidth(), 20);
    // For a row the length is the width. The height is its breadth and stays free to set.
    row->setHeight(33);
    EXPECT_EQ(row->getHeight(), 33);
}

TEST_F(BarTest, HorizontalPlacing)
{
    struct tCase
    {
        const char* name;
        u32 orientation;
        Rect margin;
        s32 firstLeft;
        s32 secondLeft;
    };
    // Left to right starts at the left margin: 10, then 10 + 20 + 4 = 34. Right to left starts at
    // the right edge of the 100-wide bar, whose right margin is 0: 100 - 20 = 80, then 80 - 4 - 30
    // = 46. The left margin of 10 plays no part there.
    const tCase cases[] = {
        {"left to right", Bar::eOrientation_LeftToRight, Rect(10, 0, 0, 0), 10, 34},
        {"right to left", Bar::eOrientation_RightToLeft, Rect(10, 0, 0, 0), 80, 46},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bar = makeBar(c.orientation);
        bar->setSize(Point(100, 40));
        bar->setMargin(c.margin);
        bar->setSpacing(4);
        auto a = addSized(*bar, 20);
        auto b = addSized(*bar, 30);
        tick();
        EXPECT_EQ(a->getWindowPosition().x, c.firstLeft);
        EXPECT_EQ(b->getWindowPosition().x, c.secondLeft);
        EXPECT_EQ(a->getWidth(), 20);
        EXPECT_EQ(b->getWidth(), 30);
        pane.reset();
    }
}

TEST_F(BarTest, BreadthStretchAndFitting)
{
    auto bar = makeBar(Bar::eOrientation_LeftToRight);
    bar->setSize(Point(100, 40));
    bar->setMargin(Rect(0, 3, 0, 3));
    auto a = addSized(*bar, 20);
    a->setOuterMargin(Rect(0, 2, 0, 2));
    tick();
    // The breadth is stretched to the bar's height less the inner and outer margins: 40 - 3 - 3 -
    // 2 - 2 = 30.
    EXPECT_EQ(a->getHeight(), 30);

    // Breadth to content: the tallest child plus its margins plus the inner margins; an
    // explicitly placed child counts too.
    auto free = TestWidget::make();
    bar->addChild(free, u"free");
    free->setExplicitPosition(true);
    free->setSize(Point(5, 50));
    bar->styleBreadthToContent();
    tick();
    // The free child's 50 plus the inner margins 3 + 3 gives 56. The width is the length and stays
    // 100.
    EXPECT_EQ(bar->getHeight(), 56);
    EXPECT_EQ(bar->getWidth(), 100);
}

TEST_F(BarTest, BreadthLimitsFromChildren)
{
    struct tCase
    {
        const char* name;
        Point aMin, aMax, bMin, bMax;
        Point expectedMin, expectedMax;
    };
    // The minimum is the largest child minimum plus the inner 3 + 3 (12 + 6 = 18), and the maximum
    // is the smallest child maximum plus 6 (30 + 6 = 36). When a cap (15) is below a need (20),
    // neither limit is set and both stay 0. A maximum of 0 counts as none, so then only the
    // minimum is set.
    const tCase cases[] = {
        {"need and cap", Point(0, 10), Point(0, 30), Point(0, 12), Point(0, 40), Point(0, 18),
         Point(0, 36)},
        {"cap below need changes nothing", Point(0, 20), Point(0, 30), Point(0, 12), Point(0, 15),
         Point(0, 0), Point(0, 0)},
        {"no maximum", Point(0, 10), Point(0, 0), Point(0, 12), Point(0, 0), Point(0, 18),
         Point(0, 0)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bar = makeBar(Bar::eOrientation_LeftToRight);
        bar->setMargin(Rect(0, 3, 0, 3));
        auto a = addSized(*bar, 10);
        auto b = addSized(*bar, 10);
        a->setMinSize(c.aMin);
        a->setMaxSize(c.aMax);
        b->setMinSize(c.bMin);
        b->setMaxSize(c.bMax);
        // This is called directly, without a tick, and the limits are read at once.
        bar->fitBreadthLimitsToContent();
        EXPECT_EQ(bar->getMinSize(), c.expectedMin);
        EXPECT_EQ(bar->getMaxSize(), c.expectedMax);
        pane.reset();
    }
}

TEST_F(BarTest, StyleContradictionsAreReportedAndTheComputedSizeWins)
{
    // Each message the layout reports is collected here. The listener is removed at the end, since
    // it holds messages by reference.
    std::vector<QX::GP::String> messages;
    const int listener =
        QX::QWL::addMessageListener([&](const QX::GP::String& text) { messages.push_back(text); });
    QX::QWL::StyleSheet sheet(nullptr);
    sheet.loadFromString("Bar { spacing: 2;\n height: 12 }\nBar.long { width: 77 }");
    auto bar = makeBar(Bar::eOrientation_LeftToRight);
    pane->setOwnStyleSheet(&sheet);
    bar->styleBreadthToContent();
    addSized(*bar, 20)->setSize(Point(20, 25));
    tick();
    EXPECT_EQ(bar->getSpacing(), 2);
    // The height follows the child's 25, not the sheet's 12, while the spacing from the same rule
    // still applies.
    EXPECT_EQ(bar->getHeight(), 25);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"Layout contradiction - height of Bar bar is given at line "
                           u"(StyleParser2::processString):1 of the stylesheet but also computed "
                           u"automatically by styleBreadthXXX!!!");

    messages.clear();
    auto row = std::make_shared<Bar>();
    row->setOrientation(Bar::eOrientation_LeftToRight, "long");
    row->setMinSize(Point(0, 0));
    pane->getRootWidget()->addChild(row, u"row");
    // This row meets three contradictions: the Bar rule's height, a flexible child while the
    // length follows the content, and the Bar.long rule's width. They are reported in that order.
    row->styleLengthToContent();
    row->setFlexibleChild(0);
    addSized(*row, 20);
    tick();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].find(u"Layout contradiction - height of Bar row is given at line "), 0u);
    EXPECT_EQ(messages[1], u" Layout contradiction - Bar row has a flexible element, but is also "
                           u"computed automatically by styleLengthXXX!!!");
    EXPECT_EQ(messages[2].find(u"Layout contradiction - width of Bar row is given at line "), 0u);
    EXPECT_NE(messages[2].find(u":3 of the stylesheet"), QX::GP::String::npos);
    // The sheet is a local of this test, so the pane lets go of it before the test ends.
    pane->setOwnStyleSheet(nullptr);
    QX::QWL::removeMessageListener(listener);
}
} // namespace
