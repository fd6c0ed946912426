// Widget windows end to end on the headless display: a standalone widget window paints its
// panels into the framebuffer on the tick, an injected move and click change the pixels on the
// next tick, a mark from another thread repaints on the next tick, a window without area is
// never painted, a label shows its text, a dialog over a root without size gets a 400 x 100
// client area, a dialog that is deactivated closes its popups, and an open popup holds the mouse's
// capture, so that a press outside the window closes it too.
#include "WidgetFixture.h"
#include "WindowFixture.h"

#include "LinkedFonts.h"

#include "qx/qwl/Dialog.h"
#include "qx/qwl/Popup.h"
#include "qx/qwl/TextPanel.h"
#include "qx/qwl/Window.h"
#include "qx/uia/AppModule.h"

#include "win/Dialogs.h"
#include "win/Mouse.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
using namespace qwltest;
using uiatest::pumpMessages;
using uiatest::sizedParams;
using tCreateParams = QX::UIA::WindowBase::tCreateParams;
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;

// Each test builds its own window through build() or a dialog; TearDown clears any dialog script,
// so a test that stops early at an ASSERT does not leave its script for the next test.
class WidgetWindowTest : public uiatest::WindowFixture
{
protected:
    void SetUp() override
    {
        uiatest::WindowFixture::SetUp();
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    }
    void TearDown() override
    {
        qxwin::setDialogScript(nullptr);
        window.reset();
        uiatest::WindowFixture::TearDown();
        QX::QWL::exit();
    }

    // A 100 x 60 window: a hover-sensitive panel at (10, 10) of 30 x 30 and a Bar at (50, 10).
    void build(int width = 100, int height = 60)
    {
        window = std::make_unique<WidgetWindow>();
        root = TestWidget::make(u"Root");
        // The root paints nothing, so the areas outside the two panels stay black in the
        // framebuffer.
        root->drawPanel = false;
        window->setRootWidget(root, u"root");
        panel = std::make_shared<TestWidget>();
        root->addChild(panel, u"panel");
        panel->setExplicitPosition(true);
        panel->setPosition(Point(10, 10));
        panel->setSize(Point(30, 30));
        // Only the panel reacts to hover and presses with other colours; the Bar keeps its colour,
        // which the checks use as a control.
        panel->setHoverSensitive(true);
        bar = std::make_shared<TestWidget>(u"Bar");
        root->addChild(bar, u"bar");
        bar->setExplicitPosition(true);
        bar->setPosition(Point(50, 10));
        bar->setSize(Point(30, 30));
        // The width and height are the client size, so a 100 x 60 build gives a framebuffer 100
        // pixels wide.
        ASSERT_TRUE(window->create(sizedParams(
            tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, width, height)));
        window->show(true);
        pumpMessages();
        // This first tick does the initial paint that every test reads.
        tick();
    }
    // One application tick and the paint it causes.
    void tick()
    {
        application->processTimers();
        pumpMessages();
    }
    qxui::WindowId id() const { return reinterpret_cast<qxui::WindowId>(window->getHandle()); }
    qxui::Framebuffer framebuffer() const
    {
        return qxui::headless().framebuffer(id()).value_or(qxui::Framebuffer());
    }

    std::unique_ptr<WidgetWindow> window;
    std::shared_ptr<TestWidget> root, panel, bar;
};

TEST_F(WidgetWindowTest, TheTickPaintsThePanelsIntoTheFramebuffer)
{
    build();
    EXPECT_TRUE(window->isTicking());
    const qxui::Framebuffer fb = framebuffer();
    ASSERT_EQ(fb.width(), 100);
    // The panel spans x 10..39, so both (10, 10) and (39, 25) lie on its one-pixel edge, while
    // (20, 20) is inside it.
    EXPECT_EQ(fb.pixel(20, 20), 0xFFC0C0C0u) << "interior";
    EXPECT_EQ(fb.pixel(10, 10), 0xFF808080u) << "edge";
    EXPECT_EQ(fb.pixel(39, 25), 0xFF808080u);
    EXPECT_EQ(fb.pixel(60, 20), 0xFF202020u) << "a Bar with the pointer elsewhere";
    EXPECT_EQ(fb.pixel(5, 5), 0xFF000000u) << "nothing painted there";
    if (const char* folder = std::getenv("QX_WIDGET_PNG_DIR"))
        fb.savePng(std::string(folder) + "/widget_window.png");
}

