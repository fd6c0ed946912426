// The popup's side and placement next to its anchor, its mouse filter and its closing.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Popup.h"

namespace
{
using namespace qwltest;
using QX::QWL::Popup;

class PopupTest : public WidgetFixture
{
public:
    // A 400 x 300 pane; an owner of 100 x 20 at ownerAt; a popup with content of that size,
    // anchored to the owner's rectangle.
    std::shared_ptr<Popup> open(Point ownerAt, Point content, s32 side, s32 ownerMargin = 0,
                                bool filter = false)
    {
        // The popup and its content are children of the owner, and the anchor rectangle spans the
        // owner's own 100 x 20 area, so window results follow ownerAt; an owner at (10, 10) puts
        // the "below" edge at y 30.
        root = makePane(400, 300);
        owner = addChild(root, ownerAt.x, ownerAt.y, 100, 20);
        owner->setMargin(Rect(ownerMargin, ownerMargin, ownerMargin, ownerMargin));
        auto popup = std::make_shared<Popup>(filter);
        auto inside = TestWidget::make();
        popup->addChild(inside, u"content");
        inside->setSize(content);
        owner->addChild(popup, u"popup");
        popup->setAnchor(Rect(0, 0, 100, 20), side);
        popup->sigClosed.connect([this] { ++closed; });
        tick();
        tick();
        return popup;
    }
    // Builds the widget's rectangle from its window position plus its size, so it can be compared
    // directly with the expected left, top, right and bottom edges.
    static Rect windowRect(const Widget& w)
    {
        const Point& at = w.getWindowPosition();
        return Rect(at.x, at.y, at.x + w.getWidth(), at.y + w.getHeight());
    }

    std::shared_ptr<TestWidget> root, owner;
    int closed = 0;
};

TEST_F(PopupTest, Placement)
{
    struct tCase
    {
        const char* name;
        Point ownerAt;
        Point content;
        s32 side;
        Rect expected;
    };
    // Worked cases: at x 300 a 120-wide popup would end at 420, past 400, so it starts at 400 -
    // 120 = 280; at y 250 below would end at 350, so side 1 puts it at 170..250, ending on the
    // owner's top; 400 high exceeds 300, so it goes right of the owner at x 110 with the full
    // height; 500 wide is cut to 0..400.
    const tCase cases[] = {
        {"fits below", Point(10, 10), Point(120, 80), 0, Rect(10, 30, 130, 110)},
        {"moves left at the right edge", Point(300, 10), Point(120, 80), 0,
         Rect(280, 30, 400, 110)},
        {"above near the bottom", Point(10, 250), Point(120, 80), 1, Rect(10, 170, 130, 250)},
        {"too tall: the tallest wide region", Point(10, 100), Point(120, 400), 2,
         Rect(110, 0, 230, 300)},
        {"nothing wide enough", Point(10, 10), Point(500, 80), 0, Rect(0, 30, 400, 110)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (s32 margin : {0, 4})
        {
            SCOPED_TRACE(margin);
            auto popup = open(c.ownerAt, c.content, c.side, margin);
            EXPECT_TRUE(popup->isPopup());
            // Each case is run with owner margins 0 and 4 against one expected rectangle, so the
            // owner's margin never shifts where the popup lands.
            EXPECT_EQ(windowRect(*popup), c.expected);
            // Every handle is dropped so that the next open starts from a fresh pane.
            popup.reset();
            owner.reset();
            root.reset();
            pane.reset();
        }
    }
}

TEST_F(PopupTest, PressOutsideClosesAndStillReachesItsTarget)
{
    auto popup = open(Point(10, 10), Point(120, 80), 0, 0, true);
    auto other = addChild(root, 300, 200, 50, 50);
    tick();
    // (320, 220) lies inside the other widget (300..350, 200..250) and outside the popup (10..130,
    // 30..110).
    press(320, 220);
    release(320, 220);
    EXPECT_EQ(closed, 1);
    // Closing detaches the popup from its owner and empties the pane's popup list, yet the other
    // widget still gets the press.
    EXPECT_FALSE(popup->getParent());
    EXPECT_TRUE(pane->getPopups().empty());
    EXPECT_FALSE(other->mouse_.empty());
}

TEST_F(PopupTest, PressOnTheOwnerIsSwallowedWhenAsked)
{
    auto popup = open(Point(10, 10), Point(120, 80), 0, 0, true);
    popup->setOwnerClickSwallowed(true);
    // (20, 15) lies on the owner (10..110, 10..30) and not on the popup, which starts at y 30.
    press(20, 15);
    release(20, 15);
    EXPECT_EQ(closed, 1);
    for (const tMouseRecord& record : owner->mouse_)
        EXPECT_LT(record.id, 100000) << record.id;
}

TEST_F(PopupTest, PressInsideKeepsItOpen)
{
    auto popup = open(Point(10, 10), Point(120, 80), 0, 0, true);
    // (20, 50) lies inside the popup's 10..130 by 30..110, so the filter leaves it open until
    // close() is called, and close() reports exactly once.
    press(20, 50);
    release(20, 50);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(popup->getParent());
    popup->close();
    EXPECT_EQ(closed, 1);
}
} // namespace
