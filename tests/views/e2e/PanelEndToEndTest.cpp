// The control panel as a user meets it, on the real driver: starting without the device, plugging
// it in, an application that underruns, the system performance test with DPC stalls, and another
// panel's Reset. Input goes through the headless display at the widgets' rectangles; what the
// panel shows is read from the window's framebuffer (text on pixels); what the driver did is read
// back through a second client of its own.
#include "ViewsHarness.h"

#include "LinkedFonts.h"

#include "cplviews/ControlPanel.h"
#include "cplviews/DiagnosticsTab.h"
#include "cplviews/LatencyDisplay.h"

#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/Window.h"

#include <qorx4/ControlRecords.h>

#include "win/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

namespace viewstest
{
namespace
{
using QX::GP::String;

const String kNoDevice =
    u"No Kelvane Audio 2 found. Please make sure that the interface is plugged in.";
const String kConnected = u"Interface connected.";
const String kDropouts =
    u"Audio dropouts have been detected. This computer can not process all audio in real "
    u"time.\nTry increasing the USB Buffer Size to the next higher setting and check the "
    u"Troubleshooting Guide.";
const String kPerformance =
    u"Audio performance problems detected. This is most likely caused by your computer "
    u"configuration.\nTry increasing the USB Buffer Size to the next higher setting and check "
    u"the Troubleshooting Guide.";

const String kAdapted = u"Process Buffer was adapted to meet the USB Buffer. Increase Process "
                        u"Buffer if you still encounter audio problems.";

constexpr std::uint32_t kRed = 0xFFFF3333;
constexpr std::uint32_t kAmber = 0xFFE6B719;
constexpr std::uint32_t kGreen = 0xFF01A101;

// The default font where the build embeds none.
void linkDefaultFontIfMissing(HMODULE module)
{
    if (FindResourceA(module, MAKEINTRESOURCEA(1), "TTFd") == nullptr)
        QX::UIATest::linkFont(module, 1, "DejaVuSans.ttf");
}

std::uint64_t overallMaximum(const tLatencyReport& report)
{
    // An unaligned 64-bit word of the record.
    std::uint64_t value = 0;
    std::memcpy(&value,
                reinterpret_cast<const char*>(&report) + offsetof(tLatencyReport, overallMaxUs),
                sizeof value);
    return value;
}

class PanelEndToEnd : public ::testing::Test
{
protected:
    void start(bool plugged)
    {
        tHarnessOptions options;
        options.pluggedAtStart = plugged;
        options.linkResources = linkDefaultFontIfMissing;
        options.makeRoot = [this](QX::UIA::WindowBase& owner, AudioClient::Device* client)
        {
            auto made = ControlPanel::create(&owner, client);
            panel = made.get();
            return made;
        };
        options.windowCreated = [](QX::QWL::Widget& root)
        { static_cast<ControlPanel&>(root).initialize(); };
        options.deviceChanged = [this]
        {
            if (panel)
                panel->refreshFromDevice();
        };
        ASSERT_TRUE(harness.start(options));
    }