TEST_F(WidgetWindowTest, AnInjectedMoveAndClickChangeThePixelsOnTheNextTick)
{
    build();
    auto& display = qxui::headless();
    // An injected move only queues input; the panel's colour changes on the next tick, not when
    // the messages are pumped.
    display.injectMouseMove(id(), 20, 20);
    pumpMessages();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFFC0C0C0u) << "nothing before the tick";
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFFD0D0D0u) << "under the pointer";
    EXPECT_EQ(framebuffer().pixel(60, 20), 0xFF202020u);
    display.injectMouseButton(id(), 20, 20, 1, true);
    pumpMessages();
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFFB0B0B0u) << "pressed";
    display.injectMouseButton(id(), 20, 20, 1, false);
    pumpMessages();
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFFD0D0D0u);
    // The panel records every event it receives in order: enter, move, then three more event ids
    // from the press and release, compared here by number.
    EXPECT_EQ(panel->ids(), (std::vector<int>{QX::UIA::EVENT_MOUSE_ENTER, QX::UIA::EVENT_MOUSE_MOVE,
                                              100002, 100008, 100014}));
    // (90, 50) is outside both panels, so the hover ends and the next tick paints the panel's
    // normal interior again.
    display.injectMouseMove(id(), 90, 50);
    pumpMessages();
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFFC0C0C0u);
}

TEST_F(WidgetWindowTest, ACaptureLossClearsThePressAndTheHover)
{
    build();
    auto& display = qxui::headless();
    display.injectMouseButton(id(), 20, 20, 1, true);
    pumpMessages();
    tick();
    ASSERT_EQ(window->getPressedWidget(), panel.get());
    // A capture loss takes effect as soon as messages are pumped: the press and the hover are
    // cleared before any tick, and the tick then repaints the panel.
    display.injectCaptureLoss(id());
    pumpMessages();
    EXPECT_EQ(window->getPressedWidget(), nullptr);
    EXPECT_EQ(window->getHoverWidget(), nullptr);
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFFC0C0C0u);
}

TEST_F(WidgetWindowTest, AnInvalidateFromAnotherThreadRepaintsOnTheNextTick)
{
    build();
    // The colour is written on the other thread and read by onDraw on the test thread, so it is
    // atomic.
    std::atomic<u32> colour{0xFF0000FF};
    // With its panel drawing turned off, the panel's pixels come only from onDraw.
    panel->drawPanel = false;
    panel->onDraw = [&](QX::QWL::PaintContext& context)
    { context.drawRect(Rect(0, 0, 30, 30), colour.load(), 0); };
    panel->invalidate(0);
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFF0000FFu);
    // The other thread only changes the colour and marks the panel; nothing is painted until the
    // test thread ticks, as the check after join shows.
    std::thread other(
        [&]
        {
            colour = 0xFF00FF00;
            panel->invalidate(0);
        });
    other.join();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFF0000FFu);
    tick();
    EXPECT_EQ(framebuffer().pixel(20, 20), 0xFF00FF00u);
    EXPECT_EQ(framebuffer().pixel(60, 20), 0xFF202020u) << "the rest is left alone";
    // onDraw captures the local colour by reference and the panel outlives this test body, so the
    // handler is cleared before the body returns.
    panel->onDraw = nullptr;
}

TEST_F(WidgetWindowTest, AWindowWithoutAreaIsSizedButNeverPainted)
{
    // A 0 x 0 client area: the ticks run, but neither panel is drawn.
    build(0, 0);
    tick();
    tick();
    EXPECT_EQ(window->getSize(true), QX::UIA::Point(0, 0));
    EXPECT_EQ(panel->draws, 0);
    EXPECT_EQ(bar->draws, 0);
    // Once the window has an area, the next tick draws the panel.
    window->setSize(QX::UIA::Point(100, 60), true);
    pumpMessages();
    tick();
    EXPECT_GT(panel->draws, 0);
}

