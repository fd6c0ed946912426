// The control panel on the real driver (in process, virtual clock): the driver's values once
// connected and "-" once unplugged, the underrun diagnosis with its two Reset buttons and a
// reset by another client, the latency test's bars, verdict and stop with the panel, the About
// lines, the troubleshooting guide, long help texts, texts on pixels, the poll only while drawn,
// a custom process buffer, the menus per sample rate and the process buffer adapted to the USB
// buffer.
#include "ViewsHarness.h"

#include "cplviews/AudioSettingsTab.h"
#include "cplviews/ControlPanel.h"
#include "cplviews/DiagnosticsTab.h"
#include "cplviews/InfoBar.h"

#include "PrivateRegistryFolder.h"

#include "qx/gp/ApplicationName.h"
#include "qx/qwl/Window.h"

#include "ui/HeadlessBackend.h"
#include "win/Errors.h"
#include "win/MessageBox.h"
#include "win/Registry.h"
#include "win/Shell.h"

#include <qorx4/ControlRecords.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace viewstest
{
namespace
{
using QX::GP::String;

// Runs the real control panel inside a ViewsHarness. Each test calls start() first, because panel
// and the harness's window only exist after it.
class PanelDeviceTest : public ::testing::Test
{
protected:
    // A test's message-box sink records into its own locals: none outlives the test, however it
    // ended.
    void TearDown() override { qxwin::setMessageBoxSink(nullptr); }

    // initialTab, when given, is set on the panel before initialize() is called. With
    // followDeviceChanges false, only the panel's own poll can notice a plug or unplug.
    void start(bool plugged = true, const char16_t* initialTab = nullptr,
               bool followDeviceChanges = true)
    {
        tHarnessOptions options;
        options.pluggedAtStart = plugged;
        // panel keeps a non-owning pointer to the root that the harness takes over. It stays null
        // until the harness builds the window.
        options.makeRoot = [this](QX::UIA::WindowBase& owner, AudioClient::Device* client)
        {
            auto made = ControlPanel::create(&owner, client);
            panel = made.get();
            return made;
        };
        options.windowCreated = [initialTab](QX::QWL::Widget& root)
        {
            auto& created = static_cast<ControlPanel&>(root);
            if (initialTab)
                created.setInitialTab(initialTab);
            created.initialize();
        };
        // The program refreshes the panel when the client reports a device change.
        if (followDeviceChanges)
        {
            // Without this hook, an unplug would refresh the panel even while it is not drawn.
            // ThePollWorksOnlyWhileThePanelIsDrawn turns the hook off for that reason.
            options.deviceChanged = [this]
            {
                if (panel)
                    panel->refreshFromDevice();
            };
        }
        ASSERT_TRUE(harness.start(options));
        // Advancing one tick past a poll period makes sure at least one poll has run before the
        // test reads the panel.
        harness.ticks(ControlPanel::kPollTicks + 1);
    }
    String text(const char16_t* id) const
    {
        const QX::QWL::Widget* widget = harness.find(id);
        // An unknown id yields "<missing>", so a text comparison fails with a readable value
        // instead of dereferencing null.
        return widget ? widget->getText() : String(u"<missing>");
    }
    // Polls until the panel shows that message, at most count polls.
    bool waitForMessage(int id, int polls)
    {
        // Each round advances one poll period. The loop stops early once the id is shown, and the
        // final check also counts a message that appeared on the last poll.
        for (int i = 0; i < polls && panel->getMessageId() != id; ++i)
            harness.ticks(ControlPanel::kPollTicks);
        return panel->getMessageId() == id;
    }
    tLatencyReport latencyReport()
    {
        // The report starts zeroed, and the read's result is not checked. Callers see the zeroed
        // fields wherever the read leaves them unset.
        tLatencyReport report{};
        harness.reader().readLatencyReport(&report, sizeof report);
        return report;
    }

    ViewsHarness harness;
    ControlPanel* panel = nullptr;
};

TEST_F(PanelDeviceTest, ConnectedThePanelShowsTheDriversValues)
{
    // Every value on the page is compared with what the reader returns from the driver, so the
    // test holds for whatever the driver reports. The defaults are then pinned separately.
    start();
    EXPECT_TRUE(panel->isDeviceConnected());
    EXPECT_EQ(panel->getMessageId(), 0);
    EXPECT_EQ(text(u"labelInfoMessage"), u"Interface connected.");
    tStreamInfo info{};
    tBufferConfig config{};
    ASSERT_TRUE(harness.reader().getStreamInfo(&info));
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    // The sample rate menu shows the rate followed by " Hz". The process buffer shows frames with
    // " samples", and the USB buffer shows milliseconds with " ms".
    EXPECT_EQ(text(u"menuSampleRate"), String::fromAscii(std::to_string(info.sampleRate)) + u" Hz");
    EXPECT_EQ(text(u"menuProcessBuffer"),
              String::fromAscii(std::to_string(config.frames)) + u" samples");
    EXPECT_EQ(text(u"menuUSBBuffer"),
              String::fromAscii(std::to_string(config.usbBufferMs)) + u" ms");
    EXPECT_EQ(text(u"readOnlyProcessingState"), u"Idle");
    // The driver's defaults: 44100 Hz, 256 frames and a 3 ms USB buffer, for which the driver
    // adds the USB path, (44100 x (3 + 2) x 2 + 500) div 2000 = 220 frames, the out ring's 2 ms,
    // (44100 x 2 + 500) div 1000 = 88, and the converters, (867 us x 44100 + 500) div 10^6 = 38:
    // 346 frames. 602 frames at 44.1 a millisecond are 13.651 ms, shown to a tenth.
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.frames, 256u);
    EXPECT_EQ(config.usbBufferMs, 3u);
    EXPECT_EQ(info.outputLatency, 346u);
    EXPECT_EQ(text(u"readOnlyLatency"), u"13.7 ms");
    EXPECT_TRUE(harness.find(u"barProcessing")->isEnabled());
    EXPECT_TRUE(harness.find(u"barErrorDetection")->isEnabled());
}

TEST_F(PanelDeviceTest, UnderrunsGiveMessageSevenThatOnlyTheirOwnResetClears)
{
    start(true, u"diagnostics");
    ASSERT_EQ(panel->getCurrentTab(), ControlPanel::eTab_Diagnostics);
    ASSERT_TRUE(harness.startUnderrunningClient());
    // The diagnosis is allowed up to six polls to appear after the underrunning client starts. The
    // streamed id is printed if it never does.
    ASSERT_TRUE(waitForMessage(7, 6)) << panel->getMessageId();
    EXPECT_EQ(panel->getDiagnosticsTab()->getDiagnosis(), 2);
    EXPECT_EQ(panel->getMessageLevel(), 1);
    harness.stopUnderrunningClient();
    harness.ticks(ControlPanel::kPollTicks);

    // The Connection Monitor's Reset is about data errors: the underrun message stays.
    ASSERT_TRUE(harness.click(u"buttonResetMonitor"));
    harness.ticks(ControlPanel::kPollTicks);
    EXPECT_EQ(panel->getMessageId(), 7);
    EXPECT_EQ(panel->getDiagnosticsTab()->getDiagnosis(), 2);

    // The detection Reset clears the panel's diagnosis and message at once, and the driver's
    // underrun counter as well. Three more polls then find nothing to raise message 7 again.
    ASSERT_TRUE(harness.click(u"buttonResetDetection"));
    EXPECT_EQ(panel->getDiagnosticsTab()->getDiagnosis(), 0);
    EXPECT_EQ(panel->getMessageId(), 0);
    tDriverStatus status{};
    ASSERT_TRUE(harness.reader().getStatus(&status));
    EXPECT_EQ(status.clientUnderruns, 0u);
    harness.ticks(3 * ControlPanel::kPollTicks);
    EXPECT_EQ(panel->getMessageId(), 0);
    EXPECT_EQ(text(u"readOnlyUnderruns"), u"0");
}

TEST_F(PanelDeviceTest, AResetByAnotherClientRaisesNoDiagnosis)
{
    start(true, u"diagnostics");
    ASSERT_TRUE(harness.startUnderrunningClient());
    // A few periods of underruns, then the other client clears the counters before the poll.
    tDriverStatus status{};
    // The loop stops at the first tick whose status shows an underrun, within at most one poll
    // period. The reset below can then clear the counters before the panel's next poll sees them.
    for (int tick = 0; tick < ControlPanel::kPollTicks && status.clientUnderruns == 0; ++tick)
    {
        harness.ticks(1);
        ASSERT_TRUE(harness.reader().getStatus(&status));
    }
    harness.stopUnderrunningClient();
    ASSERT_GT(status.clientUnderruns, 0u) << "nothing for the reset to clear";
    // This is the same reset flag the Diagnostics tab uses, but it is sent through the reader, so
    // the panel takes no part in it.
    harness.reader().resetStatistics(DiagnosticsTab::kResetDetection);
    ASSERT_TRUE(harness.reader().getStatus(&status));
    ASSERT_EQ(status.clientUnderruns, 0u);
    harness.ticks(3 * ControlPanel::kPollTicks);
    EXPECT_NE(panel->getMessageId(), 7);
    EXPECT_NE(panel->getMessageId(), 8);
}

TEST_F(PanelDeviceTest, TheLatencyTestDrawsBarsAndStopsWithThePanel)
{
    start(true, u"diagnostics");
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    EXPECT_TRUE(panel->getDiagnosticsTab()->isTestRunning());
    EXPECT_EQ(text(u"buttonStartTest"), u"Stop");
    EXPECT_TRUE(latencyReport().running);
    harness.ticks(3 * ControlPanel::kPollTicks);
    const auto& history = panel->getDiagnosticsTab()->getLatencyDisplay()->getHistory();
    EXPECT_FALSE(history.empty());
    const String current = text(u"readOnlyCurrentLatency");
    // The current latency ends in "µs", two characters, so at least one character must come before
    // the unit.
    EXPECT_GE(current.size(), 3u);
    EXPECT_EQ(current.substr(current.size() - 2), u"\u00B5s");
    EXPECT_EQ(panel->getMessageId(), 11) << "a healthy test on the Diagnostics page";

    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    ASSERT_FALSE(latencyReport().running);

    // Another panel (as the ASIO settings dialog shows one) starts the test and goes while it
    // runs: the driver's test is stopped with it.
    auto other = ControlPanel::create(nullptr, &harness.reader());
    other->initialize();
    other->getDiagnosticsTab()->toggleTest();
    ASSERT_TRUE(latencyReport().running);
    other.reset();
    EXPECT_FALSE(latencyReport().running);
}

TEST_F(PanelDeviceTest, StopKeepsTheMaximumAndClearsTheHealthyVerdict)
{
    start(true, u"diagnostics");
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    harness.ticks(3 * ControlPanel::kPollTicks);
    ASSERT_EQ(panel->getMessageId(), 11);
    // The maximum is read while the test still runs. Stopping must leave that text as it was,
    // while the current latency falls back to "-" and message 11 is cleared.
    const String maximum = text(u"readOnlyMaxLatency");
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    EXPECT_FALSE(panel->getDiagnosticsTab()->isTestRunning());
    EXPECT_FALSE(latencyReport().running);
    EXPECT_EQ(text(u"buttonStartTest"), u"Start");
    EXPECT_EQ(text(u"readOnlyCurrentLatency"), u"-");
    EXPECT_EQ(text(u"readOnlyMaxLatency"), maximum);
    EXPECT_EQ(panel->getMessageId(), 0);
}

TEST_F(PanelDeviceTest, TheAboutPanelNamesDriverFirmwareAndSerial)
{
    start();
    panel->showAbout();
    harness.ticks(1);
    String driver;
    ASSERT_TRUE(harness.reader().getDriverVersion(driver));
    const auto& device = harness.reader().getDeviceInfo();
    const String line1 = text(u"AboutVersionFirmware");
    // The first About line begins with the eight characters "Version " and holds the driver
    // version after three spaces.
    EXPECT_EQ(line1.substr(0, 8), u"Version ");
    EXPECT_NE(line1.find(u"   Driver: " + driver), String::npos) << line1.size();
    // The firmware number is the low byte of the device revision. For example, a revision of
    // 0x0312 would show "Firmware: 18".
    EXPECT_EQ(text(u"AboutSerial"), u"Firmware: " +
                                        String::fromAscii(std::to_string(device.revision & 0xFF)) +
                                        u"   Device: " + device.serialNumber);
}

TEST_F(PanelDeviceTest, UnplugShowsMessageOneAndPlugInterfaceConnected)
{
    start();
    ASSERT_TRUE(harness.unplug());
    // The panel only notices the unplug at its next poll, hence the full period plus one tick.
    // After it, every value shows "-" and the processing bar is disabled.
    harness.ticks(ControlPanel::kPollTicks + 1);
    EXPECT_EQ(panel->getMessageId(), 1);
    EXPECT_EQ(text(u"menuSampleRate"), u"-");
    EXPECT_FALSE(harness.find(u"barProcessing")->isEnabled());
    ASSERT_TRUE(harness.plug());
    harness.ticks(ControlPanel::kPollTicks + 1);
    EXPECT_EQ(panel->getMessageId(), 0);
    EXPECT_NE(text(u"menuSampleRate"), u"-");
    EXPECT_TRUE(harness.find(u"barProcessing")->isEnabled());
}
// The guide is looked up under the product's driver key on the local machine and opened with
// the shell; each failure is one box with OK alone, no icon and the application's name.
TEST_F(PanelDeviceTest, TheTroubleshootingGuideOpensFromTheInstallFolderOrSaysWhyNot)
{
    qxtest::PrivateRegistryFolder registry("views-guide");
    start();
    // The sink records each box and answers IDOK without showing anything.
    std::vector<qxwin::MessageBoxCall> boxes;
    qxwin::setMessageBoxSink(
        [&](const qxwin::MessageBoxCall& call)
        {
            boxes.push_back(call);
            return IDOK;
        });

    // With no InstallDir value yet, the guide cannot be located. One box appears and no shell
    // request is made.
    panel->openTroubleshootingGuide();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Troubleshoot.pdf could not be found.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, 0u) << "no icon";
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OK) << "OK alone";
    EXPECT_EQ(boxes[0].caption, QX::GP::applicationName);
    EXPECT_TRUE(qxui::headless().shellRequests().empty());

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Mirolan\\Kelvane Audio 2 Driver", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t folder[] = u"C:\\Program Files\\Mirolan";
    ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                             sizeof folder),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // Now the request opens the guide below InstallDir's Documentation\Troubleshooting folder.
    // Success adds no box, which the size check confirms.
    panel->openTroubleshootingGuide();
    ASSERT_EQ(boxes.size(), 1u) << QX::GP::String(boxes.back().text).size();
    auto requests = qxui::headless().shellRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].operation, u"open");
    EXPECT_EQ(requests[0].file, u"C:\\Program Files\\Mirolan\\Documentation\\Troubleshooting\\"
                                u"Audio Interfaces Troubleshooting Guide.pdf");

    // The scripted result makes the next shell open fail with SE_ERR_FNF. That failure gives the
    // second, differently worded box.
    qxui::headless().scriptShellResult(SE_ERR_FNF);
    panel->openTroubleshootingGuide();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, u"Error opening Troubleshoot.pdf.");
    EXPECT_EQ(boxes[1].caption, QX::GP::applicationName);
    // TearDown also clears the sink, covering a test that stops at a failed ASSERT before this
    // line.
    qxwin::setMessageBoxSink(nullptr);
}

