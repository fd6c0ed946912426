// A process buffer changed while the driver's settings dialog is open and the host streams: the
// driver library through COM, the real kernel driver on the virtual clock and one headless
// display for the library's dialog and the test's host window (which shows the control panel's
// views). The kernel driver takes the new size, and the host hears of it exactly once, by the
// buffer-size change message while the dialog is open, or a reset request when it takes only
// that.
#include "ViewsHarness.h"

#include "cplviews/ControlPanel.h"

#include "qxasio/DriverClassId.h"
#include "qxasio/IASIO.h"

#include "ui/HeadlessBackend.h"

#include "win/ComCreation.h"
#include "win/ComInit.h"
#include "win/Dialogs.h"
#include "win/Libraries.h"
#include "win/Messages.h"
#include "win/Volumes.h"
#include "win/WindowSearch.h"

#include <qorx4/ControlRecords.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using viewstest::ViewsHarness;

// A host that plays silence and notes the driver's messages; it takes the buffer-size change
// message only when told.
struct tHost
{
    static inline std::atomic<int> switches{0};
    static inline std::atomic<int> rateChanges{0};
    static inline bool takesBufferSizeChange = true;
    static inline std::vector<LONG> messages;

    static void bufferSwitch(LONG, ASIOBool) { ++switches; }
    static void sampleRateDidChange(ASIOSampleRate) { ++rateChanges; }
    static LONG asioMessage(LONG selector, LONG value, void*, double*)
    {
        if (selector == kAsioSelectorSupported)
            return value == kAsioResetRequest ||
                   (value == kAsioBufferSizeChange && takesBufferSizeChange);
        if (selector == kAsioResetRequest || selector == kAsioBufferSizeChange)
        {
            messages.push_back(selector);
            return 1;
        }
        return 0;
    }
};

struct tCase
{
    const char* name;
    bool takesBufferSizeChange;
    LONG expected;
};

class DialogStreamingTest : public ::testing::TestWithParam<tCase>
{
protected:
    void SetUp() override
    {
        setenv("QX_DISPLAY_BACKEND", "headless", 1);
        tHost::switches = 0;
        tHost::rateChanges = 0;
        tHost::messages.clear();
        tHost::takesBufferSizeChange = GetParam().takesBufferSizeChange;
        viewstest::tHarnessOptions options;
        options.makeRoot = [](QX::UIA::WindowBase& owner, AudioClient::Device* client)
        { return ControlPanel::create(&owner, client); };
        options.windowCreated = [](QX::QWL::Widget& root)
        { static_cast<ControlPanel&>(root).initialize(); };
        ASSERT_TRUE(harness.start(options));
        harness.ticks(ControlPanel::kPollTicks + 1);

        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        m_comUp = true;
        const HMODULE library = LoadLibraryW(qxwin::windowsPath(QX_ASIO_LIBRARY).c_str());
        ASSERT_NE(library, nullptr);
        const auto registerServer = reinterpret_cast<HRESULT (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "DllRegisterServer")));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        FreeLibrary(library);
        ASSERT_EQ(CoCreateInstance(CLSID_QorxAsioDriver, nullptr, CLSCTX_INPROC_SERVER,
                                   CLSID_QorxAsioDriver, reinterpret_cast<void**>(&m_driver)),
                  S_OK);
        ASSERT_EQ(m_driver->init(nullptr), ASIOTrue);
    }

    void TearDown() override
    {
        qxwin::setDialogScript(nullptr);
        if (m_driver)
        {
            m_driver->stop();
            m_driver->disposeBuffers();
            EXPECT_EQ(m_driver->Release(), 0u);
        }
        if (m_comUp)
        {
            CoFreeUnusedLibraries();
            CoUninitialize();
        }
    }

    void createAndStart()
    {
        LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
        ASSERT_EQ(m_driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
        for (LONG channel = 0; channel < 4; ++channel)
            m_infos[channel] = {ASIOFalse, channel, {nullptr, nullptr}};
        ASSERT_EQ(m_driver->createBuffers(m_infos, 4, preferred, &m_callbacks), ASE_OK);
        ASSERT_EQ(m_driver->start(), ASE_OK);
    }

    // Ticks until the condition holds, at most count ticks. The driver's streaming thread is a
    // real thread woken by the kernel's period events: each tick lets it run before the clock
    // moves on, or an optimised build ticks through all the periods before it wakes once.
    template <class F> bool tickUntil(F condition, int count)
    {
        for (int i = 0; i < count && !condition(); ++i)
        {
            harness.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    ViewsHarness harness;
    IASIO* m_driver = nullptr;
    bool m_comUp = false;
    ASIOBufferInfo m_infos[4] = {};
    ASIOCallbacks m_callbacks{&tHost::bufferSwitch, &tHost::sampleRateDidChange,
                              &tHost::asioMessage, nullptr};
};

TEST_P(DialogStreamingTest, AProcessBufferChangedWhileTheDialogIsOpenReachesTheHostOnce)
{
    createAndStart();
    ASSERT_TRUE(tickUntil([] { return tHost::switches > 20; }, 200));
    tBufferConfig before{};
    ASSERT_TRUE(harness.reader().getBufferConfig(&before));

    // The next smaller preset of the rate (or the next larger one from the smallest).
    const std::uint32_t wantedPreset = before.presetIndex > 0 ? before.presetIndex - 1 : 1;
    tBufferConfig during{};
    std::size_t messagesWhileOpen = 0;
    qxwin::setDialogScript(
        [&](HWND dialog)
        {
            const HWND content = FindWindowExW(dialog, nullptr, nullptr, nullptr);
            ASSERT_NE(content, nullptr);
            harness.pump();
            // The process buffer changes while the dialog is open (the views' drop-downs
            // offer no choices yet: the test's own client sets it).
            tBufferConfig changed = before;
            changed.presetIndex = wantedPreset;
            ASSERT_TRUE(harness.reader().setBufferConfig(changed));
            harness.tick();
            harness.reader().getBufferConfig(&during);
            // The host hears of it from the streaming thread while the dialog is open, or from
            // controlPanel once it closed.
            tickUntil([] { return !tHost::messages.empty(); }, 50);
            messagesWhileOpen = tHost::messages.size();
            if (const char* folder = std::getenv("QX_ASIO_PNG_DIR"))
            {
                if (const auto shown =
                        qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(content)))
                    shown->savePng(std::string(folder) + "/settings_dialog_" + GetParam().name +
                                   ".png");
            }
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
    ASSERT_EQ(m_driver->controlPanel(), ASE_OK);
    EXPECT_EQ(during.presetIndex, wantedPreset) << "the kernel driver took the size";
    EXPECT_NE(during.frames, before.frames);
    EXPECT_LE(messagesWhileOpen, 1u);
    // Time goes on: whatever the streaming thread still sees, the host heard of it once.
    harness.ticks(25);
    EXPECT_EQ(tHost::messages, std::vector<LONG>{GetParam().expected});
    EXPECT_EQ(tHost::rateChanges, 0) << "no rate change was reported";
}

INSTANTIATE_TEST_SUITE_P(Hosts, DialogStreamingTest,
                         ::testing::Values(tCase{"BufferSizeChange", true, kAsioBufferSizeChange},
                                           tCase{"ResetRequestOnly", false, kAsioResetRequest}),
                         [](const ::testing::TestParamInfo<tCase>& info)
                         { return std::string(info.param.name); });
} // namespace
