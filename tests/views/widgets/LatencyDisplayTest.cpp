// The latency graph: bars right-aligned five pixels apart, newest at width - 4; heights scaled
// to the maximum and at least one pixel; green, amber and red above the thresholds; scale and
// thresholds times the USB buffer; the parent's background per USB buffer; disabled outside 1 to
// 4 ms; a history that only grows with the width.
#include "WidgetFixture.h"

#include "cplviews/LatencyDisplay.h"

#include "qx/qwl/Bar.h"

namespace
{
using namespace qwltest;
using QX::GP::s64;
using QX::GP::String;

class LatencyDisplayTest : public WidgetFixture
{
protected:
    // A frame in the root holding a display of that size at (0, 0), set up as the tab does.
    void build(s32 width, s32 height)
    {
        // The pane is 20 pixels larger each way, so the display at (0, 0) fits inside it.
        auto root = makePane(width + 20, height + 20);
        root->drawPanel = false;
        frame = std::make_shared<QX::QWL::Bar>();
        // "a" is the frame background the 1 ms setting picks; setUSBBufferMs rewrites this
        // attribute on the display's parent.
        frame->setAttribute("background", u"a");
        root->addChild(frame, u"barLatencyDisplay");
        frame->setExplicitPosition(true);
        frame->setPosition(Point(0, 0));
        frame->setSize(Point(width, height));
        display = std::make_shared<LatencyDisplay>();
        // Scale and thresholds are given for a 1 ms USB buffer; the factor multiplies all three.
        // At 2 ms: scale 3000, amber 1000, red 2000.
        display->m_nScaleMax = 1500;
        display->m_nAmberThreshold = 500;
        display->m_nRedThreshold = 1000;
        frame->addChild(display, u"barLatencyDisplay");
        display->setExplicitPosition(true);
        display->setPosition(Point(0, 0));
        display->setSize(Point(width, height));
        tick();
    }
    String background() const
    {
        const String* value = frame->getAttribute("background");
        return value ? *value : String(u"<none>");
    }
    // The painted height of the bar whose left column is x, and its colour.
    s32 barHeight(s32 x) const
    {
        s32 h = 0;
        while (h < display->getHeight() && isBarColour(pixel(x, display->getHeight() - 1 - h)))
            ++h;
        return h;
    }
    static bool isBarColour(u32 colour)
    {
        return colour == LatencyDisplay::kGreen || colour == LatencyDisplay::kAmber ||
               colour == LatencyDisplay::kRed;
    }
    void redraw()
    {
        // Invalidates the whole display and ticks, so the framebuffer shows the current history.
        display->invalidate(0);
        tick();
    }

