// A process buffer picked in the driver's settings dialog while the host streams: the driver
// library through COM, the real kernel driver on the virtual clock and one headless display for
// the library's dialog and the test's host window. The host window shows the same views, made by
// the test: the test learns from them where the drop-down and its entry lie, checks that the
// dialog shows the same pixels there, and clicks them in the dialog through the display, as a
// user does. The kernel driver takes the new size, and the host hears of it exactly once, by the
// buffer-size change message while the dialog is open, or a reset request when it takes only
// that.
#include "ViewsHarness.h"
#include "WaitUntil.h"

#include "support/RecordingHost.h"

#include "cplviews/ControlPanel.h"
#include "cplviews/ProcessBufferChoices.h"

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
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
using viewstest::ViewsHarness;
using tRect = ViewsHarness::tRect;

constexpr char16_t kProcessBufferMenu[] = u"menuProcessBuffer";

// The offered process buffer nearest above the current one (below it from the largest) that
// still holds one USB buffer: the driver takes it at the same USB buffer length.
std::optional<ProcessBufferChoices::tChoice> neighbourChoice(const tStreamInfo& info,
                                                             const tBufferConfig& config)
{
    const auto offered = ProcessBufferChoices::offered(info.sampleRate);
    const QX::GP::u32 needed =
        ProcessBufferChoices::neededFrames(config.usbBufferMs, info.sampleRate);
    std::optional<ProcessBufferChoices::tChoice> below;
    for (const ProcessBufferChoices::tChoice& choice : offered)
    {
        if (choice.frames < needed || choice.presetIndex == config.presetIndex)
            continue;
        if (choice.presetIndex > config.presetIndex)
            return choice;
        below = choice;
    }
    return below;
}

// Pixels of the area that differ between two framebuffers (the whole area when either lacks it).
int differingPixels(const qxui::Framebuffer& a, const qxui::Framebuffer& b, const tRect& area)
{
    if (area.left < 0 || area.top < 0 || area.right > a.width() || area.bottom > a.height() ||
        area.right > b.width() || area.bottom > b.height())
        return area.width() * area.height();
    int differing = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differing;
}

// The dialog's content window as the user reaches it: its pixels and the mouse on it.
class DialogScreen
{
public:
    DialogScreen(HWND content, ViewsHarness& harness)
        : m_id(reinterpret_cast<qxui::WindowId>(content)), m_harness(harness)
    {
    }

    qxui::Framebuffer pixels() const
    {
        return qxui::headless().framebuffer(m_id).value_or(qxui::Framebuffer());
    }

    // A left click at the centre of the area; then the pointer leaves the window.
    void click(const tRect& area)
    {
        auto& display = qxui::headless();
        const int x = area.left + area.width() / 2;
        const int y = area.top + area.height() / 2;
        display.injectMouseMove(m_id, x, y);
        m_harness.pump();
        display.injectMouseButton(m_id, x, y, 1, true);
        m_harness.pump();
        display.injectMouseButton(m_id, x, y, 1, false);
        m_harness.pump();
        display.injectMouseLeave(m_id);
        m_harness.tick();
    }

    void savePng(const std::string& name) const
    {
        if (const char* folder = std::getenv("QX_ASIO_PNG_DIR"))
            pixels().savePng(std::string(folder) + "/" + name + ".png");
    }

private:
    qxui::WindowId m_id;
    ViewsHarness& m_harness;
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
        // A host that plays silence; it takes the buffer-size change message only when told.
        m_host.takesBufferSizeChange = GetParam().takesBufferSizeChange;
        m_host.sample = [](int, std::uint32_t, std::uint64_t) { return 0; };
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
        m_host.useOutputs({0, 1, 2, 3}, static_cast<std::uint32_t>(preferred));
        ASSERT_EQ(m_driver->createBuffers(m_host.infos, m_host.channelCount, preferred,
                                          &m_host.callbacks),
                  ASE_OK);
        ASSERT_EQ(m_driver->start(), ASE_OK);
    }

    // One tick, then the streaming thread's turn. It is a real thread woken by the kernel's
    // period events: the clock moves on only once the host has had a buffer switch since the
    // last tick (a tick holds several periods), or the clock would run through all the periods
    // of a busy machine before the thread wakes once. A condition that holds ends the wait too.
    template <class F> void tickWithTheHost(F condition)
    {
        const std::size_t switches = m_host.switches();
        harness.tick();
        EXPECT_TRUE(qxtest::waitUntil([&] { return m_host.switches() > switches || condition(); }))
            << "no buffer switch after a tick";
    }
    // Ticks until the condition holds, at most count ticks.
    template <class F> bool tickUntil(F condition, int count)
    {
        for (int i = 0; i < count && !condition(); ++i)
            tickWithTheHost(condition);
        return condition();
    }
    bool kernelDriverIdle()
    {
        tDriverStatus status{};
        return harness.reader().getStatus(&status) && status.state == DRIVER_STATE_IDLE;
    }
    // The reset and buffer-size change messages the host had, in order.
    std::vector<LONG> resetMessages() const
    {
        std::vector<LONG> selectors;
        for (const QXAsioTest::tHostEvent& event : m_host.events())
            if (event.kind == QXAsioTest::tHostEvent::eKind::Message &&
                (event.value == kAsioResetRequest || event.value == kAsioBufferSizeChange))
                selectors.push_back(event.value);
        return selectors;
    }
    int rateChanges() const
    {
        int count = 0;
        for (const QXAsioTest::tHostEvent& event : m_host.events())
            count += event.kind == QXAsioTest::tHostEvent::eKind::RateChanged ? 1 : 0;
        return count;
    }

    QXAsioTest::RecordingHost m_host;
    ViewsHarness harness;
    IASIO* m_driver = nullptr;
    bool m_comUp = false;
};