TEST_F(WidgetWindowTest, DestroyingTheWindowStopsItsTimer)
{
    build();
    window->destroyWindow();
    pumpMessages();
    EXPECT_FALSE(window->isTicking());
    // Destroying the window leaves the application with no timers.
    EXPECT_EQ(application->getFirstTimer(), nullptr);
}

TEST_F(WidgetWindowTest, ADialogOverARootWithoutSizeHasA400By100ClientArea)
{
    uiatest::TestStandaloneWindow owner;
    ASSERT_TRUE(owner.create(sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 300, 200)));
    owner.show(true);
    pumpMessages();
    QX::QWL::Dialog dialog;
    auto dialogRoot = TestWidget::make(u"Root");
    dialog.setRootWidget(dialogRoot, u"dialog");
    QX::UIA::Point client, child;
    QX::UIA::Point paneSize;
    bool childTicking = false;
    // The script runs while the dialog is modal, inside create; it records the sizes, then ends
    // the modal loop so that create returns.
    qxwin::setDialogScript(
        [&](HWND)
        {
            client = dialog.getSize(true);
            child = dialog.getWidgetWindow().getSize(true);
            paneSize = dialog.getWidgetWindow().Pane::getSize();
            childTicking = dialog.getWidgetWindow().isTicking();
            dialog.endModal();
        });
    EXPECT_TRUE(dialog.create(tCreateParams()));
    // The dialog's client area, the widget window, its pane and the root all report 400 x 100,
    // because the root asks for no size.
    EXPECT_EQ(client, QX::UIA::Point(400, 100));
    EXPECT_EQ(child, QX::UIA::Point(400, 100));
    EXPECT_EQ(paneSize, QX::UIA::Point(400, 100));
    EXPECT_EQ(dialogRoot->getSize(), Point(400, 100));
    EXPECT_TRUE(childTicking);
    // After the modal loop has ended, the child widget window no longer ticks.
    EXPECT_FALSE(dialog.getWidgetWindow().isTicking()) << "stopped with the dialog";
    qxwin::setDialogScript(nullptr);
}
// A dialog that stops being the active window (a press went to another program's window) closes
// the popups open in its client area, as a widget window does.
TEST_F(WidgetWindowTest, ADialogThatIsDeactivatedClosesItsPopups)
{
    uiatest::TestStandaloneWindow owner;
    ASSERT_TRUE(owner.create(sizedParams(tCreateParams::FIELD_SIZE, 0, 0, 300, 200)));
    owner.show(true);
    pumpMessages();
    QX::QWL::Dialog dialog;
    auto dialogRoot = TestWidget::make(u"Root");
    dialog.setRootWidget(dialogRoot, u"dialog");
    std::size_t openBefore = 0, openAfter = 0;
    qxwin::setDialogScript(
        [&](HWND box)
        {
            // The popup is added while the dialog is running, and the tick registers it as an open
            // popup.
            auto popup = std::make_shared<TestWidget>();
            dialogRoot->addChild(popup, u"popup");
            popup->setPopup(true);
            dialog.getWidgetWindow().tick();
            openBefore = dialog.getWidgetWindow().getPopups().size();
            // SendMessageW delivers the deactivation before it returns, so the count read next
            // already reflects the popups being closed.
            SendMessageW(box, WM_ACTIVATE, WA_INACTIVE, 0);
            openAfter = dialog.getWidgetWindow().getPopups().size();
            dialog.endModal();
        });
    EXPECT_TRUE(dialog.create(tCreateParams()));
    EXPECT_EQ(openBefore, 1u);
    EXPECT_EQ(openAfter, 0u);
    qxwin::setDialogScript(nullptr);
}

