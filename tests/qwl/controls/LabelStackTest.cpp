// Labels keep or take their size from the text; a stack shows only its current page.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Label.h"
#include "qx/qwl/Stack.h"

namespace
{
using namespace qwltest;
using QX::QWL::Label;
using QX::QWL::Stack;

class LabelStackTest : public WidgetFixture
{
};

TEST_F(LabelStackTest, StackShowsOnlyTheCurrentPage)
{
    struct tCase
    {
        s32 index;
        std::vector<bool> shown;
    };
    // An index outside 0 to 2, whether negative or too large, hides every page.
    const tCase cases[] = {
        {1, {false, true, false}},
        {0, {true, false, false}},
        {-1, {false, false, false}},
        {7, {false, false, false}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.index);
        auto root = makePane(400, 300);
        auto stack = std::make_shared<Stack>();
        stack->init("");
        root->addChild(stack, u"stack");
        stack->setExplicitPosition(true);
        stack->setSize(Point(100, 80));
        stack->setMargin(Rect(2, 3, 4, 5));
        std::vector<std::shared_ptr<TestWidget>> pages;
        for (int i = 0; i < 3; ++i)
        {
            pages.push_back(TestWidget::make());
            stack->addChild(pages.back(), u"page");
            pages.back()->setOuterMargin(Rect(1, 1, 1, 1));
        }
        // Neither a child placed by hand nor a popup counts as a page; both stay visible whatever
        // the index.
        auto placed = addChild(stack, 5, 5, 10, 10);
        auto popup = TestWidget::make();
        stack->addChild(popup, u"popup");
        popup->setPopup(true);
        stack->setCurrentIndex(c.index);
        tick();
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i]->isVisible(), c.shown[i]) << i;
        EXPECT_TRUE(placed->isVisible());
        EXPECT_TRUE(popup->isVisible());
        if (c.index >= 0 && c.index < 3)
        {
            // The page sits in content coordinates at its outer margin (1, 1) and fills the stack
            // less the margins 2 + 4 and 3 + 5 and its own 1 + 1. In the window it lies at 2 + 1,
            // 3 + 1.
            const auto& page = pages[static_cast<size_t>(c.index)];
            EXPECT_EQ(page->getPosition(), Point(1, 1));
            EXPECT_EQ(page->getSize(), Point(100 - 6 - 2, 80 - 8 - 2));
            EXPECT_EQ(page->getWindowPosition(), Point(3, 4));
            page->setSize(Point(40, 30));
            // Fitting grows the stack back out by the same margins around the page's new 40 x 30,
            // giving 48 x 40.
            stack->fitToCurrentChild();
            EXPECT_EQ(stack->getSize(), Point(40 + 2 + 6, 30 + 2 + 8));
        }
        else
        {
            // No page named: the size stays.
            stack->fitToCurrentChild();
            EXPECT_EQ(stack->getSize(), Point(100, 80));
        }
        pane.reset();
    }
}

TEST_F(LabelStackTest, LabelSizesToItsTextOnlyWithAutoSize)
{
    auto root = makePane(400, 300);
    auto fixed = std::make_shared<Label>();
    root->addChild(fixed, u"fixed");
    fixed->setExplicitPosition(true);
    fixed->init(u"A rather long text", "");
    fixed->setSize(Point(30, 22));
    tick();
    // Without auto size the size that was set holds, and the text is kept whole even when it
    // cannot fit.
    EXPECT_EQ(fixed->getSize(), Point(30, 22));
    EXPECT_EQ(fixed->getText(), u"A rather long text");

    auto sized = std::make_shared<Label>();
    root->addChild(sized, u"sized");
    sized->setExplicitPosition(true);
    sized->setAutoSize(true);
    sized->init(u"Wide text", "");
    tick();
    // The size follows the text's lines (never below the minimum size).
    const s32 height = sized->getHeight();
    EXPECT_EQ(height, std::max(18, sized->getTextHeight(u"Wide text")));
    sized->setText(u"Wide text\nover\nthree lines");
    // Setting the text resizes the label at once, without a tick, to the height of all three
    // lines.
    EXPECT_EQ(sized->getHeight(), sized->getTextHeight(u"Wide text\nover\nthree lines"));
    EXPECT_GT(sized->getHeight(), height);
    EXPECT_EQ(sized->getClassName(), u"Label");
}
} // namespace