TEST_F(PanelDeviceTest, ThePagesShowTheirTextsOnPixels)
{
    start();
    harness.saveShot("panel_audio_settings");
    EXPECT_TRUE(harness.textOnPixels(u"labelInfoMessage", u"Interface connected."));
    EXPECT_TRUE(harness.textOnPixels(u"readOnlyProcessingState", u"Idle"));
    EXPECT_TRUE(harness.textOnPixels(u"readOnlyLatency", text(u"readOnlyLatency")));
    // Two ticks after the tab button's click let the new page be drawn before its pixels are
    // checked.
    ASSERT_TRUE(harness.click(u"btnDiagnostics"));
    harness.ticks(2);
    harness.saveShot("panel_diagnostics");
    EXPECT_TRUE(harness.textOnPixels(u"readOnlyUnderruns", u"0"));
    EXPECT_TRUE(
        harness.textOnPixels(u"labelHeadlineSystemPerformance", u"System Performance Test"));
    ASSERT_TRUE(harness.click(u"btnAbout"));
    harness.ticks(2);
    harness.saveShot("panel_about");
    EXPECT_TRUE(harness.textOnPixels(u"AboutSerial", text(u"AboutSerial")));
}

TEST_F(PanelDeviceTest, ALongHelpTextIsShownWholeOnSeveralLines)
{
    start(true, u"diagnostics");
    // The pointer rests on the centre of the Start button, and a poll period later the tooltip
    // must be drawn.
    const auto rect = ViewsHarness::windowRect(*harness.find(u"buttonStartTest"));
    harness.moveTo(rect.left + rect.width() / 2, rect.top + rect.height() / 2);
    harness.ticks(ControlPanel::kPollTicks + 1);
    const auto& tip = *panel->getToolTip();
    ASSERT_TRUE(tip.hasFlags(QX::QWL::Widget::eFlag_Drawn));
    // The expected text is entry 28 of the help manager's texts.
    const String& help = panel->getHelpManager().getHelpTexts().at(28);
    String shown = tip.getText();
    EXPECT_NE(shown.find(u'\n'), String::npos) << "wrapped";
    // Turning the line breaks back into spaces must reproduce the help text. The wrapping may only
    // replace spaces and must drop no words.
    std::replace(shown.begin(), shown.end(), u'\n', u' ');
    EXPECT_EQ(shown, help) << "every word kept";
    const auto tipRect = ViewsHarness::windowRect(tip);
    // The tip must lie within the window's client width and within its own maximum width.
    EXPECT_LE(tipRect.right, harness.window().getSize(true).x);
    EXPECT_GE(tipRect.left, 0);
    EXPECT_LE(tip.getWidth(), tip.getMaxSize().x);
    harness.saveShot("panel_tooltip");
    EXPECT_TRUE(harness.textOnPixels(tip, tip.getText()));
}
TEST_F(PanelDeviceTest, StallsBeyondTheUSBBufferGiveTheirBarsAndMessage)
{
    start(true, u"diagnostics");
    ASSERT_TRUE(harness.click(u"buttonStartTest"));
    const auto& display = *panel->getDiagnosticsTab()->getLatencyDisplay();
    // USB buffer of 3 ms: scale 4500 us, amber above 1500, red above 3000.
    ASSERT_EQ(panel->getBufferConfig().usbBufferMs, 3u);
    EXPECT_EQ(display.getFactor(), 3);
    // With 30 ticks between the stalls, each stall lands in its own band of the 4500 µs scale.
    // 2000 µs falls in amber, 4000 µs in red, and 9000 µs in red beyond the top. The ordinary
    // ticks stay green.
    for (unsigned stall : {2000u, 4000u, 9000u})
    {
        harness.ticks(30);
        harness.stallDpcs(stall);
    }
    harness.ticks(60);
    // Moving the pointer away keeps a tooltip from covering the graph before the screenshot and
    // the pixel reads.
    harness.moveTo(0, 0);
    harness.ticks(2);
    harness.saveShot("panel_latency");
    EXPECT_EQ(panel->getDiagnosticsTab()->getDiagnosis(), 5);
    EXPECT_EQ(panel->getMessageId(), 12) << "3 ms advises the next larger USB buffer";
    const auto r = ViewsHarness::windowRect(display);
    int colours[3] = {0, 0, 0};
    // The bottom row of the graph is counted, where every bar is drawn, so each colour present in
    // any bar is seen.
    for (int x = r.left; x < r.right; ++x)
    {
        const auto pixel = harness.pixel(x, r.bottom - 1);
        colours[0] += pixel == LatencyDisplay::kGreen;
        colours[1] += pixel == LatencyDisplay::kAmber;
        colours[2] += pixel == LatencyDisplay::kRed;
    }
    EXPECT_GT(colours[0], 0);
    EXPECT_GT(colours[1], 0);
    EXPECT_GT(colours[2], 0);
    // The 9 ms stall is clipped at the top of the graph.
    bool fullHeight = false;
    for (int x = r.left; x < r.right; ++x)
        fullHeight |= harness.pixel(x, r.top) == LatencyDisplay::kRed;
    EXPECT_TRUE(fullHeight);
}
TEST_F(PanelDeviceTest, ThePollWorksOnlyWhileThePanelIsDrawn)
{
    // Device-change refreshes are off here, so only the panel's poll could show the unplug.
    start(true, nullptr, false);
    panel->setDrawn(false);
    ASSERT_TRUE(harness.unplug());
    harness.ticks(3 * ControlPanel::kPollTicks);
    EXPECT_EQ(panel->getMessageId(), 0) << "nothing polled";
    panel->setDrawn(true);
    harness.ticks(ControlPanel::kPollTicks + 1);
    EXPECT_EQ(panel->getMessageId(), 1);
}

