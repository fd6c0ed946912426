// The slider's thumb from its range and value, dragging and paging on the track, the
// scrollbar's buttons, wheel, ensureVisible and automatic hiding.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/Scrollbar.h"

namespace
{
using namespace qwltest;
using QX::QWL::Scrollbar;
using QX::QWL::Slider;
using QX::UIA::EVENT_MOUSE_DRAG;

class SliderTest : public WidgetFixture
{
public:
    // A horizontal slider 100 x 10 at (0, 0): the track is 100 long.
    std::shared_ptr<Slider> buildSlider(s32 total, s32 page)
    {
        auto root = makePane(300, 200);
        auto slider = std::make_shared<Slider>();
        root->addChild(slider, u"slider");
        slider->setExplicitPosition(true);
        slider->init(true, total, page, "");
        // Zero minimum sizes leave the thumb and slider free to take any computed length, so the
        // lengths in the cases come from the range alone.
        slider->getThumb()->setMinSize(Point(0, 0));
        slider->setMinSize(Point(0, 0));
        slider->setSize(Point(100, 10));
        // Only the integer value is recorded; the float argument is ignored.
        slider->sigValueChanged.connect([this](int value, float) { values.push_back(value); });
        tick();
        return slider;
    }
    // A vertical scrollbar 10 x 120 at (0, 0): dec and inc buttons 10 high, the slider between.
    std::shared_ptr<Scrollbar> buildScrollbar(s32 total, s32 page)
    {
        auto root = makePane(300, 200);
        auto bar = std::make_shared<Scrollbar>();
        root->addChild(bar, u"scroll");
        bar->setExplicitPosition(true);
        bar->init(false, total, page, "");
        bar->getSlider()->getThumb()->setMinSize(Point(0, 0));
        bar->getSlider()->setMinSize(Point(0, 0));
        // Both buttons are pinned to 10 x 10, which leaves 120 - 20 = 100 for the slider, as the
        // buttons test asserts.
        bar->getDecButton()->setMinSize(Point(10, 10));
        bar->getIncButton()->setMinSize(Point(10, 10));
        bar->getDecButton()->setSize(Point(10, 10));
        bar->getIncButton()->setSize(Point(10, 10));
        bar->setMinSize(Point(0, 0));
        bar->setSize(Point(10, 120));
        bar->sigValueChanged.connect([this](int value) { values.push_back(value); });
        tick();
        return bar;
    }
    // Runs n window ticks, the clock that drives the repeat timers of paging and buttons.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    std::vector<int> values;
};

TEST_F(SliderTest, ThumbFromRangeAndValue)
{
    struct tCase
    {
        const char* name;
        s32 total, page, value;
        s32 thumbLength, thumbOffset;
    };
    // Track 100, total 10, page 4: the thumb is 100 * 4 / 10 = 40, and each value moves it 10, so
    // values 6, 3 and 0 give offsets 60, 30 and 0. A page beyond the total fills the track. With
    // 2e9 and 1e9 the thumb is half, 50, and value 1e9 sits at 50, although 1e9 * 100 exceeds a
    // 32-bit integer.
    const tCase cases[] = {
        {"largest value", 10, 4, 6, 40, 60},
        {"middle value", 10, 4, 3, 40, 30},
        {"first value", 10, 4, 0, 40, 0},
        {"page beyond the total", 3, 5, 0, 100, 0},
        {"huge totals do not overflow", 2000000000, 1000000000, 1000000000, 50, 50},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto slider = buildSlider(c.total, c.page);
        slider->setValue(c.value);
        slider->placeThumb();
        tick();
        EXPECT_EQ(slider->getThumb()->getWidth(), c.thumbLength);
        EXPECT_EQ(slider->getThumb()->getPosition().x, c.thumbOffset);
        // The thumb spans the slider's full cross size of 10.
        EXPECT_EQ(slider->getThumb()->getHeight(), 10);
        // Dropping the pane lets the next case build on a fresh one.
        pane.reset();
    }
}

TEST_F(SliderTest, EmptyRange)
{
    auto slider = buildSlider(10, 4);
    slider->setValue(5);
    // An empty range leaves total 0; the page is raised to 1, the value falls back to 0, the
    // slider is disabled and the thumb fills the whole track.
    slider->setRange(0, 0);
    tick();
    EXPECT_EQ(slider->getTotal(), 0);
    EXPECT_EQ(slider->getPage(), 1);
    EXPECT_EQ(slider->getValue(), 0);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->getThumb()->getWidth(), 100);
}

TEST_F(SliderTest, FractionOfTheValue)
{
    auto slider = buildSlider(11, 1);
    slider->setValue(5);
    // Total 11 with page 1 gives largest value 10, so value 5 is 5 / 10 = 0.5.
    EXPECT_FLOAT_EQ(slider->getFraction(), 0.5f);
    // A total of 1 has no second value to divide by.
    slider->setRange(1, 1);
    EXPECT_EQ(slider->getFraction(), 0.0f);
}

TEST_F(SliderTest, DraggingTheThumbSnapsOnRelease)
{
    auto slider = buildSlider(10, 4);
    // The press at 20 lands on the thumb, which covers 0..40 at value 0; dragging to 65 moves it
    // by the same 45.
    press(20, 5);
    mouse(EVENT_MOUSE_DRAG, 65, 5);
    tick();
    EXPECT_EQ(slider->getThumb()->getPosition().x, 45);
    // At 10 pixels per value, offset 45 gives value 4, reported once during the drag.
    EXPECT_EQ(slider->getValue(), 4);
    EXPECT_EQ(values, std::vector<int>{4});
    release(65, 5);
    tick();
    // On release the thumb snaps to value 4's own offset, 4 * 10 = 40.
    EXPECT_EQ(slider->getThumb()->getPosition().x, 40);
}

