// The data-driven list: rows made for what fits, the page size, keys, wheel, an empty source
// and show-all mode.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Vector.h"
#include "qx/uia/ClipBoardFormat.h"
#include "qx/uia/KeyCodes.h"

namespace
{
using namespace qwltest;
using QX::QWL::Button;
using ButtonVector = QX::QWL::Vector<Button>;

class VectorTest : public WidgetFixture
{
public:
    // A vertical list 40 x 100 at (0, 0) inside a recording parent; rows rowLength long.
    std::shared_ptr<ButtonVector> build(s32 rowLength, s32 spacing, unsigned items,
                                        bool focusable = true, bool horizontal = false)
    {
        auto root = makePane(300, 200);
        // The list sits inside a recording test widget, so the wheel test can see whether any
        // wheel steps reach the parent.
        parent = addChild(root, 0, 0, 300, 200);
        auto list = std::make_shared<ButtonVector>();
        parent->addChild(list, u"list");
        list->setup(horizontal, "");
        list->setExplicitPosition(true);
        list->setSize(horizontal ? Point(100, 40) : Point(40, 100));
        list->getRowBar()->setSpacing(spacing);
        // The row count is read through the lambda on each use, so a test can change count later
        // and request a layout, as the empty-source test does.
        count = items;
        list->setRowCount([this] { return count; });
        // Called once per row widget made: it counts the row and gives it rowLength along the
        // list's axis and 10 across it.
        list->setNewRow(
            [this, rowLength, focusable, horizontal](Button& row)
            {
                ++made;
                row.setSize(horizontal ? Point(rowLength, 10) : Point(10, rowLength));
                row.setFocusable(focusable);
            });
        // The fill callback only counts; tests that need per-item behaviour replace it.
        list->setFillRow([this](Button&, unsigned) { ++fills; });
        list->sigSelectionChanged.connect(
            [this](int row, bool extend) {
                selections.push_back({row, extend});
            });
        tick();
        return list;
    }
    // Sends the key straight to the list's own handler, then runs two ticks before returning
    // whether the list handled it.
    bool key(ButtonVector& list, u32 keyCode)
    {
        QX::UIA::tKeyDownEventData data{keyCode, 0, true};
        const bool handled = list.onKeyEvent(QX::UIA::EVENT_KEY_DOWN, &data);
        tick();
        tick();
        return handled;
    }
    // Counts the row bar's visible children, the rows actually on show.
    static s32 visibleRows(const ButtonVector& list)
    {
        s32 n = 0;
        for (const auto& row : list.getRowBar()->getChildren())
            n += row->isVisible() ? 1 : 0;
        return n;
    }