TEST_F(PanelDeviceTest, ACustomProcessBufferKeepsTheLastPresetText)
{
    start();
    const String before = text(u"menuProcessBuffer");
    ASSERT_NE(before, u"-");
    // 100 frames is not among the process buffer presets. The USB menu follows the new 2 ms, while
    // the process buffer menu keeps its earlier text.
    ASSERT_TRUE(harness.reader().setBufferConfig(tBufferConfig{BUFFER_PRESET_CUSTOM, 100, 2}));
    harness.ticks(ControlPanel::kPollTicks + 1);
    ASSERT_EQ(panel->getBufferConfig().presetIndex, BUFFER_PRESET_CUSTOM);
    EXPECT_EQ(text(u"menuUSBBuffer"), u"2 ms");
    EXPECT_EQ(text(u"menuProcessBuffer"), before);
}
TEST_F(PanelDeviceTest, TheMenusFollowTheSampleRate)
{
    start();
    // Clicking a menu opens its popup, and clicking the same menu again closes it before the next
    // one opens.
    ASSERT_TRUE(harness.click(u"menuSampleRate"));
    EXPECT_EQ(harness.popupEntries(),
              (std::vector<String>{u"44100", u"48000", u"88200", u"96000"}));
    ASSERT_TRUE(harness.clickPopupEntry(u"96000"));
    harness.ticks(2);
    tStreamInfo info{};
    ASSERT_TRUE(harness.reader().getStreamInfo(&info));
    EXPECT_EQ(info.sampleRate, 96000u);
    EXPECT_EQ(text(u"menuSampleRate"), u"96000 Hz");
    ASSERT_TRUE(harness.click(u"menuProcessBuffer"));
    EXPECT_EQ(harness.popupEntries(),
              (std::vector<String>{u"64 samples", u"96 samples", u"128 samples", u"192 samples",
                                   u"256 samples", u"384 samples", u"512 samples", u"1024 samples",
                                   u"2048 samples"}));
    ASSERT_TRUE(harness.click(u"menuProcessBuffer"));
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    EXPECT_EQ(harness.popupEntries(), (std::vector<String>{u"1 ms", u"2 ms", u"3 ms", u"4 ms"}));
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));

    // Without a device every menu opens empty.
    ASSERT_TRUE(harness.unplug());
    harness.ticks(ControlPanel::kPollTicks + 1);
    const auto& tab = *panel->getAudioSettingsTab();
    // A stale entry is added first, so the check below shows that filling without a device clears
    // the menu rather than just adding nothing.
    tab.getSampleRateMenu()->getMenu()->addItem(u"stale", [] {});
    panel->getAudioSettingsTab()->fillSampleRateMenu();
    panel->getAudioSettingsTab()->fillProcessBufferMenu();
    panel->getAudioSettingsTab()->fillUSBBufferMenu();
    EXPECT_TRUE(tab.getSampleRateMenu()->getMenu()->getItems().empty());
    EXPECT_TRUE(tab.getProcessBufferMenu()->getMenu()->getItems().empty());
    EXPECT_TRUE(tab.getUSBBufferMenu()->getMenu()->getItems().empty());
}