TEST_P(DialogStreamingTest, AProcessBufferChangedWhileTheDialogIsOpenReachesTheHostOnce)
{
    createAndStart();
    ASSERT_TRUE(tickUntil([&] { return m_host.switches() > 20; }, 200));
    tBufferConfig before{};
    ASSERT_TRUE(harness.reader().getBufferConfig(&before));

    tStreamInfo info{};
    ASSERT_TRUE(harness.reader().getStreamInfo(&info));
    const std::optional<ProcessBufferChoices::tChoice> wanted = neighbourChoice(info, before);
    ASSERT_TRUE(wanted) << "no other process buffer is offered at " << info.sampleRate << " Hz";
    const QX::GP::String entryText =
        QX::GP::String::fromAscii(std::to_string(wanted->frames) + " samples");

    tBufferConfig during{};
    std::size_t messagesWhileOpen = 0;
    qxwin::setDialogScript(
        [&](HWND dialog)
        {
            const HWND content = FindWindowExW(dialog, nullptr, nullptr, nullptr);
            ASSERT_NE(content, nullptr);
            DialogScreen screen(content, harness);
            harness.tick();
            const QX::QWL::Widget* button = harness.find(kProcessBufferMenu);
            ASSERT_NE(button, nullptr);
            const tRect buttonArea = ViewsHarness::windowRect(*button);
            ASSERT_EQ(differingPixels(harness.framebuffer(), screen.pixels(), buttonArea), 0)
                << "the dialog shows the process buffer drop-down where the views put it";

            // The test's own copy shows where the drop-down's entry lies and how it looks,
            // and closes again: an open drop-down holds the mouse. Then the drop-down opens in
            // the dialog.
            ASSERT_TRUE(harness.click(*button));
            const QX::QWL::Widget* entry = harness.findPopupEntry(entryText);
            ASSERT_NE(entry, nullptr) << "no entry for " << wanted->frames << " samples";
            const tRect entryArea = ViewsHarness::windowRect(*entry);
            const qxui::Framebuffer open = harness.framebuffer();
            ASSERT_TRUE(harness.click(*button));
            ASSERT_TRUE(harness.popupEntries().empty());
            screen.click(buttonArea);
            EXPECT_EQ(differingPixels(open, screen.pixels(), entryArea), 0)
                << "the dialog's open drop-down shows the entry where the views put it";
            screen.savePng(std::string("settings_dialog_open_") + GetParam().name);

            screen.click(entryArea);
            harness.reader().getBufferConfig(&during);
            // The host hears of it from the streaming thread while the dialog is open, or from
            // controlPanel once it closed.
            tickUntil([&] { return !resetMessages().empty(); }, 50);
            messagesWhileOpen = resetMessages().size();
            screen.savePng(std::string("settings_dialog_") + GetParam().name);
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
    ASSERT_EQ(m_driver->controlPanel(), ASE_OK);
    EXPECT_EQ(during.presetIndex, wanted->presetIndex) << "the kernel driver took the size";
    EXPECT_EQ(during.frames, wanted->frames);
    EXPECT_LE(messagesWhileOpen, 1u);
    // Time goes on: whatever the streaming thread still sees, the host heard of it once. The
    // kernel driver stops the stream for the new size, and once it is idle no period comes that
    // the host could wait for.
    for (int tick = 0; tick < 25; ++tick)
        tickWithTheHost([&] { return kernelDriverIdle(); });
    EXPECT_EQ(resetMessages(), std::vector<LONG>{GetParam().expected});
    EXPECT_EQ(rateChanges(), 0) << "no rate change was reported";
}

INSTANTIATE_TEST_SUITE_P(Hosts, DialogStreamingTest,
                         ::testing::Values(tCase{"BufferSizeChange", true, kAsioBufferSizeChange},
                                           tCase{"ResetRequestOnly", false, kAsioResetRequest}),
                         [](const ::testing::TestParamInfo<tCase>& info)
                         { return std::string(info.param.name); });
} // namespace
