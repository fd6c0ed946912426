// The driver's settings dialog, asked for through IASIO as a host's settings button does: the
// driver library through COM, the real kernel driver on the virtual clock in this process, and
// one headless display for the library's dialog and the test's host window. Without a device
// nothing shows; with one, the modal dialog "Kelvane Audio 2" runs on the caller's thread until
// it is closed, and a second call meanwhile is refused.
#include "support/AsioTestSupport.h"

#include "KernelMachine.h"

#include "ui/HeadlessBackend.h"

#include "win/Dialogs.h"
#include "win/Icons.h"
#include "win/Messages.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/Window.h"
#include "win/WindowPosition.h"
#include "win/WindowSearch.h"
#include "win/WindowStyles.h"

#include <winkm/InProcessKernel.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace QXAsioTest;

LRESULT hostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The windows of this thread without a parent.
int topLevelWindowsOfThisThread()
{
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data)
        {
            if (!GetParent(window))
                ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

class SettingsDialogTest : public AsioServerTest
{
protected:
    void SetUp() override
    {
        setenv("QX_DISPLAY_BACKEND", "headless", 1);
        AsioServerTest::SetUp();
        registerServer();
    }

    void TearDown() override
    {
        qxwin::setDialogScript(nullptr);
        if (m_driver)
        {
            EXPECT_EQ(m_driver->Release(), 0u);
        }
        m_driver = nullptr;
        if (m_hostWindow)
            DestroyWindow(m_hostWindow);
        AsioServerTest::TearDown();
    }

    // The host's main window, which the dialog is owned by.
    void openHostWindow()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &hostWindowProcedure;
        windowClass.lpszClassName = u"SettingsDialogTestHost";
        RegisterClassW(&windowClass);
        m_hostWindow =
            CreateWindowExW(0, u"SettingsDialogTestHost", u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hostWindow, nullptr);
    }

    // Handles what is due (the dialog's paint above all) and, when $QX_ASIO_PNG_DIR is set,
    // saves what the dialog's widget window shows as name.png.
    static void pumpAndShow(HWND dialog, const std::string& name)
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const char* folder = std::getenv("QX_ASIO_PNG_DIR");
        const HWND content = FindWindowExW(dialog, nullptr, nullptr, nullptr);
        if (!folder || !content)
            return;
        if (const auto shown =
                qxui::headless().framebuffer(reinterpret_cast<qxui::WindowId>(content)))
            shown->savePng(std::string(folder) + "/" + name + ".png");
    }

    IASIO* m_driver = nullptr;
    HWND m_hostWindow = nullptr;
};

TEST_F(SettingsDialogTest, WithoutADeviceNothingShowsAndTheCallIsRefused)
{
    openHostWindow();
    m_driver = createDriver();
    ASSERT_NE(m_driver, nullptr);
    EXPECT_EQ(m_driver->init(nullptr), ASIOFalse);
    bool shown = false;
    qxwin::setDialogScript([&](HWND) { shown = true; });
    const int before = topLevelWindowsOfThisThread();
    EXPECT_EQ(m_driver->controlPanel(), ASE_NotPresent);
    EXPECT_FALSE(shown);
    EXPECT_EQ(topLevelWindowsOfThisThread(), before);
}

class SettingsDialogWithDeviceTest : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        // The kernel keeps a registry folder of its own: it comes before the test's.
        m_machine = std::make_unique<asiokernel::KernelMachine>();
        m_bridge = std::make_unique<winkm::InProcessKernel>();
        SettingsDialogTest::SetUp();
        m_driver = createDriver();
        ASSERT_NE(m_driver, nullptr);
        ASSERT_EQ(m_driver->init(nullptr), ASIOTrue);
        openHostWindow();
    }

    void TearDown() override
    {
        SettingsDialogTest::TearDown();
        m_bridge.reset();
        m_machine.reset();
    }

    std::unique_ptr<asiokernel::KernelMachine> m_machine;
    std::unique_ptr<winkm::InProcessKernel> m_bridge;
};

TEST_F(SettingsDialogWithDeviceTest, TheDialogRunsModallyUntilClosedAndASecondCallIsRefused)
{
    const int windowsBefore = topLevelWindowsOfThisThread();
    int scripts = 0;
    std::u16string title(64, u'\0');
    RECT client{};
    bool visible = false;
    LRESULT icon = 0;
    ASIOError secondCall = ASE_OK;
    qxwin::setDialogScript(
        [&](HWND dialog)
        {
            ++scripts;
            title.resize(GetWindowTextW(dialog, title.data(), 64));
            GetClientRect(dialog, &client);
            visible = IsWindowVisible(dialog) != FALSE;
            icon = SendMessageW(dialog, WM_GETICON, ICON_BIG, 0);
            pumpAndShow(dialog, "settings_dialog");
            // A host calling again while the dialog is open.
            secondCall = m_driver->controlPanel();
            // The user closes the dialog with its close box.
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
    EXPECT_EQ(m_driver->controlPanel(), ASE_OK);
    EXPECT_EQ(scripts, 1) << "one dialog, shown once";
    EXPECT_EQ(title, u"Kelvane Audio 2");
    EXPECT_TRUE(visible);
    EXPECT_NE(icon, 0) << "the dialog has an icon of its own";
    EXPECT_GT(client.right - client.left, 0);
    EXPECT_GT(client.bottom - client.top, 0);
    EXPECT_EQ(secondCall, ASE_NotPresent);

    // Closed, the dialog is gone and a new call shows a new one.
    EXPECT_EQ(topLevelWindowsOfThisThread(), windowsBefore);
    EXPECT_EQ(m_driver->controlPanel(), ASE_OK);
    EXPECT_EQ(scripts, 2);
}

// One dialog of the layer runs at a time: another driver object's call while one is open makes
// no dialog, and the host hears that nothing was shown rather than that it was.
TEST_F(SettingsDialogWithDeviceTest, ACallWhileAnotherObjectsDialogIsOpenFails)
{
    IASIO* other = createDriver();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->init(nullptr), ASIOTrue);
    int scripts = 0;
    int windowsWhileOpen = 0;
    ASIOError secondCall = ASE_OK;
    qxwin::setDialogScript(
        [&](HWND dialog)
        {
            ++scripts;
            windowsWhileOpen = topLevelWindowsOfThisThread();
            secondCall = m_driver->controlPanel();
            EXPECT_EQ(topLevelWindowsOfThisThread(), windowsWhileOpen);
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
    EXPECT_EQ(other->controlPanel(), ASE_OK);
    EXPECT_EQ(scripts, 1) << "only the other object's dialog shows";
    EXPECT_EQ(secondCall, ASE_NotPresent);
    EXPECT_EQ(other->Release(), 0u);
}
} // namespace
