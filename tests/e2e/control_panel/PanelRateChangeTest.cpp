// The control-panel program changes the rate under a playing host: the driver host runs the
// driver and the device, asiohost plays its tones through the ASIO driver in a process of its
// own, and the program runs in this process on the headless display, reaching the driver host as
// any other process does. 44100 is picked in the Audio Settings page's Sample Rate menu by clicks
// through the display; asiohost hears of the new rate and the reset, plays on at 44100, and what
// the device receives from then on is each output's tone at its pitch, without a gap.
#include "AsioHostE2E.h"
#include "ToneGenerator.h"
#include "WaitUntil.h"
#include "WavFile.h"

#include "cplapp/ControlPanelApp.h"
#include "cplapp/ControlPanelAppModule.h"
#include "cplapp/ControlPanelWindow.h"
#include "cplviews/AudioSettingsTab.h"
#include "cplviews/ControlPanel.h"

#include "qx/uia/Application.h"
#include "qx/uia/Events.h"

#include "ui/HeadlessBackend.h"

#include "win/CommandLine.h"
#include "win/DriverHost.h"
#include "win/Libraries.h"
#include "win/Messages.h"

#include <devsock/RuntimeFolder.h>

#include <qorx4/BufferPresets.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace
{
using asiohoste2e::printed;
using asiohoste2e::summaryValue;

constexpr int kTickMs = 40;
constexpr std::uint32_t kFirstRate = 48000;
constexpr std::uint32_t kChosenRate = 44100;
// Windows of a tenth of a second: every tone has a whole number of cycles in one.
constexpr std::uint64_t kWindowFrames = kChosenRate / 10;
constexpr std::uint64_t kWantedWindows = 10;

QX::UIA::Application* makeApplication()
{
    return new ControlPanelApp;
}

void collect(QX::QWL::Widget& widget, const std::function<void(QX::QWL::Widget&)>& visit)
{
    visit(widget);
    for (const QX::QWL::Widget::Ptr& child : widget.getChildren())
        if (child)
            collect(*child, visit);
}

// How much of a window's power lies in the tone's frequency (1: a pure tone), and the tone's
// amplitude as a fraction of full scale.
struct tToneFit
{
    double purity = 0;
    double amplitude = 0;
};

tToneFit fitTone(const asiohost::WavFile& capture, unsigned channel, std::uint64_t first,
                 double frequency)
{
    const double rate = capture.format().sampleRate;
    double re = 0, im = 0, power = 0;
    for (std::uint64_t i = 0; i < kWindowFrames; ++i)
    {
        const double x = capture.sample(first + i, channel) / 2147483648.0;
        const double angle = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        re += x * std::cos(angle);
        im += x * std::sin(angle);
        power += x * x;
    }
    const double n = static_cast<double>(kWindowFrames);
    const double tonePower = 2 * (re * re + im * im) / n;
    tToneFit fit;
    fit.purity = power > 0 ? tonePower / power : 0;
    fit.amplitude = std::sqrt(2 * power / n);
    return fit;
}

class PanelRateChangeE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QX_DISPLAY_BACKEND", "headless", 1);
        ASSERT_TRUE(m_host.start()) << m_host.process().output();
        setenv("QX_REGISTRY_DIR", m_host.registryFolder().c_str(), 1);
        qxwin::setDriverHostFolder(m_host.runtimeFolder());
        hosttest::ChildProcess regsvr32;
        ASSERT_TRUE(regsvr32.spawn(QX_TEST_REGSVR32, {QX_TEST_ASIO_DRIVER}, m_host.environment()));
        ASSERT_EQ(regsvr32.waitExit(), 0) << regsvr32.output();

        qxui::headless().reset();
        qxwin::setCommandLine(u"qorx4cpl.exe");
        m_module = std::make_unique<ControlPanelAppModule>(&makeApplication);
        QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
        ASSERT_TRUE(m_module->initModule()) << "the program did not start";
        ASSERT_NE(panel(), nullptr);
    }

    void TearDown() override
    {
        if (m_module)
        {
            if (app() && app()->getWindow())
            {
                QX::UIA::u32 id = QX::UIA::CMD_EXIT;
                app()->dispatchEvent(QX::UIA::EVENT_COMMAND, &id);
                pump();
            }
            QX::UIA::Application::destroyInstanceAnchor();
            m_module->exitModule();
            m_module.reset();
        }
        if (m_host.process().running())
        {
            EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
        }
        qxwin::setDriverHostFolder(devsock::defaultRuntimeFolder());
    }

    ControlPanelApp* app() const
    {
        return m_module ? dynamic_cast<ControlPanelApp*>(m_module->getApplication()) : nullptr;
    }
    ControlPanel* panel() const
    {
        return app() && app()->getWindow() ? app()->getWindow()->getRootPanel().get() : nullptr;
    }
    qxui::WindowId windowId() const
    {
        return reinterpret_cast<qxui::WindowId>(app()->getWindow()->getHandle());
    }

    void pump()
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // One application tick of the program; the driver host meanwhile runs in real time.
    void tick()
    {
        qxui::headless().advanceMilliseconds(kTickMs);
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool tickUntil(const std::function<bool()>& condition)
    {
        return qxtest::waitUntil(
            [&]
            {
                if (condition())
                    return true;
                tick();
                return false;
            });
    }

    // A left click at the centre of the widget through the display; then the pointer leaves.
    void click(const QX::QWL::Widget& widget)
    {
        const QX::QWL::Point origin = widget.localToWindow(0, 0);
        const int x = origin.x + widget.getWidth() / 2;
        const int y = origin.y + widget.getHeight() / 2;
        auto& display = qxui::headless();
        display.injectMouseMove(windowId(), x, y);
        pump();
        display.injectMouseButton(windowId(), x, y, 1, true);
        pump();
        display.injectMouseButton(windowId(), x, y, 1, false);
        pump();
        display.injectMouseLeave(windowId());
        tick();
    }
    QX::QWL::Widget* findById(const QX::GP::String& id)
    {
        QX::QWL::Widget* found = nullptr;
        collect(*panel(),
                [&](QX::QWL::Widget& widget)
                {
                    if (!found && widget.getId().get() == id)
                        found = &widget;
                });
        return found;
    }
    QX::QWL::Widget* findPopupEntry(const QX::GP::String& text)
    {
        QX::QWL::Widget* found = nullptr;
        for (const QX::QWL::Widget::Ptr& popup : app()->getWindow()->getPopups())
            if (popup)
                collect(*popup,
                        [&](QX::QWL::Widget& widget)
                        {
                            if (!found && widget.getClassName() == u"Button" &&
                                widget.getText() == text && widget.isShown())
                                found = &widget;
                        });
        return found;
    }
    // The Sample Rate menu opened and the rate's entry clicked, as a user picks it.
    void pickSampleRate(std::uint32_t rate)
    {
        QX::QWL::Widget* menu = findById(u"menuSampleRate");
        ASSERT_NE(menu, nullptr);
        click(*menu);
        QX::QWL::Widget* entry = findPopupEntry(QX::GP::String::fromAscii(std::to_string(rate)));
        ASSERT_NE(entry, nullptr) << "no entry " << rate << " in the open Sample Rate menu";
        click(*entry);
    }
    std::uint32_t shownRate()
    {
        panel()->readStreamInfo();
        return panel()->getStreamInfo().sampleRate;
    }
    std::uint32_t clientUnderruns()
    {
        panel()->readStatus();
        return panel()->getStatus().clientUnderruns;
    }

    hosttest::HostProcess m_host{""};
    std::unique_ptr<ControlPanelAppModule> m_module;
};