    // The info bar's message label, wherever the info bar is now.
    const QX::QWL::Widget* messageLabel() const
    {
        const QX::QWL::Widget* bar = harness.find(u"barInfo");
        return bar ? harness.findUnder(*bar, u"labelInfoMessage") : nullptr;
    }
    // Whether the info bar holds that message: its words as the message has them (the bar
    // breaks a long message into lines at blanks).
    ::testing::AssertionResult holdsMessage(const String& text) const
    {
        const QX::QWL::Widget* label = messageLabel();
        if (!label)
            return ::testing::AssertionFailure() << "no info bar";
        const auto words = [](String s)
        {
            std::replace(s.begin(), s.end(), u'\n', u' ');
            return s;
        };
        if (words(label->getText()) != words(text))
            return ::testing::AssertionFailure()
                   << "the info bar holds \""
                   << std::string(label->getText().begin(), label->getText().end()) << "\"";
        return ::testing::AssertionSuccess();
    }
    // Whether the info bar holds that message and shows all of it on the screen.
    ::testing::AssertionResult showsMessage(const String& text) const
    {
        if (::testing::AssertionResult held = holdsMessage(text); !held)
            return held;
        const QX::QWL::Widget* label = messageLabel();
        const tTextCheck check = harness.textOnPixels(*label, label->getText());
        if (!check)
            return ::testing::AssertionFailure() << check.detail;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult shows(const char16_t* id, const String& text) const
    {
        const tTextCheck check = harness.textOnPixels(id, text);
        if (!check)
            return ::testing::AssertionFailure() << check.detail;
        return ::testing::AssertionSuccess();
    }
    // Ticks until the info bar shows the text, at most ticks; the ticks it took, or -1.
    int ticksUntilMessage(const String& text, int ticks)
    {
        for (int i = 0; i <= ticks; ++i)
        {
            if (showsMessage(text))
                return i;
            harness.tick();
        }
        return -1;
    }
    String text(const char16_t* id) const
    {
        const QX::QWL::Widget* widget = harness.find(id);
        return widget ? widget->getText() : String(u"<missing>");
    }
    // What the info bar looks like: the pixel just inside its right edge, the background colour
    // its style gives it, and whether its icon shows ink.
    struct tInfoBarLook
    {
        std::uint32_t pixel = 0;
        std::uint32_t styled = 0;
        bool icon = false;
    };
    tInfoBarLook infoBarLook() const
    {
        tInfoBarLook look;
        const QX::QWL::Widget* bar = harness.find(u"barInfo");
        if (!bar)
            return look;
        look.pixel = harness.pixelOf(*bar, bar->getWidth() - 3, bar->getHeight() / 2);
        look.styled = bar->getPanelProperties()->getColor(
            QX::QWL::PanelProperties::eColorSlot_Background, false, 0);
        const QX::QWL::Widget* icon = harness.findUnder(*bar, u"labelInfoIcon");
        if (icon && icon->isShown())
            for (int y = 0; y < icon->getHeight() && !look.icon; ++y)
                for (int x = 0; x < icon->getWidth() && !look.icon; ++x)
                    look.icon = harness.pixelOf(*icon, x, y) != look.pixel;
        return look;
    }
    std::uint32_t foreground(const char16_t* id) const
    {
        const QX::QWL::Widget* widget = harness.find(id);
        return widget ? widget->getPanelProperties()->getColor(
                            QX::QWL::PanelProperties::eColorSlot_Foreground, false, 0)
                      : 0;
    }

    tDriverStatus driverStatus()
    {
        tDriverStatus status{};
        EXPECT_TRUE(harness.reader().getStatus(&status));
        return status;
    }
    tLatencyReport latencyReport()
    {
        tLatencyReport report{};
        EXPECT_TRUE(harness.reader().readLatencyReport(&report, sizeof report));
        return report;
    }
    const QX::QWL::Widget& latencyDisplay() const
    {
        const auto all = harness.findAll(u"barLatencyDisplay");
        for (const QX::QWL::Widget* widget : all)
            if (widget->getClassName() == u"LatencyDisplay")
                return *widget;
        ADD_FAILURE() << "no latency display";
        return *harness.root();
    }

    void TearDown() override
    {
        // Style-sheet errors, missing pictures or fonts, layout warnings: none.
        for (const String& message : harness.toolkitMessages())
            ADD_FAILURE() << "toolkit: " << std::string(message.begin(), message.end());
    }

    ViewsHarness harness;
    ControlPanel* panel = nullptr;
};

TEST_F(PanelEndToEnd, WithoutTheDeviceThenPluggedInThePanelShowsTheDriversDefaults)
{
    start(false);
    // At once: message 1, every value "-", the sections disabled.
    EXPECT_TRUE(showsMessage(kNoDevice));
    for (const char16_t* id : {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer",
                               u"readOnlyProcessingState", u"readOnlyLatency"})
    {
        EXPECT_TRUE(shows(id, u"-")) << "unplugged";
    }
    for (const char16_t* id : {u"barProcessing", u"barDeviceMonitor"})
    {
        ASSERT_NE(harness.find(id), nullptr);
        EXPECT_FALSE(harness.find(id)->isEnabled()) << "unplugged";
    }
    // The error look of the info bar, with its icon; the headline in its disabled colour.
    const tInfoBarLook error = infoBarLook();
    EXPECT_EQ(error.pixel, error.styled | 0xFF000000u);
    EXPECT_TRUE(error.icon);
    const std::uint32_t disabledHeadline = foreground(u"labelHeadlineProcessing");
    EXPECT_TRUE(shows(u"labelHeadlineProcessing", u"Audio Processing"));
    harness.saveShot("panel-unplugged");

    // Plugged in: the next poll, within 20 ticks, shows the driver's defaults.
    ASSERT_TRUE(harness.plug());
    const int took = ticksUntilMessage(kConnected, ControlPanel::kPollTicks);
    EXPECT_GE(took, 0) << "no \"Interface connected.\" within a poll";
    tStreamInfo info{};
    ASSERT_TRUE(harness.reader().getStreamInfo(&info));
    tBufferConfig config{};
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.frames, 256u);
    EXPECT_EQ(config.usbBufferMs, 3u);
    EXPECT_EQ(driverStatus().state, 0u);
    EXPECT_TRUE(shows(u"menuSampleRate", u"44100 Hz"));
    EXPECT_TRUE(shows(u"menuProcessBuffer", u"256 samples"));
    EXPECT_TRUE(shows(u"menuUSBBuffer", u"3 ms"));
    // The driver's output latency at 44100 Hz with a 3 ms USB buffer: the USB path,
    // (44100 x (3 + 2) x 2 + 500) div 2000 = 220 frames, the out ring's 2 ms,
    // (44100 x 2 + 500) div 1000 = 88, and the converters, (867 us x 44100 + 500) div 10^6 = 38:
    // 346 frames. With the 256 of the process buffer, 602 frames at 44.1 frames a millisecond
    // are 13.651 ms, shown to a tenth.
    EXPECT_EQ(info.outputLatency, 346u);
    EXPECT_TRUE(shows(u"readOnlyLatency", u"13.7 ms"));
    EXPECT_TRUE(shows(u"readOnlyProcessingState", u"Idle"));
    for (const char16_t* id : {u"barProcessing", u"barDeviceMonitor"})
        EXPECT_TRUE(harness.find(id)->isEnabled()) << "plugged";
    const tInfoBarLook ok = infoBarLook();
    EXPECT_EQ(ok.pixel, ok.styled | 0xFF000000u);
    EXPECT_NE(ok.pixel, error.pixel);
    EXPECT_TRUE(ok.icon);
    EXPECT_TRUE(shows(u"labelHeadlineProcessing", u"Audio Processing"));
    EXPECT_NE(foreground(u"labelHeadlineProcessing"), disabledHeadline) << "no disabled look";
    harness.saveShot("panel-connected");
}

TEST_F(PanelEndToEnd, AnUnderrunningApplicationGivesMessageSevenAndResetClearsIt)
{
    start(true);
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    ASSERT_GE(ticksUntilMessage(kConnected, ControlPanel::kPollTicks), 0);

    ASSERT_TRUE(harness.startUnderrunningClient());
    // More than ten underruns within five polls: message 7 (the USB buffer is 3 ms).
    EXPECT_GE(ticksUntilMessage(kDropouts, 5 * ControlPanel::kPollTicks), 0);
    EXPECT_GT(driverStatus().clientUnderruns, 10u);
    EXPECT_TRUE(shows(u"readOnlyNumClients", u"1"));
    harness.saveShot("panel-dropouts");

    // The application goes; the Drop-Out Detection's Reset clears the driver's counters and the
    // message.
    harness.stopUnderrunningClient();
    ASSERT_TRUE(harness.click(u"buttonResetDetection"));
    EXPECT_TRUE(showsMessage(kConnected));
    const tDriverStatus status = driverStatus();
    EXPECT_EQ(status.clientUnderruns, 0u);
    EXPECT_EQ(status.clientCount, 0u);
    harness.ticks(ControlPanel::kPollTicks);
    EXPECT_TRUE(shows(u"readOnlyUnderruns", u"0"));
    harness.ticks(5 * ControlPanel::kPollTicks);
    EXPECT_TRUE(showsMessage(kConnected)) << "the diagnosis came back";
}

TEST_F(PanelEndToEnd, AnotherPanelsResetRaisesNoDiagnosis)
{
    start(true);
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    // A few underruns, fewer than the eleven a diagnosis needs, seen by the panel's poll.
    ASSERT_TRUE(harness.startUnderrunningClient());
    std::uint32_t underruns = 0;
    for (int i = 0; i < 200 && underruns == 0; ++i)
    {
        harness.tick();
        underruns = driverStatus().clientUnderruns;
    }
    harness.stopUnderrunningClient();
    underruns = driverStatus().clientUnderruns;
    ASSERT_GT(underruns, 0u);
    ASSERT_LE(underruns, 10u);
    harness.ticks(ControlPanel::kPollTicks + 1);
    ASSERT_TRUE(shows(u"readOnlyUnderruns", String(1, char16_t(u'0' + underruns))));
    ASSERT_TRUE(showsMessage(kConnected));

    // Another panel resets the counters below what this one saw last.
    harness.reader().resetStatistics(0x10B);
    EXPECT_EQ(driverStatus().clientUnderruns, 0u);
    for (int poll = 0; poll < 6; ++poll)
    {
        harness.ticks(ControlPanel::kPollTicks);
        EXPECT_TRUE(showsMessage(kConnected)) << "poll " << poll;
    }
    EXPECT_TRUE(shows(u"readOnlyUnderruns", u"0"));
}

TEST_F(PanelEndToEnd, StartWithDpcStallsDrawsAmberRedAndClippedBarsThenMessageTwelveAndStopEnds)
{
    start(true);
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    ASSERT_GE(ticksUntilMessage(kConnected, ControlPanel::kPollTicks), 0);
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    EXPECT_EQ(latencyReport().running, 1);
    EXPECT_TRUE(shows(u"buttonStartTest", u"Stop"));

    // With a USB buffer of 3 ms the graph tops at 4500 us, turns amber above 1500 us and red
    // above 3000 us. Each stall is measured up to a millisecond short of its length, in a second
    // of its own.
    const std::uint32_t stalls[] = {2600, 4300, 9000};
    for (std::uint32_t stall : stalls)
    {
        harness.ticks(30);
        harness.stallDpcs(stall);
        harness.ticks(30);
    }
    harness.ticks(ControlPanel::kPollTicks);
    EXPECT_GE(overallMaximum(latencyReport()), 8000u);

    const QX::QWL::Widget& display = latencyDisplay();
    const int width = display.getWidth();
    const int height = display.getHeight();
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 10);
    std::set<std::uint32_t> colours;
    bool clipped = false;
    int bars = 0;
    for (int x = width - 4; x >= 0; x -= 5)
    {
        const std::uint32_t foot = harness.pixelOf(display, x, height - 1);
        if (foot != kGreen && foot != kAmber && foot != kRed)
            continue;
        ++bars;
        colours.insert(foot);
        // A bar is four pixels wide and one colour from its top to the bottom.
        EXPECT_EQ(harness.pixelOf(display, x + 3, height - 1), foot) << "bar at " << x;
        if (foot == kRed && harness.pixelOf(display, x, 0) == kRed)
            clipped = true;
    }
    EXPECT_GT(bars, 3);
    // The newest bar, at width - 4, stands for the value Current Latency shows. How a value
    // becomes a bar's height and colour is the graph's own rule, which its widget test pins.
    const String current = text(u"readOnlyCurrentLatency");
    ASSERT_GT(current.size(), 2u);
    ASSERT_EQ(current.substr(current.size() - 2), u"\u00B5s");
    const long value = std::stol(std::string(current.begin(), current.end() - 2));
    const auto& history = static_cast<const LatencyDisplay&>(display).getHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), value);
    const std::uint32_t newest = harness.pixelOf(display, width - 4, height - 1);
    EXPECT_TRUE(newest == kGreen || newest == kAmber || newest == kRed) << std::hex << newest;
    EXPECT_NE(harness.pixelOf(display, width - 5, height - 1), newest) << "no gap";
    EXPECT_EQ(colours, (std::set<std::uint32_t>{kGreen, kAmber, kRed}));
    EXPECT_TRUE(clipped) << "no bar reaches the top";
    EXPECT_TRUE(showsMessage(kPerformance));
    harness.saveShot("panel-latency");

    // Stop: the driver's meter stops, the button says Start again.
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    EXPECT_EQ(latencyReport().running, 0);
    EXPECT_TRUE(shows(u"buttonStartTest", u"Start"));
    EXPECT_TRUE(shows(u"readOnlyCurrentLatency", u"-"));
}

