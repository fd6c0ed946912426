// Dragging a grip inside its move area, centring its label, and the move borders from the
// style sheet.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Grip.h"
#include "qx/qwl/StyleSheet.h"

namespace
{
using namespace qwltest;
using QX::QWL::Grip;
using QX::UIA::EVENT_MOUSE_DRAG;

class GripTest : public WidgetFixture
{
public:
    // A parent 110 wide with inner margins 5/5 (inner width 100) at (0, 0); a 20 x 10 grip at
    // (40, 20) in its content with move borders 5 and 5.
    void build(QX::GP::u32 direction = Grip::eDirection_X)
    {
        auto root = makePane(300, 200);
        parent = addChild(root, 0, 0, 110, 100);
        parent->setMargin(Rect(5, 0, 5, 0));
        grip = std::make_shared<Grip>();
        parent->addChild(grip, u"grip");
        grip->init(direction, "");
        grip->setMinSize(Point(0, 0));
        grip->setExplicitPosition(true);
        grip->setPosition(Point(40, 20));
        grip->setSize(Point(20, 10));
        // The move area is the parent's inner width less these borders, x 5 to 95, so the 20-wide
        // grip's x can range from 5 to 75.
        grip->setMoveBorders(Rect(5, 0, 5, 0));
        // moves counts sigMoved, so each case can tell a drag that moved the grip from one that
        // did not.
        grip->sigMoved.connect([this] { ++moves; });
        tick();
    }
    void drag(s32 fromX, s32 fromY, s32 toX, s32 toY)
    {
        press(fromX, fromY);
        mouse(EVENT_MOUSE_DRAG, toX, toY);
        tick();
    }

    std::shared_ptr<TestWidget> parent;
    std::shared_ptr<Grip> grip;
    int moves = 0;
};

TEST_F(GripTest, DragStaysInsideTheMoveArea)
{
    struct tCase
    {
        const char* name;
        s32 toX, toY;
        Point expected;
        int moves;
    };
    // Press at window (50, 25): the grip's content x 40 lies at window x 45.
    const tCase cases[] = {
        {"far right", 290, 25, Point(75, 20), 1},
        {"far left", 0, 25, Point(5, 20), 1},
        {"by 10, y ignored", 60, 90, Point(50, 20), 1},
        {"no movement", 50, 60, Point(40, 20), 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build();
        // Far right clamps at 95 - 20 = 75 and far left at the left border 5. A drag of 10 moves x
        // from 40 to 50, and the y change is dropped for an X-only grip. A drag that changes only
        // y leaves the grip where it was and sends no sigMoved.
        drag(50, 25, c.toX, c.toY);
        EXPECT_EQ(grip->getPosition(), c.expected);
        EXPECT_EQ(moves, c.moves);
        moves = 0;
        grip.reset();
        parent.reset();
        pane.reset();
    }
}

TEST_F(GripTest, ComingBackRestoresThePressOffset)
{
    build(Grip::eDirection_X | Grip::eDirection_Y);
    press(50, 25);
    mouse(EVENT_MOUSE_DRAG, 290, 190);
    tick();
    // With both axes and no top or bottom borders, y is clamped at 100 - 10 = 90.
    EXPECT_EQ(grip->getPosition(), Point(75, 90));
    mouse(EVENT_MOUSE_DRAG, 53, 27);
    tick();
    // Back at (53, 27), 3 and 2 past the press at (50, 25), the grip sits at 40 + 3, 20 + 2. The
    // offset comes from the press, not from where the clamp left the grip.
    EXPECT_EQ(grip->getPosition(), Point(43, 22));
}

TEST_F(GripTest, DraggingTheLabelDragsTheGrip)
{
    build();
    auto label = grip->getLabel();
    label->setSize(Point(6, 10));
    tick();
    // The label is centred: x 7 of the grip, window 52.
    EXPECT_EQ(label->getWindowPosition(), Point(52, 20));
    // A drag of 10 that starts on the label moves the grip from 40 to 50.
    drag(54, 25, 64, 25);
    EXPECT_EQ(grip->getPosition(), Point(50, 20));
}

TEST_F(GripTest, LabelPlacing)
{
    struct tCase
    {
        const char* name;
        QX::GP::u32 direction;
        Point labelSize;
        bool drawn;
        Point position;
    };
    // The label is centred with the difference halved and rounded down: (20 - 7) / 2 = 6 and (10 -
    // 5) / 2 = 2. A label wider than the grip is not drawn, nor is one in a grip that moves along
    // both axes.
    const tCase cases[] = {
        {"narrower, odd difference rounds left", Grip::eDirection_X, Point(7, 4), true,
         Point(6, 0)},
        {"wider", Grip::eDirection_X, Point(21, 4), false, Point(0, 0)},
        {"vertical, shorter", Grip::eDirection_Y, Point(4, 5), true, Point(0, 2)},
        {"both axes", Grip::eDirection_X | Grip::eDirection_Y, Point(4, 4), false, Point(0, 0)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build(c.direction);
        grip->getLabel()->setSize(c.labelSize);
        grip->requestLayout();
        tick();
        EXPECT_EQ(grip->getLabel()->hasFlags(Widget::eFlag_Drawn), c.drawn);
        if (c.drawn)
        {
            EXPECT_EQ(grip->getLabel()->getPosition(), c.position);
        }
        grip.reset();
        parent.reset();
        pane.reset();
    }
}

TEST_F(GripTest, MoveBordersFromTheStyle)
{
    QX::QWL::StyleSheet sheet(nullptr);
    sheet.loadFromString("Grip { move-border: 3; move-border-left: 0 }");
    build();
    pane->setOwnStyleSheet(&sheet);
    // This makes the grip read the sheet that was attached after it was built.
    grip->invalidateStyle();
    tick();
    // move-border sets all four borders to 3, and the later move-border-left sets the left one to
    // 0. The move area is then the parent's inner 100 x 100 less those borders: 0, 3, 100 - 3, 100
    // - 3.
    EXPECT_EQ(grip->getMoveBorders(), Rect(0, 3, 3, 3));
    EXPECT_EQ(grip->getMoveArea(), Rect(0, 3, 97, 97));
    pane->setOwnStyleSheet(nullptr);
}
} // namespace