// A popup that closes on a press elsewhere holds the capture while it is open, through the
// presses in it, so that a press outside the window, on the desktop or another program's window,
// comes to the window and closes it; the capture goes back once that press is let go.
TEST_F(WidgetWindowTest, AnOpenPopupHoldsTheCaptureUntilAPressOutsideTheWindowClosesIt)
{
    build();
    const HWND handle = static_cast<HWND>(window->getHandle());
    // The popup is attached to the panel and placed below the panel's own 0..30 area.
    auto popup = std::make_shared<QX::QWL::Popup>(true);
    panel->addChild(popup, u"popup");
    auto content = std::make_shared<TestWidget>();
    popup->addChild(content, u"content");
    content->setMinSize(Point(20, 20));
    popup->setAnchor(QX::QWL::Rect(0, 0, 30, 30), QX::QWL::Popup::eSide_Below);
    // The tick opens the popup, and the window then takes the mouse capture.
    tick();
    ASSERT_EQ(window->getPopups().size(), 1u);
    EXPECT_EQ(GetCapture(), handle) << "opened";
    auto& display = qxui::headless();
    // Point (1, 1) of the popup in window coordinates, so the click lands inside the popup and
    // does not close it.
    const QX::QWL::Point inPopup = popup->localToWindow(1, 1);
    display.injectMouseButton(id(), inPopup.x, inPopup.y, 1, true);
    display.injectMouseButton(id(), inPopup.x, inPopup.y, 1, false);
    pumpMessages();
    ASSERT_EQ(window->getPopups().size(), 1u);
    EXPECT_EQ(GetCapture(), handle) << "after a click in the popup";
    // (-40, 300) lies outside the 100 x 60 window; it reaches the window only because the window
    // holds the capture.
    display.injectMouseButton(id(), -40, 300, 1, true);
    pumpMessages();
    tick();
    EXPECT_TRUE(window->getPopups().empty()) << "a press outside the window closes it";
    // The popup is already closed, but the capture is kept until the outside press is let go.
    EXPECT_EQ(GetCapture(), handle) << "while that press is down";
    display.injectMouseButton(id(), -40, 300, 1, false);
    pumpMessages();
    EXPECT_EQ(GetCapture(), nullptr);
}

// A label that paints its panel and its text with the style's colours.
class LabelWidget : public QX::QWL::TextPanel<TestWidget>
{
public:
    LabelWidget() : QX::QWL::TextPanel<TestWidget>() {}
    void draw(QX::QWL::PaintContext& context) override
    {
        // The TestWidget panel is drawn first and the text on top of it, using the style's
        // foreground colour.
        TestWidget::draw(context);
        drawer.drawTextPart(*this, getText(), context, getTextDirection());
    }
};

TEST_F(WidgetWindowTest, ALabelShowsItsTextInTheForegroundColourInsideItsPanel)
{
    ASSERT_NE(QX::UIA::AppModule::getInstance(), nullptr);
    const HMODULE program = QX::UIA::AppModule::getInstance()->getInstanceHandle();
    // The font is linked into the program module for this test only; removeResources at the end
    // takes it out again.
    ASSERT_TRUE(QX::UIATest::linkFont(program, 1, "DejaVuSans.ttf"));
    build(160, 80);
    auto label = std::make_shared<LabelWidget>();
    root->addChild(label, u"label");
    label->setExplicitPosition(true);
    label->setPosition(Point(10, 44));
    // Margins of 3 at the sides and 1 above and below; with auto-size the label grows around its
    // text, so it ends up wider than 60.
    label->setMargin(Rect(3, 1, 3, 1));
    label->setAutoSize(true);
    label->setText(u"Kelvane 48 kHz");
    tick();
    tick();
    const qxui::Framebuffer fb = framebuffer();
    EXPECT_GT(label->getWidth(), 60);
    int dark = 0;
    for (int y = label->getWindowPosition().y;
         y < label->getWindowPosition().y + label->getHeight(); ++y)
    {
        // Pixels whose blue byte is below 0x40 are counted; the panel's greys are 0x80 and 0xC0,
        // so only text pixels count.
        for (int x = 10; x < 10 + label->getWidth(); ++x)
            dark += (fb.pixel(x, y) & 0xFF) < 0x40;
    }
    EXPECT_GT(dark, 30) << "black text on the grey panel";
    // (10, 44) is the label's top-left corner, on the panel's edge.
    EXPECT_EQ(fb.pixel(10, 44), 0xFF808080u) << "the label's edge";
    if (const char* folder = std::getenv("QX_WIDGET_PNG_DIR"))
        fb.savePng(std::string(folder) + "/widget_label.png");
    qxwin::removeResources(program);
}

} // namespace