    std::shared_ptr<TestWidget> parent;
    unsigned count = 0;
    int made = 0;
    int fills = 0;
    std::vector<std::pair<int, bool>> selections;
};

TEST_F(VectorTest, RowsThatFitAndThePageSize)
{
    struct tCase
    {
        const char* name;
        s32 rowLength, spacing;
        s32 rows, page;
    };
    // The list is 100 long. Rows of 20 give 5 rows and page 5. Rows of 30 start at 0, 30, 60 and
    // 90, so the fourth is cut off: 4 rows but page 3. Rows of 20 with spacing 5 step by 25: 4
    // rows, page 4. Spacing -20 makes the step 0, so all 10 items get rows and the page is 10.
    const tCase cases[] = {
        {"rows 20", 20, 0, 5, 5},
        {"rows 30: the last cut off", 30, 0, 4, 3},
        {"rows 20, spacing 5", 20, 5, 4, 4},
        {"negative spacing divides by nothing", 20, -20, 10, 10},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto list = build(c.rowLength, c.spacing, 10);
        EXPECT_EQ(visibleRows(*list), c.rows);
        EXPECT_EQ(list->getRowsUsed(), c.rows);
        EXPECT_EQ(list->getScrollbar()->getPage(), c.page);
        // Whatever the row sizes, the page never drops below 1.
        EXPECT_GE(list->getScrollbar()->getPage(), 1);
        EXPECT_EQ(list->getScrollbar()->getTotal(), 10);
        EXPECT_EQ(made, c.rows);
        // The first row widget gets a generated id, which the test pins.
        EXPECT_EQ(list->getRowBar()->getChildren()[0]->getId().get(), u"generic_Button_0");
        made = 0;
        list.reset();
        parent.reset();
        pane.reset();
    }
}

TEST_F(VectorTest, Keys)
{
    using namespace QX::UIA;
    struct tStep
    {
        u32 keyCode;
        s32 focused;
    };
    struct tCase
    {
        const char* name;
        std::vector<tStep> steps;
    };
    // Rows of 20 give a page of 5: Home returns to 0, End lands on 9 and Down stays there, Page
    // Down moves 0 to 5 and Page Up back to 0, and Up with nothing focused picks the last item, 9.
    const tCase cases[] = {
        {"Home", {{KEY_DOWN, 0}, {KEY_DOWN, 1}, {KEY_HOME, 0}}},
        {"End, then Down stays", {{KEY_END, 9}, {KEY_DOWN, 9}}},
        {"Page Down", {{KEY_HOME, 0}, {KEY_PGDN, 5}, {KEY_PGUP, 0}}},
        {"Up from nothing: the last", {{KEY_UP, 9}}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto list = build(20, 0, 10);
        list->focus();
        tick();
        for (const tStep& step : c.steps)
        {
            EXPECT_TRUE(key(*list, step.keyCode));
            EXPECT_EQ(list->getFocusedRow(), step.focused) << step.keyCode;
            // The row widget of the focused item holds the focus.
            const s32 number = step.focused - list->getScrollbar()->getValue();
            ASSERT_GE(number, 0);
            EXPECT_EQ(pane->getFocusWidget(),
                      list->getRowBar()->getChildren()[static_cast<size_t>(number)].get());
        }
        list.reset();
        parent.reset();
        pane.reset();
    }
}

// Keys pressed faster than the window tick reach the list with no layout between them. They
// land where the same keys land with a layout after each, also past the rows made so far, at
// the clamped ends and over a row that cannot take the focus.
TEST_F(VectorTest, KeysWithoutLayoutBetweenLandWhereSlowKeysLand)
{
    using namespace QX::UIA;
    struct tCase
    {
        const char* name;
        bool showAll;
        s32 unfocusable; // item whose row cannot take the focus, -1 for none
        std::vector<u32> keys;
        s32 landed;
    };
    // Worked landings: Down from nothing lands on 0, so seven Downs reach 6 although only 5 rows
    // exist; Home then two Page Downs give 0, 5, and 10 clamped to 9; End then Down Down Up stays
    // at 9 before Up gives 8; End then Page Up gives 4 and Up 3; with item 3 unfocusable, Downs go
    // 0, 1, 2, 4, and from End the Ups go 8, 7, 6, 5, 4, 2.
    const tCase cases[] = {
        {"Down Down Down", false, -1, {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 2},
        {"Down past the rows made",
         false,
         -1,
         {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN},
         6},
        {"Down Down Up", false, -1, {KEY_DOWN, KEY_DOWN, KEY_UP}, 0},
        {"Up from nothing, Up", false, -1, {KEY_UP, KEY_UP}, 8},
        {"Home, Page Down twice: clamped", false, -1, {KEY_HOME, KEY_PGDN, KEY_PGDN}, 9},
        {"End, Down Down Up: clamped first", false, -1, {KEY_END, KEY_DOWN, KEY_DOWN, KEY_UP}, 8},
        {"End, Page Up", false, -1, {KEY_END, KEY_PGUP, KEY_UP}, 3},
        {"show-all: Down Down Down", true, -1, {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 2},
        {"show-all: over an unfocusable row",
         true,
         3,
         {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN},
         4},
        {"show-all: back over it",
         true,
         3,
         {KEY_END, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP},
         2},
        {"show-all: End, Down Down Up", true, -1, {KEY_END, KEY_DOWN, KEY_DOWN, KEY_UP}, 8},
    };
    // The item whose row widget holds the focus, -1 when none.
    auto focusedItem = [this](const ButtonVector& list)
    {
        // In show-all mode every item has its own row widget, so row i is item i; otherwise row i
        // shows item (scroll value + i).
        const auto& rows = list.getRowBar()->getChildren();
        const s32 first = list.isShowAll() ? 0 : list.getScrollbar()->getValue();
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (rows[i].get() == pane->getFocusWidget())
                return first + static_cast<s32>(i);
        }
        return -1;
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case is run both ways, and both runs must land on the same item.
        for (const bool layoutBetween : {true, false})
        {
            SCOPED_TRACE(layoutBetween ? "a layout after each key" : "no layout between keys");
            auto list = build(20, 0, 10);
            const s32 unfocusable = c.unfocusable;
            // Only item `unfocusable` gets an unfocusable row; -1 matches no index from 0 to 9.
            list->setFillRow([unfocusable](Button& row, unsigned index)
                             { row.setFocusable(static_cast<s32>(index) != unfocusable); });
            list->setShowAll(c.showAll);
            list->focus();
            tick();
            tick();
            for (const u32 keyCode : c.keys)
            {
                QX::UIA::tKeyDownEventData data{keyCode, 0, true};
                // Keys enter through the pane's window events, as real input does, rather than
                // through the list's handler.
                EXPECT_TRUE(pane->handleWindowEvent(QX::UIA::EVENT_KEY_DOWN, &data));
                if (layoutBetween)
                {
                    tick();
                    tick();
                }
            }
            tick();
            tick();
            EXPECT_EQ(list->getFocusedRow(), c.landed);
            EXPECT_EQ(focusedItem(*list), c.landed);
            // Landing must also be reported: the last selection notice names the landed item.
            ASSERT_FALSE(selections.empty());
            EXPECT_EQ(selections.back().first, c.landed);
            selections.clear();
            list.reset();
            parent.reset();
            pane.reset();
        }
    }
}

TEST_F(VectorTest, KeysOutsideTheListAxis)
{
    using namespace QX::UIA;
    struct tCase
    {
        const char* name;
        bool horizontal;
        u32 keyCode;
        bool handled;
    };
    // A horizontal list ignores Up and Page Up but handles Right; a vertical list ignores Left;
    // plain A is not handled, while Ctrl+A is handled and fires sigSelectAll once.
    const tCase cases[] = {
        {"Up in a horizontal list", true, KEY_UP, false},
        {"Page Up in a horizontal list", true, KEY_PGUP, false},
        {"Right in a horizontal list", true, KEY_RIGHT, true},
        {"Left in a vertical list", false, KEY_LEFT, false},
        {"plain A", false, 'A', false},
        {"Ctrl+A", false, 'A' | KEY_CTRL, true},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto list = build(20, 0, 10, true, c.horizontal);
        int all = 0;
        list->sigSelectAll.connect([&] { ++all; });
        EXPECT_EQ(key(*list, c.keyCode), c.handled);
        EXPECT_EQ(all, (c.keyCode & KEY_CTRL) ? 1 : 0);
        list.reset();
        parent.reset();
        pane.reset();
    }
}

TEST_F(VectorTest, SelectionNotifiesExtendAndSkipsUnfocusableRows)
{
    auto list = build(20, 0, 10);
    list->focus();
    tick();
    // Shift+Down with nothing focused selects item 0 and reports it as extending.
    key(*list, QX::UIA::KEY_DOWN | QX::UIA::KEY_SHIFT);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], std::make_pair(0, true));
    // Item 1 cannot take the focus: Down from 0 lands on 2.
    list->getRowBar()->getChildren()[1]->setFocusable(false);
    list->setFillRow([](Button& row, unsigned index) { row.setFocusable(index != 1); });
    tick();
    key(*list, QX::UIA::KEY_DOWN);
    EXPECT_EQ(list->getFocusedRow(), 2);
}

TEST_F(VectorTest, WithoutFocusableRowsKeysScroll)
{
    auto list = build(20, 0, 10, false);
    // With no focusable row, the keys scroll instead: Down moves the value to 1 and End to 10 - 5
    // = 5, the largest value.
    EXPECT_TRUE(key(*list, QX::UIA::KEY_DOWN));
    EXPECT_EQ(list->getScrollbar()->getValue(), 1);
    EXPECT_TRUE(key(*list, QX::UIA::KEY_END));
    EXPECT_EQ(list->getScrollbar()->getValue(), 5);
}

TEST_F(VectorTest, EmptySource)
{
    auto list = build(20, 0, 10);
    // With the source emptied and a layout requested, no row is shown, the total is 0 and the page
    // stays 1.
    count = 0;
    list->requestLayout();
    tick();
    EXPECT_EQ(visibleRows(*list), 0);
    EXPECT_EQ(list->getScrollbar()->getTotal(), 0);
    EXPECT_EQ(list->getScrollbar()->getPage(), 1);
    list->focus();
    key(*list, QX::UIA::KEY_HOME);
    key(*list, QX::UIA::KEY_END);
    // Home and End on an empty list leave the value at 0 and report no selection.
    EXPECT_EQ(list->getScrollbar()->getValue(), 0);
    EXPECT_TRUE(selections.empty());
}

TEST_F(VectorTest, WheelAcrossTheAxisIsDropped)
{
    auto list = build(20, 0, 10);
    // A horizontal wheel over a vertical list neither scrolls it nor reaches the parent.
    QX::UIA::tWheelEventData across{20, 20, 0, -120, false};
    pane->handleWindowEvent(QX::UIA::EVENT_MOUSE_WHEEL, &across);
    EXPECT_EQ(list->getScrollbar()->getValue(), 0);
    EXPECT_TRUE(parent->wheelSteps.empty());
    // Along the axis, -120 scrolls down one item, and the wheel is still not passed to the parent.
    QX::UIA::tWheelEventData along{20, 20, 0, -120, true};
    pane->handleWindowEvent(QX::UIA::EVENT_MOUSE_WHEEL, &along);
    tick();
    EXPECT_EQ(list->getScrollbar()->getValue(), 1);
    EXPECT_TRUE(parent->wheelSteps.empty());
}

TEST_F(VectorTest, ShowAllScrollsByChildOffset)
{
    // Rows of 30 in a list 100 long give page 3; the fill makes item 9 150 long.
    auto list = build(30, 0, 10);
    list->setFillRow([](Button& row, unsigned index)
                     { row.setSize(Point(row.getWidth(), index == 9 ? 150 : 30)); });
    // Show-all gives every one of the 10 items its own row widget.
    list->setShowAll(true);
    tick();
    tick();
    EXPECT_EQ(list->getRowsUsed(), 10);
    EXPECT_EQ(made, 10);
    EXPECT_EQ(list->getScrollbar()->getPage(), 3);
    list->getScrollbar()->setValue(2);
    tick();
    tick();
    // Value 2 moves the row bar by two rows of 30, hence -60.
    EXPECT_EQ(list->getRowBar()->getChildOffset(), Point(0, -60));
    // Scrolled to the end, where the last row is longer than the list: it ends at the
    // visible end.
    for (int i = 0; i < 4; ++i)
    {
        list->getScrollbar()->setValue(list->getScrollbar()->getMaxValue());
        tick();
        tick();
    }
    // The value ends at item 9, and the last row's end plus the offset meets the row bar's end.
    EXPECT_EQ(list->getScrollbar()->getValue(), 9);
    const auto& last = list->getRowBar()->getChildren()[9];
    EXPECT_EQ(last->getPosition().y + last->getHeight() + list->getRowBar()->getChildOffset().y,
              list->getRowBar()->getHeight());
    // Scrolling made no new rows.
    EXPECT_EQ(made, 10);
}

// A fresh name on every call, so the test can run repeatedly in one process.
int probeFormat()
{
    // The counter makes every name new, so each call registers one format and returns the next id.
    static int probes = 0;
    const std::string name = "VectorTest.probe." + std::to_string(probes++);
    return QX::UIA::ClipBoardFormat::getInternalFormatId(name.c_str());
}

TEST_F(VectorTest, DragFormatIsRegisteredOnFirstUse)
{
    makePane(100, 100);
    const int before = probeFormat();
    std::vector<std::shared_ptr<ButtonVector>> lists;
    for (int i = 0; i < 3; ++i)
    {
        lists.push_back(std::make_shared<ButtonVector>());
        lists.back()->setup(false, "");
    }
    // Between the two probes only the second probe registered, which gives before + 1.
    EXPECT_EQ(probeFormat(), before + 1) << "making lists registers nothing";
    // The first call registers the list's format; later calls return the same id.
    const int first = lists[0]->getInternalDragFormat();
    EXPECT_EQ(lists[0]->getInternalDragFormat(), first);
    EXPECT_NE(lists[1]->getInternalDragFormat(), first) << "every list has its own format";
    // The ids after before are the second probe's (+1), list 0's (+2), list 1's (+3), and this
    // probe's (+4).
    EXPECT_EQ(probeFormat(), before + 4);
}
} // namespace
