// Test support for widgets: a widget that records what reaches it and paints itself with a
// panel drawer, a pane without a window, and a fixture with the toolkit started (built-in
// sheet only) and helpers that run a tick of the pane into a canvas.
#pragma once

#include "qx/qwl/BackgroundDrawingCanvas.h"
#include "qx/qwl/Init.h"
#include "qx/qwl/PaintContext.h"
#include "qx/qwl/Pane.h"
#include "qx/qwl/PanelDrawer.h"
#include "qx/qwl/Widget.h"
#include "qx/uia/Picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qwltest
{
using QX::QWL::Point;
using QX::QWL::Rect;
using QX::QWL::Widget;
using u32 = QX::GP::u32;
using s32 = QX::GP::s32;

// One mouse call as a widget received it. The defaulted == compares all four fields, which
// EXPECT_EQ on records needs.
struct tMouseRecord
{
    int id;
    s32 x;
    s32 y;
    u32 button;
    friend bool operator==(const tMouseRecord&, const tMouseRecord&) = default;
};

// Records its mouse, wheel, key and timer calls; paints its panel when drawPanel is set.
class TestWidget : public Widget
{
public:
    // The class name is what getClassName reports. The default Panel is the class that the
    // stylesheet test selects with its Panel rule.
    explicit TestWidget(QX::GP::String className = u"Panel") : m_className(std::move(className)) {}

    static std::shared_ptr<TestWidget> make(QX::GP::String className = u"Panel")
    {
        return std::make_shared<TestWidget>(std::move(className));
    }

    QX::GP::String getClassName() const override { return m_className; }
    // Every draw is counted, even with drawPanel off; the panel is drawn first and onDraw runs
    // after it.
    void draw(QX::QWL::PaintContext& context) override
    {
        ++draws;
        if (drawPanel)
            drawer.draw(*this, context);
        if (onDraw)
            onDraw(context);
    }
    void onMouseEvent(int eventId, const MouseData& mouse) override
    {
        // The record is pushed before onMouse runs, so a hook sees its own event already in
        // mouse_.
        mouse_.push_back({eventId, mouse.x, mouse.y, mouse.button});
        if (onMouse)
            onMouse(eventId, mouse);
    }
    void onMouseWheel(const QX::QWL::tWheelData& wheel) override
    {
        wheelSteps.push_back(wheel.steps);
    }
    bool onKeyEvent(int eventId, void*) override
    {
        // Every key offered is recorded, taken or not; acceptKeys is the answer the pane gets.
        keys.push_back(eventId);
        return acceptKeys;
    }
    void onTimer() override
    {
        // timers is counted up before onTimerCall, so a callback reading it sees the current call
        // included.
        ++timers;
        if (onTimerCall)
            onTimerCall();
    }
    void layout() override
    {
        ++layouts;
        // arrange holds an arrangement direction; 0 leaves the children where they are.
        if (arrange)
            arrangeChildren(arrange, spacing);
    }
    void onShowingChanged(bool showing) override
    {
        if (onShowing)
            onShowing(showing);
    }
    // Public wrapper over setFlags, so tests can set flags such as AcceptsInput.
    void setFlag(u32 bits, bool set) { setFlags(bits, set); }

    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const tMouseRecord& r : mouse_)
            out.push_back(r.id);
        return out;
    }

    std::vector<tMouseRecord> mouse_;
    std::vector<int> wheelSteps;
    std::vector<int> keys;
    bool acceptKeys = false;
    int timers = 0;
    int draws = 0;
    int layouts = 0;
    int arrange = 0;
    s32 spacing = 0;
    bool drawPanel = true;
    QX::QWL::PanelDrawer drawer;
    std::function<void(int, const MouseData&)> onMouse;
    std::function<void()> onTimerCall;
    std::function<void(bool)> onShowing;
    std::function<void(QX::QWL::PaintContext&)> onDraw;

private:
    QX::GP::String m_className;
};

// A pane with no host window, so tests drive it directly through handleWindowEvent and tick.
class TestPane : public QX::QWL::Pane
{
public:
    QX::UIA::WindowBase* getHostWindow() const override { return nullptr; }
};

class WidgetFixture : public ::testing::Test
{
public:
    // ASSERT_TRUE ends the test at once if the toolkit fails to start.
    void SetUp() override { ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001)); }
    void TearDown() override
    {
        // The pane, with the widgets it still holds, goes before the toolkit exits.
        pane.reset();
        QX::QWL::exit();
    }

    // A pane of that size with a root of class "Root".
    std::shared_ptr<TestWidget> makePane(s32 width, s32 height)
    {
        // A second call replaces the earlier pane. The canvas is sized like the pane, so canvas
        // pixels and pane points share coordinates.
        pane = std::make_unique<TestPane>();
        pane->setSize(Point(width, height));
        canvas.setSize(Point(width, height));
        auto root = TestWidget::make(u"Root");
        pane->setRootWidget(root, u"root");
        return root;
    }

    // A tick as a widget window runs it: timers, update, paint of the dirty area.
    QX::GP::Region tick()
    {
        // Timers run before the update pass, so a timer handed to the pane during update is
        // counted down only from the next tick. Painting is skipped when nothing is dirty, and the
        // returned region lets tests check what was repainted.
        pane->processTimers();
        QX::GP::Region dirty;
        pane->update(dirty);
        if (!dirty.isEmpty())
            pane->paint(canvas, dirty, QX::QWL::Pane::ePaint_All);
        return dirty;
    }

    u32 pixel(s32 x, s32 y) const { return canvas.getPicture()->getPixel(x, y); }

    bool mouse(int eventId, s32 x, s32 y, u32 button = 0, u32 action = 0)
    {
        // Button events carry the button and the action; any other event gets only the point, and
        // its button and action are ignored.
        if (eventId == QX::UIA::EVENT_MOUSE_BUTTON)
        {
            QX::UIA::MouseEventData data{x, y, 0, button, action};
            return pane->handleWindowEvent(eventId, &data);
        }
        QX::UIA::tPointerEventData data{x, y, 0};
        return pane->handleWindowEvent(eventId, &data);
    }
    bool press(s32 x, s32 y, u32 button = 1)
    {
        return mouse(QX::UIA::EVENT_MOUSE_BUTTON, x, y, button, 1);
    }
    bool release(s32 x, s32 y, u32 button = 1)
    {
        return mouse(QX::UIA::EVENT_MOUSE_BUTTON, x, y, button, 2);
    }
    bool wheel(s32 x, s32 y, s32 delta)
    {
        QX::UIA::tWheelEventData data{x, y, 0, delta, true};
        return pane->handleWindowEvent(QX::UIA::EVENT_MOUSE_WHEEL, &data);
    }

    // A child of parent at (x, y) with that size, explicitly placed.
    std::shared_ptr<TestWidget> addChild(const std::shared_ptr<Widget>& parent, s32 x, s32 y,
                                         s32 width, s32 height, QX::GP::String className = u"Panel")
    {
        auto child = TestWidget::make(std::move(className));
        parent->addChild(child, u"child");
        child->setExplicitPosition(true);
        child->setPosition(Point(x, y));
        // Minimum and maximum are both set to the size, which pins the child at both limits.
        child->setMinSize(Point(width, height));
        child->setMaxSize(Point(width, height));
        child->setSize(Point(width, height));
        return child;
    }

    std::unique_ptr<TestPane> pane;
    QX::QWL::BackgroundDrawingCanvas canvas;
};
} // namespace qwltest