TEST_F(PanelDeviceTest, ALargerUSBBufferAdaptsTheProcessBuffer)
{
    start();
    ASSERT_TRUE(harness.reader().setSampleRate(48000));
    // The start is 48000 Hz with 64 frames and a 1 ms USB buffer.
    ASSERT_TRUE(harness.reader().setBufferConfig(tBufferConfig{2, 64, 1}));
    harness.ticks(ControlPanel::kPollTicks + 1);
    ASSERT_EQ(text(u"menuProcessBuffer"), u"64 samples");
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    // Choosing 4 ms also raises the process buffer, from 64 to 192 frames. The driver ends up with
    // {5, 192, 4}, and the panel shows message 9 at level 2.
    ASSERT_TRUE(harness.clickPopupEntry(u"4 ms"));
    harness.ticks(2);
    tBufferConfig config{};
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    EXPECT_EQ(config, (tBufferConfig{5, 192, 4}));
    EXPECT_EQ(panel->getMessageLevel(), 2);
    EXPECT_EQ(panel->getMessageId(), 9);
    EXPECT_EQ(text(u"menuProcessBuffer"), u"192 samples");
    EXPECT_EQ(text(u"menuUSBBuffer"), u"4 ms");

    // Enough frames already: the message is cleared instead.
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    // Going back to 2 ms keeps the 192 frames and clears message 9.
    ASSERT_TRUE(harness.clickPopupEntry(u"2 ms"));
    harness.ticks(2);
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    EXPECT_EQ(config, (tBufferConfig{5, 192, 2}));
    EXPECT_EQ(panel->getMessageId(), 0);
}

TEST_F(PanelDeviceTest, TheAdaptationMessageWaitsBehindAnError)
{
    start();
    ASSERT_TRUE(harness.reader().setSampleRate(48000));
    ASSERT_TRUE(harness.reader().setBufferConfig(tBufferConfig{2, 64, 1}));
    harness.ticks(ControlPanel::kPollTicks + 1);
    // Message 10 is shown before the USB change. The adapted configuration is already in the
    // driver right after the click, with no ticks in between, yet message 9 does not replace
    // message 10.
    panel->showMessage(1, 10);
    ASSERT_TRUE(harness.click(u"menuUSBBuffer"));
    ASSERT_TRUE(harness.clickPopupEntry(u"3 ms"));
    tBufferConfig config{};
    ASSERT_TRUE(harness.reader().getBufferConfig(&config));
    EXPECT_EQ(config, (tBufferConfig{5, 192, 3})) << "adapted all the same";
    EXPECT_EQ(panel->getMessageId(), 10) << "the error stands";
}
} // namespace
} // namespace viewstest