    std::shared_ptr<QX::QWL::Bar> frame;
    std::shared_ptr<LatencyDisplay> display;
};

TEST_F(LatencyDisplayTest, ThreeHundredPixelsShowTheNewestSixtyBars)
{
    build(300, 60);
    display->setUSBBufferMs(1);
    // 300 / 5 = 60 bars fit; capacity stays at the initial 128 because that is already enough.
    EXPECT_EQ(display->getHistory().capacity(), 128u) << "300 / 5 is below the initial 128";
    for (int i = 0; i < 100; ++i)
        display->push(i < 40 ? 1400 : 300);
    redraw();
    int bars = 0;
    for (s32 x = 0; x < 300; ++x)
    {
        if (barHeight(x) > 0)
        {
            ++bars;
            // Bars start five columns apart counting down from 296: 296, 291, ... 1.
            EXPECT_EQ((296 - x) % 5, 0) << x;
            EXPECT_EQ(barHeight(x + 1), barHeight(x)) << "four pixels wide";
            EXPECT_EQ(barHeight(x + 3), barHeight(x));
            // Together with the loop's ++x this skips the rest of the bar's four columns.
            x += 3;
        }
    }
    // Columns 296 down to 1: 60 bars of the newest 60 values, all 300 µs.
    EXPECT_EQ(bars * 4, 240);
    // 300 * 60 / 1500 = 12 pixels.
    EXPECT_EQ(barHeight(296), 12);
    EXPECT_EQ(barHeight(1), 12) << "the oldest shown is the 41st value";
    EXPECT_EQ(barHeight(0), 0) << "the oldest bar shown spans columns 1 to 4";
    EXPECT_EQ(barHeight(299), 12) << "the newest spans columns 296 to 299";
    EXPECT_EQ(barHeight(5), 0) << "a gap between bars";
}

TEST_F(LatencyDisplayTest, HeightsAndColoursFollowScaleThresholdsAndFactor)
{
    struct tCase
    {
        unsigned ms;
        s64 value;
        s32 height; // of 60
        u32 colour;
    };
    // Height is value * 60 / (scale * factor), at least 1 and at most 60. Thresholds are strict:
    // at 1 ms 500 stays green and 501 turns amber. At 3 ms (scale 4500, red 3000), 3000 gives 40
    // and amber. At 4 ms, 2001 gives 20, above amber at 2000.
    const tCase cases[] = {
        {1, 0, 1, LatencyDisplay::kGreen},     {1, 10, 1, LatencyDisplay::kGreen},
        {1, 500, 20, LatencyDisplay::kGreen},  {1, 501, 20, LatencyDisplay::kAmber},
        {1, 750, 30, LatencyDisplay::kAmber},  {1, 1000, 40, LatencyDisplay::kAmber},
        {1, 1001, 40, LatencyDisplay::kRed},   {1, 1500, 60, LatencyDisplay::kRed},
        {1, 9000, 60, LatencyDisplay::kRed},   {2, 1500, 30, LatencyDisplay::kAmber},
        {2, 2001, 40, LatencyDisplay::kRed},   {3, 3000, 40, LatencyDisplay::kAmber},
        {3, 1500, 20, LatencyDisplay::kGreen}, {4, 6000, 60, LatencyDisplay::kRed},
        {4, 2001, 20, LatencyDisplay::kAmber}, {4, -5, 1, LatencyDisplay::kGreen},
    };
    build(100, 60);
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " us at " << c.ms << " ms");
        display->setUSBBufferMs(c.ms);
        // Cleared so the single pushed value is the newest bar at columns 96 to 99.
        display->clear();
        display->push(c.value);
        redraw();
        EXPECT_EQ(barHeight(96), c.height);
        // Row 59 is the bottom row; columns 96 and 99 are the newest bar's first and last.
        EXPECT_EQ(pixel(96, 59), c.colour);
        EXPECT_EQ(pixel(99, 59), c.colour);
    }
}

TEST_F(LatencyDisplayTest, TheUSBBufferPicksBackgroundAndEnabledState)
{
    struct tCase
    {
        unsigned ms;
        const char16_t* background;
        bool enabled;
        s64 factor;
    };
    // 0 and 5 ms come after 4 ms and still put the background back to "a", the factor back to 1
    // and disable the graph.
    const tCase cases[] = {
        {1, u"a", true, 1}, {2, u"b", true, 2},  {3, u"c", true, 3},
        {4, u"d", true, 4}, {0, u"a", false, 1}, {5, u"a", false, 1},
    };
    build(100, 60);
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.ms);
        display->setUSBBufferMs(c.ms);
        EXPECT_EQ(background(), c.background);
        EXPECT_EQ(display->isEnabled(), c.enabled);
        EXPECT_EQ(display->getFactor(), c.factor);
        display->clear();
        display->push(700);
        redraw();
        EXPECT_EQ(barHeight(96) > 0, c.enabled) << "a disabled graph draws no bars";
    }
}

TEST_F(LatencyDisplayTest, WithoutAParentTheUSBBufferChangesNothing)
{
    // A display without a parent: setUSBBufferMs leaves the factor at 1.
    LatencyDisplay loose;
    loose.setUSBBufferMs(3);
    EXPECT_EQ(loose.getFactor(), 1);
}

TEST_F(LatencyDisplayTest, TheHistoryGrowsWithTheWidthAndNeverShrinks)
{
    build(1000, 40);
    // 1000 / 5 = 200 slots, above the initial 128.
    EXPECT_EQ(display->getHistory().capacity(), 200u);
    for (int i = 0; i < 150; ++i)
        display->push(i);
    // Shrinking to 100 pixels would need only 20 slots. Capacity stays at 200 and all 150 values
    // remain, newest at the back.
    display->setSize(Point(100, 40));
    display->requestLayout();
    tick();
    EXPECT_EQ(display->getHistory().capacity(), 200u);
    EXPECT_EQ(display->getHistory().size(), 150u);
    EXPECT_EQ(display->getHistory().back(), 149);
}
} // namespace