TEST_F(SliderTest, HoldingOnTheTrackPagesTowardsTheMouse)
{
    // Total 30, page 4: the thumb is 13 long; at 95 the mouse lies behind it.
    auto slider = buildSlider(30, 4);
    // The thumb is 100 * 4 / 30, cut to 13, and covers 0..13, so the press at 95 is behind it: it
    // pages at once by 4, then repeats on the fifth tick and every tick after that.
    press(95, 5);
    EXPECT_EQ(values, std::vector<int>{4});
    ticks(4);
    EXPECT_EQ(values, std::vector<int>{4});
    ticks(1);
    EXPECT_EQ(values, (std::vector<int>{4, 8}));
    ticks(1);
    EXPECT_EQ(values, (std::vector<int>{4, 8, 12}));
    // Paging stops once the thumb covers the mouse, so further ticks add nothing.
    ticks(30);
    // Pages until the thumb covers the mouse, then stays.
    const s32 thumbStart = slider->getThumb()->getPosition().x;
    EXPECT_LE(thumbStart, 95);
    EXPECT_GT(thumbStart + slider->getThumb()->getWidth(), 95);
    const size_t count = values.size();
    // Releasing stops the repeat: ten more ticks report no value.
    release(95, 5);
    ticks(10);
    EXPECT_EQ(values.size(), count);

    // A press on the thumb changes nothing and starts no timer.
    values.clear();
    press(thumbStart + 1, 5);
    ticks(10);
    EXPECT_TRUE(values.empty());
    release(thumbStart + 1, 5);
}

TEST_F(SliderTest, CaptureLostStopsThePaging)
{
    auto slider = buildSlider(100, 4);
    press(95, 5);
    ticks(5);
    const size_t count = values.size();
    // Losing capture, sent with no data, ends the paging just as a release does.
    pane->handleWindowEvent(QX::UIA::EVENT_CAPTURE_LOST, nullptr);
    ticks(10);
    EXPECT_EQ(values.size(), count);
}

TEST_F(SliderTest, ScrollbarButtonsStepAndRepeat)
{
    auto bar = buildScrollbar(10, 4);
    EXPECT_EQ(bar->getSlider()->getHeight(), 100);
    // The increase button sits below the 10-high decrease button and the 100-high slider, at y
    // 110.
    EXPECT_EQ(bar->getIncButton()->getWindowPosition().y, 110);
    bar->setValue(3);
    values.clear();
    // (5, 5) is on the decrease button: value 3 steps to 2 at once, then repeats stop at 0.
    press(5, 5); // dec
    EXPECT_EQ(values, std::vector<int>{2});
    ticks(6);
    EXPECT_EQ(values, (std::vector<int>{2, 1, 0}));
    release(5, 5);
    values.clear();
    // At value 0 the decrease button reports nothing, however long it is held.
    press(5, 5);
    ticks(7);
    release(5, 5);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(bar->getValue(), 0);
}

TEST_F(SliderTest, EnsureVisible)
{
    struct tCase
    {
        s32 index, expected;
    };
    // Total 20, page 5, value 5 shows items 5..9: item 12 moves the value to 8 so that 12 is the
    // last shown, 3 moves it to 3, 7 is already shown, and -1 changes nothing.
    const tCase cases[] = {{12, 8}, {3, 3}, {7, 5}, {-1, 5}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.index);
        auto bar = buildScrollbar(20, 5);
        bar->setValue(5);
        bar->ensureVisible(c.index);
        EXPECT_EQ(bar->getValue(), c.expected);
        pane.reset();
    }
}

TEST_F(SliderTest, AutoHide)
{
    auto bar = buildScrollbar(10, 4);
    bar->setAutoHide(true);
    EXPECT_TRUE(bar->isVisible());
    // With auto-hide on, a total equal to the page has nothing to scroll and hides the bar; total
    // 12 shows it again.
    bar->setRange(4, 4);
    EXPECT_FALSE(bar->isVisible());
    bar->setRange(12, 4);
    EXPECT_TRUE(bar->isVisible());
    bar->setAutoHide(false);
    // Without auto-hide the bar and its slider stay visible even when total 3 is below page 4.
    bar->setRange(3, 4);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->getSlider()->isVisible());
}

TEST_F(SliderTest, Wheel)
{
    struct tCase
    {
        const char* name;
        bool vertical;
        s32 delta;
        s32 expected;
    };
    const tCase cases[] = {
        {"one notch away", true, 120, 4},
        {"one notch towards", true, -120, 6},
        {"horizontal record ignored", false, 120, 5},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bar = buildScrollbar(20, 5);
        bar->setValue(5);
        // (5, 50) lies over the bar's slider; a delta of 120 steps the value down by one, -120 up
        // by one, and a horizontal record leaves it at 5.
        QX::UIA::tWheelEventData data{5, 50, 0, c.delta, c.vertical};
        pane->handleWindowEvent(QX::UIA::EVENT_MOUSE_WHEEL, &data);
        EXPECT_EQ(bar->getValue(), c.expected);
        pane.reset();
    }
}
} // namespace
