// The control panel as the root of a widget window on the headless display: the window takes
// the size of the selected page (header, button column and page with their margins) and keeps a
// client area of 0 x 0; once laid out, an idle panel presents nothing.
#include "WindowFixture.h"

#include "cplviews/ControlPanel.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/Window.h"
#include "qx/uia/detail/WindowImpl.h"

#include "ui/HeadlessBackend.h"

#include <functional>

namespace
{
using uiatest::pumpMessages;
using uiatest::sizedParams;
using tCreateParams = QX::UIA::WindowBase::tCreateParams;
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;
using QX::QWL::Point;
using QX::QWL::Rect;
using QX::QWL::Widget;

class PanelWindowTest : public uiatest::WindowFixture
{
protected:
    void SetUp() override
    {
        uiatest::WindowFixture::SetUp();
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    }
    void TearDown() override
    {
        panel.reset();
        window.reset();
        uiatest::WindowFixture::TearDown();
        QX::QWL::exit();
    }
    void build(int width, int height)
    {
        window = std::make_unique<WidgetWindow>();
        panel = ControlPanel::create(window.get(), nullptr);
        window->setRootWidget(panel, u"RootPanel");
        ASSERT_TRUE(window->create(sizedParams(
            tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, width, height)));
        window->show(true);
        pumpMessages();
        panel->initialize();
        tick();
    }
    void tick()
    {
        for (int i = 0; i < 3; ++i)
        {
            application->processTimers();
            pumpMessages();
        }
    }
    const Widget& find(const char16_t* id) const { return *findIn(panel, id); }
    static Widget::Ptr findIn(const Widget::Ptr& widget, const char16_t* id)
    {
        if (widget->getId().get() == id)
            return widget;
        for (const Widget::Ptr& child : widget->getChildren())
        {
            if (Widget::Ptr found = findIn(child, id))
                return found;
        }
        return nullptr;
    }
    // The client size the selected page asks for.
    Point pageSize() const
    {
        const Widget& stack = find(u"TabStack");
        const Widget& tabs = find(u"TabPanel");
        const Widget& buttons = find(u"ButtonPanel");
        const Widget& main = find(u"MainPanel");
        const Widget& header = find(u"HeaderPanel");
        const Rect s = stack.getOuterMargin(), t = tabs.getMargin(), b = buttons.getOuterMargin(),
                   m = main.getOuterMargin(), h = header.getOuterMargin();
        return Point(s.left + stack.getWidth() + s.right + t.left + t.right + b.left +
                         buttons.getWidth() + b.right + m.left + m.right,
                     s.top + stack.getHeight() + s.bottom + t.top + t.bottom + h.top +
                         header.getHeight() + h.bottom + m.top + m.bottom);
    }

    std::unique_ptr<WidgetWindow> window;
    std::shared_ptr<ControlPanel> panel;
};

TEST_F(PanelWindowTest, TheWindowTakesTheSizeOfTheSelectedPage)
{
    build(640, 480);
    const Point first = window->getSize(true);
    EXPECT_NE(first, Point(640, 480)) << "fitted to the page";
    EXPECT_EQ(first, pageSize());
    EXPECT_EQ(panel->getHelpManager().m_nRightLimit, first.x);
    panel->selectTab(ControlPanel::eTab_Diagnostics);
    tick();
    EXPECT_EQ(window->getSize(true), pageSize());
    EXPECT_NE(window->getSize(true), first) << "the Diagnostics page has another size";
    EXPECT_EQ(panel->getHelpManager().m_nRightLimit, window->getSize(true).x);
}

TEST_F(PanelWindowTest, AWindowWithoutAreaIsNotResized)
{
    build(0, 0);
    panel->selectTab(ControlPanel::eTab_Diagnostics);
    tick();
    EXPECT_EQ(window->getSize(true), Point(0, 0));
    EXPECT_EQ(panel->getHelpManager().m_nRightLimit, 0);
}

// Once laid out, a panel with nothing to show anew presents nothing, on either page and whatever
// the window's state: a maximised window, larger than the page, is not laid out and painted
// again on every tick.
TEST_F(PanelWindowTest, AnIdleWindowPresentsNothing)
{
    struct tCase
    {
        const char* name;
        ControlPanel::eTab tab;
        std::function<void(WidgetWindow&)> state;
    };
    const auto normal = [](WidgetWindow&) {};
    const auto maximised = [](WidgetWindow& w) { w.getImpl()->maximize(); };
    const tCase cases[] = {
        {"Audio Settings, normal", ControlPanel::eTab_AudioSettings, normal},
        {"Audio Settings, maximised", ControlPanel::eTab_AudioSettings, maximised},
        {"Diagnostics, normal", ControlPanel::eTab_Diagnostics, normal},
        {"Diagnostics, maximised", ControlPanel::eTab_Diagnostics, maximised},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        build(640, 480);
        panel->selectTab(c.tab);
        c.state(*window);
        tick();
        const auto id = reinterpret_cast<qxui::WindowId>(window->getHandle());
        const int settled = qxui::headless().presentCount(id);
        // Longer than a poll of the panel, so the poll runs too.
        for (int i = 0; i < ControlPanel::kPollTicks; ++i)
            tick();
        EXPECT_EQ(qxui::headless().presentCount(id), settled);
        panel.reset();
        window.reset();
    }
}

} // namespace
