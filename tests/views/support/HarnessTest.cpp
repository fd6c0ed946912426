// The harness on a root of plain controls: both clocks move by one tick at a time, a click at a
// widget's rectangle reaches it and its effect shows in the framebuffer, text on pixels tells
// the shown text from another, an open popup's entry is chosen by its text, and the device, a
// second client, an underrunning client and DPC stalls act on the real driver.
#include "ViewsHarness.h"

#include "LinkedFonts.h"

#include <qorx4/ControlRecords.h>

#include "qx/qwl/Bar.h"
#include "qx/qwl/Button.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/Popup.h"

#include "win/Resources.h"
#include "win/TickCount.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace viewstest
{
namespace
{
// A bar that counts its widget timer, restarted for 20 ticks each time as the control panel's.
class CountingBar : public QX::QWL::Bar
{
public:
    // Reports the plain bar's class name, so this subclass is taken for a Bar wherever the toolkit
    // or the harness compares class names.
    QX::GP::String getClassName() const override { return u"Bar"; }
    // Each firing is counted and starts the timer again for 20 application ticks, so it fires on
    // every twentieth tick. The first test counts on exactly that spacing.
    void onTimer() override
    {
        ++timers;
        startTimer(20);
    }
    // Count of timer firings, read by the tick test before and after it advances the clock.
    int timers = 0;
};

// Top to bottom: a label, a button that counts its clicks into the label, and a button that
// opens a popup with one entry.
struct tPlainRoot
{
    std::shared_ptr<CountingBar> root;
    std::shared_ptr<QX::QWL::Label> label;
    std::shared_ptr<QX::QWL::Button> count;
    std::shared_ptr<QX::QWL::Button> open;
    std::shared_ptr<QX::QWL::Popup> popup;
    // Clicks on btnCount. The handler writes this count into the label.
    int clicks = 0;
    // Text of the popup entry that was clicked. It stays empty until an entry's handler runs.
    QX::GP::String chosen;

    // Each child is added under its id before init gives it its text. The handlers capture this,
    // so the struct must outlive the widgets it builds.
    std::shared_ptr<QX::QWL::Widget> make()
    {
        root = std::make_shared<CountingBar>();
        root->setOrientation(16, nullptr);
        label = std::make_shared<QX::QWL::Label>();
        label->setAutoSize(true);
        root->addChild(label, u"labelHello");
        label->init(u"Hello, pixels", nullptr);
        count = std::make_shared<QX::QWL::Button>();
        root->addChild(count, u"btnCount");
        count->init(u"Count", nullptr);
        // Builds the label text from one character, '0' plus the count. The first click gives
        // "Clicked 1". Only counts up to 9 give a digit.
        count->setClickedHandler(
            [this](const QX::QWL::Button::tSignalData*)
            { label->setText(u"Clicked " + QX::GP::String(1, u'0' + ++clicks)); });
        open = std::make_shared<QX::QWL::Button>();
        root->addChild(open, u"btnOpen");
        open->init(u"Open", nullptr);
        open->setClickedHandler([this](const QX::QWL::Button::tSignalData*) { openPopup(); });
        return root;
    }

    // Each click makes a new popup, replacing the one held before. It is anchored below the open
    // button, using the button's own rectangle from (0, 0) to its width and height. The popup test
    // checks that the entry's top is not above that button's bottom.
    void openPopup()
    {
        popup = std::make_shared<QX::QWL::Popup>(true);
        auto entry = std::make_shared<QX::QWL::Button>();
        entry->setAutoSize(true);
        popup->addChild(entry, u"entry");
        entry->init(u"Forty-two", nullptr);
        entry->setClickedHandler(
            [this](const QX::QWL::Button::tSignalData*)
            {
                chosen = u"Forty-two";
                // Closing the popup is what leaves popupEntries empty after the entry is chosen.
                popup->close();
            });
        open->addChild(popup, u"popup");
        popup->setAnchor(QX::QWL::Rect(0, 0, open->getWidth(), open->getHeight()),
                         QX::QWL::Popup::eSide_Below);
    }
};

// The default font where no resources are embedded yet.
void linkDefaultFontIfMissing(HMODULE module)
{
    // Links the font as resource 1 of type "TTFd" only when none is there, so a font that is
    // already embedded is not linked a second time.
    if (FindResourceA(module, MAKEINTRESOURCEA(1), "TTFd") == nullptr)
        QX::UIATest::linkFont(module, 1, "DejaVuSans.ttf");
}

class ViewsHarnessTest : public ::testing::Test
{
protected:
    void start(bool plugged = true)
    {
        tHarnessOptions options;
        options.makeRoot = [this](QX::UIA::WindowBase&, AudioClient::Device* client)
        {
            // The root is made with the harness's own client, not a second connection.
            EXPECT_EQ(client, &harness.client());
            return plain.make();
        };
        options.windowCreated = [this](QX::QWL::Widget& root)
        {
            EXPECT_EQ(&root, plain.root.get());
            // The first countdown of 20 ticks starts here. The bar's onTimer keeps restarting it.
            plain.root->startTimer(20);
        };
        options.linkResources = linkDefaultFontIfMissing;
        options.pluggedAtStart = plugged;
        ASSERT_TRUE(harness.start(options));
    }

    // Declared before harness, so it is destroyed after it. The harness's shutDown then tears down
    // the window while the widgets and the handlers that capture plain are still alive.
    tPlainRoot plain;
    ViewsHarness harness;
};

// start already ran one tick. The single tick here plus five more make six, which is 240000 µs on
// the driver and 240 ms on GetTickCount.
TEST_F(ViewsHarnessTest, EachTickRunsTheKernelThenTheWindowSystemFortyMilliseconds)
{
    start();
    const std::int64_t kernel = harness.driver().nowMicroseconds();
    const DWORD windows = GetTickCount();
    harness.tick();
    EXPECT_EQ(harness.driver().nowMicroseconds() - kernel, 40000);
    EXPECT_EQ(GetTickCount() - windows, 40u);
    harness.ticks(5);
    EXPECT_EQ(harness.driver().nowMicroseconds() - kernel, 6 * 40000);
    EXPECT_EQ(GetTickCount() - windows, 6 * 40u);

    // A widget timer of 20 application ticks runs on the twentieth.
    const int before = plain.root->timers;
    // Waits for the first firing, with a cap of 100 ticks so a timer that never fires ends the
    // loop.
    int ticks = 0;
    while (plain.root->timers == before && ticks < 100)
    {
        harness.tick();
        ++ticks;
    }
    EXPECT_LE(ticks, 20);
    // Right after a firing the timer has restarted. Nineteen ticks pass without a firing, and the
    // twentieth adds one.
    const int startedAt = plain.root->timers;
    harness.ticks(19);
    EXPECT_EQ(plain.root->timers, startedAt);
    harness.tick();
    EXPECT_EQ(plain.root->timers, startedAt + 1);
}

TEST_F(ViewsHarnessTest, AClickAtAWidgetShowsItsEffectInTheFramebufferAsText)
{
    start();
    EXPECT_TRUE(harness.client().isOpen());
    const qxui::Framebuffer fb = harness.framebuffer();
    // The framebuffer has the client size that start passes to window creation.
    EXPECT_EQ(fb.width(), 480);
    EXPECT_EQ(fb.height(), 360);
    const tTextCheck shown = harness.textOnPixels(u"labelHello", u"Hello, pixels");
    EXPECT_TRUE(shown) << shown.detail;
    // Both near misses must fail: one character is changed in the first, and one space is doubled
    // in the second.
    EXPECT_FALSE(harness.textOnPixels(u"labelHello", u"Hello, pixel!"));
    EXPECT_FALSE(harness.textOnPixels(u"labelHello", u"Hello,  pixels"));

    ASSERT_TRUE(harness.click(u"btnCount"));
    EXPECT_EQ(plain.clicks, 1);
    const tTextCheck changed = harness.textOnPixels(u"labelHello", u"Clicked 1");
    EXPECT_TRUE(changed) << changed.detail;
    EXPECT_FALSE(harness.textOnPixels(u"labelHello", u"Hello, pixels")) << "stale text";
    harness.saveShot("harness-plain");

    // Elsewhere nothing is clicked.
    harness.clickAt(470, 350);
    // The point near the bottom-right corner of the 480 x 360 window misses btnCount, so the count
    // stays at 1.
    EXPECT_EQ(plain.clicks, 1);
}

TEST_F(ViewsHarnessTest, TextCutAtTheLabelsEdgeIsClippedWhateverThePixelsSay)
{
    start();
    // A maximum width of 40 with auto-size leaves the longer text cut at the label's edge. The
    // check must report it through its "is clipped" detail, not through a pixel comparison.
    plain.label->setMaxSize(QX::QWL::Point(40, 0));
    plain.label->setText(u"Hello, clipped pixels");
    // One tick lets the label lay itself out again and redraw before its width is read.
    harness.tick();
    ASSERT_EQ(plain.label->getWidth(), 40);
    const tTextCheck check = harness.textOnPixels(u"labelHello", u"Hello, clipped pixels");
    EXPECT_FALSE(check);
    EXPECT_NE(check.detail.find("is clipped"), std::string::npos) << check.detail;
}

TEST_F(ViewsHarnessTest, AnOpenPopupsEntryIsChosenByItsText)
{
    start();
    EXPECT_TRUE(harness.popupEntries().empty());
    ASSERT_TRUE(harness.click(u"btnOpen"));
    EXPECT_EQ(harness.popupEntries(), std::vector<QX::GP::String>{u"Forty-two"});
    EXPECT_EQ(harness.findPopupEntry(u"Forty-three"), nullptr);
    const QX::QWL::Widget* entry = harness.findPopupEntry(u"Forty-two");
    ASSERT_NE(entry, nullptr);
    const ViewsHarness::tRect below = ViewsHarness::windowRect(*entry);
    // The entry lies below the button that opened it, in window coordinates.
    EXPECT_GE(below.top, ViewsHarness::windowRect(*plain.open).bottom);
    const tTextCheck shown = harness.textOnPixels(*entry, u"Forty-two");
    EXPECT_TRUE(shown) << shown.detail;
    ASSERT_TRUE(harness.clickPopupEntry(u"Forty-two"));
    EXPECT_EQ(plain.chosen, u"Forty-two");
    EXPECT_TRUE(harness.popupEntries().empty());
}

TEST_F(ViewsHarnessTest, TheDeviceComesAndGoesForTheClient)
{
    start(false);
    EXPECT_FALSE(harness.client().isOpen());
    // deviceChanges counts each run of the client's connect callback. Plugging makes it 1 and
    // unplugging makes it 2.
    EXPECT_EQ(harness.deviceChanges(), 0);
    ASSERT_TRUE(harness.plug());
    EXPECT_TRUE(harness.client().isOpen());
    EXPECT_EQ(harness.deviceChanges(), 1);
    ASSERT_TRUE(harness.unplug());
    EXPECT_FALSE(harness.client().isOpen());
    EXPECT_EQ(harness.deviceChanges(), 2);
    ASSERT_TRUE(harness.plug());
    // A tick after the second plug, then the lazily made reader connects and must find the device
    // too.
    harness.tick();
    EXPECT_TRUE(harness.client().isOpen());
    EXPECT_TRUE(harness.reader().isOpen());
}

TEST_F(ViewsHarnessTest, TheUnderrunningClientIsCountedAndTheReaderSeesIt)
{
    start();
    // Zeroed, so a field that getStatus does not fill reads 0.
    tDriverStatus status{};
    ASSERT_TRUE(harness.reader().getStatus(&status));
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_EQ(status.clientUnderruns, 0u);
    // The extra client must be counted as one client while it is registered, and as none again
    // once it is stopped.
    ASSERT_TRUE(harness.startUnderrunningClient());
    harness.ticks(10);
    ASSERT_TRUE(harness.reader().getStatus(&status));
    EXPECT_EQ(status.clientCount, 1u);
    EXPECT_EQ(status.state, 1u);
    EXPECT_GT(status.clientUnderruns, 0u);
    harness.stopUnderrunningClient();
    ASSERT_TRUE(harness.reader().getStatus(&status));
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_EQ(status.state, 0u);
}

TEST_F(ViewsHarnessTest, AStallOfTheDpcsIsWhatTheLatencyTestMeasures)
{
    start();
    AudioClient::Device& reader = harness.reader();
    // The latency check reports success as 0.
    ASSERT_EQ(reader.startLatencyCheck(), 0u);
    harness.ticks(5);
    harness.stallDpcs(6000);
    harness.ticks(30);
    tLatencyReport report{};
    ASSERT_TRUE(reader.readLatencyReport(&report, sizeof report));
    EXPECT_EQ(report.running, 1);
    // The maximum is an unaligned 64-bit word of the record.
    std::uint64_t overall = 0;
    std::memcpy(&overall,
                reinterpret_cast<const char*>(&report) + offsetof(tLatencyReport, overallMaxUs),
                sizeof overall);
    // A stall of 6000 µs must show as a maximum between 5000 and 6000 µs.
    EXPECT_GE(overall, 5000u);
    EXPECT_LE(overall, 6000u);
    EXPECT_EQ(reader.stopLatencyCheck(), 0u);
}
} // namespace
} // namespace viewstest