TEST_F(PanelEndToEnd, NinetySixKilohertzChosenFromTheMenuReachesTheDriverAndItsNineBuffers)
{
    start(true);
    ASSERT_GE(ticksUntilMessage(kConnected, ControlPanel::kPollTicks), 0);
    ASSERT_TRUE(harness.click(u"menuSampleRate"));
    EXPECT_EQ(harness.popupEntries(),
              (std::vector<String>{u"44100", u"48000", u"88200", u"96000"}));
    ASSERT_TRUE(harness.clickPopupEntry(u"96000"));
    EXPECT_TRUE(harness.popupEntries().empty()) << "the menu stayed open";
    tStreamInfo info{};
    ASSERT_TRUE(harness.reader().getStreamInfo(&info));
    EXPECT_EQ(info.sampleRate, 96000u);
    EXPECT_TRUE(shows(u"menuSampleRate", u"96000 Hz"));
    EXPECT_TRUE(showsMessage(kConnected));

    ASSERT_TRUE(harness.click(u"menuProcessBuffer"));
    EXPECT_EQ(harness.popupEntries(),
              (std::vector<String>{u"64 samples", u"96 samples", u"128 samples", u"192 samples",
                                   u"256 samples", u"384 samples", u"512 samples", u"1024 samples",
                                   u"2048 samples"}));
    harness.saveShot("panel-process-buffer-menu");
    // A second press on the button closes its menu.
    ASSERT_TRUE(harness.click(u"menuProcessBuffer"));
    EXPECT_TRUE(harness.popupEntries().empty());
}

