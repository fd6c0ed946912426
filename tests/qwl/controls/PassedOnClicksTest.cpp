// Controls that only pass a right click and a left double press on to their owner: the grip and
// the switcher fire the signals of those clicks, once each, with the mouse record.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Grip.h"
#include "qx/qwl/Switcher.h"

namespace
{
using namespace qwltest;
using QX::QWL::Grip;
using QX::QWL::Switcher;

void initControl(Grip& grip)
{
    grip.init(Grip::eDirection_X, "");
}

void initControl(Switcher& switcher)
{
    switcher.init(u"", 0, 2, "");
}

template <class TControl> class PassedOnClicksTest : public WidgetFixture
{
public:
    // The control 40 x 20 at (10, 10) of a pane, counting its passed-on clicks.
    void build()
    {
        auto root = makePane(200, 100);
        control = std::make_shared<TControl>();
        root->addChild(control, u"control");
        initControl(*control);
        control->setExplicitPosition(true);
        control->setMinSize(Point(0, 0));
        control->setPosition(Point(10, 10));
        control->setSize(Point(40, 20));
        control->sigRightClicked.connect(
            [this](const Widget::MouseData* mouse)
            {
                ++rightClicks;
                ASSERT_NE(mouse, nullptr);
                lastMouse = *mouse;
            });
        control->sigDoublePressed.connect(
            [this](const Widget::MouseData* mouse)
            {
                ++doublePresses;
                ASSERT_NE(mouse, nullptr);
                lastMouse = *mouse;
            });
        tick();
    }

    std::shared_ptr<TControl> control;
    int rightClicks = 0;
    int doublePresses = 0;
    Widget::MouseData lastMouse{};
};

using tControls = ::testing::Types<Grip, Switcher>;
TYPED_TEST_SUITE(PassedOnClicksTest, tControls);

TYPED_TEST(PassedOnClicksTest, RightClickAndDoublePressFireTheirSignalsOnce)
{
    this->build();

    // A left click is neither.
    this->press(20, 20);
    this->release(20, 20);
    EXPECT_EQ(this->rightClicks, 0);
    EXPECT_EQ(this->doublePresses, 0);

    this->press(25, 22, 2);
    this->release(25, 22, 2);
    EXPECT_EQ(this->rightClicks, 1);
    EXPECT_EQ(this->doublePresses, 0);
    EXPECT_EQ(this->lastMouse.button, 2u);

    this->mouse(QX::UIA::EVENT_MOUSE_BUTTON, 30, 24, 1, 3);
    this->release(30, 24);
    EXPECT_EQ(this->rightClicks, 1);
    EXPECT_EQ(this->doublePresses, 1);
    EXPECT_TRUE(this->lastMouse.isLeftDoubleClick());
}
} // namespace