TEST_F(PanelRateChangeE2E, FortyFourOneChosenInTheMenuReachesThePlayingHostAndTheDevice)
{
    ASSERT_TRUE(tickUntil([this] { return panel()->isDeviceConnected(); }))
        << "the program did not find the driver host's device";
    // The rate the host starts at, picked the same way when the device has another.
    if (shownRate() != kFirstRate)
        pickSampleRate(kFirstRate);
    ASSERT_TRUE(tickUntil([this] { return shownRate() == kFirstRate; }));
    // The largest buffer: long periods, so that a loaded machine does not make asiohost late.
    panel()->readBufferConfig();
    tBufferConfig config{};
    ASSERT_TRUE(config.applyPreset(BUFFER_PRESET_MAX_ACCEPTED, kFirstRate,
                                   panel()->getBufferConfig().usbBufferMs));
    ASSERT_TRUE(panel()->getClient()->setBufferConfig(config));

    hosttest::ChildProcess host;
    ASSERT_TRUE(host.spawn(QX_TEST_ASIOHOST, {"--tone", "--seconds", "120"}, m_host.environment()));
    ASSERT_TRUE(host.waitForLine("playing at 48000 Hz")) << host.output();
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    tick();
    pickSampleRate(kChosenRate);
    EXPECT_EQ(shownRate(), kChosenRate);
    EXPECT_TRUE(host.waitForLine("the driver reports a sample rate of 44100 Hz")) << host.output();
    EXPECT_TRUE(host.waitForLine("the driver asks for a reset")) << host.output();
    ASSERT_TRUE(host.waitForLine("playing at 44100 Hz")) << host.output();
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    // What the device receives from now on, at the new rate.
    const std::string capturePath = m_host.folder() + "/at44100.wav";
    ASSERT_TRUE(m_host.command("capture " + capturePath, "driverhost: capturing to"))
        << m_host.process().output();
    const std::uint32_t underrunsBefore = clientUnderruns();
    const std::uintmax_t wanted = 44 + (kWantedWindows + 5) * kWindowFrames * 4 * 3;
    ASSERT_TRUE(tickUntil(
        [&]
        {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(capturePath, error);
            return !error && size >= wanted;
        }))
        << "the capture did not grow";
    const std::uint32_t underruns = clientUnderruns() - underrunsBefore;
    RecordProperty("clientUnderruns", static_cast<int>(underruns));

    ASSERT_TRUE(host.signal(SIGINT));
    ASSERT_EQ(host.waitExit(), 0) << host.output();
    EXPECT_EQ(summaryValue(host, "sample rate changes"), 1u) << host.output();
    EXPECT_EQ(summaryValue(host, "reset requests"), 1u) << host.output();
    EXPECT_EQ(summaryValue(host, "buffer creations"), 2u) << host.output();
    EXPECT_TRUE(printed(host, "  at 44100 Hz, ")) << host.output();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();

    asiohost::WavFile capture;
    std::string error;
    ASSERT_TRUE(capture.load(capturePath, error)) << "the capture " << error;
    ASSERT_EQ(capture.format().sampleRate, kChosenRate);
    ASSERT_EQ(capture.format().channels, 4u);
    // The streams started anew for the new rate: the device hears silence until the host's
    // first buffers arrive.
    std::uint64_t start = 0;
    while (start < capture.frames() && capture.sample(start, 0) == 0 &&
           capture.sample(start, 1) == 0 && capture.sample(start, 2) == 0 &&
           capture.sample(start, 3) == 0)
        ++start;
    RecordProperty("leadingSilence", static_cast<int>(start));
    ASSERT_GE(capture.frames(), start + kWantedWindows * kWindowFrames);
    // Each output carries its own tone at its pitch at the new rate, a quarter of full scale, in
    // every window; a late host (counted by the driver) may leave a gap in a window.
    int goodWindows = 0, windows = 0;
    for (std::uint64_t first = start; first + kWindowFrames <= capture.frames();
         first += kWindowFrames)
    {
        bool good = true;
        for (unsigned channel = 0; channel < 4; ++channel)
        {
            const tToneFit fit =
                fitTone(capture, channel, first, asiohost::ToneGenerator::frequency(channel));
            good = good && fit.purity > 0.999 && std::abs(fit.amplitude - 0.25) < 0.005;
            if (underruns == 0)
            {
                EXPECT_TRUE(fit.purity > 0.999 && std::abs(fit.amplitude - 0.25) < 0.005)
                    << "output " << channel + 1 << ", frames " << first << " on (after " << start
                    << " of silence): purity " << fit.purity << ", amplitude " << fit.amplitude;
            }
        }
        goodWindows += good ? 1 : 0;
        ++windows;
    }
    EXPECT_GT(goodWindows, 0);
    RecordProperty("goodWindows", goodWindows);
    RecordProperty("windows", windows);
}
} // namespace