TEST_F(PanelEndToEnd, AFourMillisecondUsbBufferAdaptsTheProcessBufferWithMessageNine)
{
    start(true);
    ASSERT_GE(ticksUntilMessage(kConnected, ControlPanel::kPollTicks), 0);
    ASSERT_TRUE(harness.click(u"menuSampleRate"));
    ASSERT_TRUE(harness.clickPopupEntry(u"48000"));
    ASSERT_TRUE(harness.click(u"menuProcessBuffer"));
    ASSERT_TRUE(harness.clickPopupEntry(u"64 samples"));
    tBufferConfig config{};
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    ASSERT_EQ(config.frames, 64u);

    // 4 ms at 48000 Hz needs 192 frames: preset 5, and message 9 in the information look.
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    ASSERT_TRUE(harness.clickPopupEntry(u"4 ms"));
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    EXPECT_EQ(config.presetIndex, 5u);
    EXPECT_EQ(config.frames, 192u);
    EXPECT_EQ(config.usbBufferMs, 4u);
    EXPECT_TRUE(showsMessage(kAdapted));
    EXPECT_TRUE(shows(u"menuProcessBuffer", u"192 samples"));
    EXPECT_TRUE(shows(u"menuUSBBuffer", u"4 ms"));
    const tInfoBarLook info = infoBarLook();
    EXPECT_EQ(info.pixel, info.styled | 0xFF000000u);
    EXPECT_FALSE(info.icon) << "the icon shows at level 2";
    harness.saveShot("panel-adapted");
}

TEST_F(PanelEndToEnd, UnpluggingWithADropDownOpenClosesItAndShowsMessageOne)
{
    start(true);
    ASSERT_GE(ticksUntilMessage(kConnected, ControlPanel::kPollTicks), 0);
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    ASSERT_EQ(harness.popupEntries(), (std::vector<String>{u"1 ms", u"2 ms", u"3 ms", u"4 ms"}));
    ASSERT_TRUE(harness.unplug());
    EXPECT_GE(ticksUntilMessage(kNoDevice, ControlPanel::kPollTicks), 0);
    EXPECT_TRUE(harness.popupEntries().empty()) << "the menu outlived the device";
    EXPECT_TRUE(shows(u"menuUSBBuffer", u"-"));
    // Opened now, the menu is empty.
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    EXPECT_TRUE(harness.popupEntries().empty());
}

} // namespace
} // namespace viewstest
