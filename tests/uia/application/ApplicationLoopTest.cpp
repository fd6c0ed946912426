// The application's message loop and application-wide events: the exit command (vetoed, allowed,
// without a main window), accelerators from the menu bar, the modifier state, and the starvation
// guard that ticks the timers through a flood of posted messages.
#include "ApplicationFixture.h"

#include "qx/uia/KeyCodes.h"
#include "qx/uia/Menu.h"
#include "qx/uia/StandaloneWindow.h"
#include "qx/uia/WindowClasses.h"

#include "win/Keyboard.h"
#include "win/Messages.h"
#include "win/TickCount.h"
#include "win/Timers.h"

namespace
{
using QX::UIA::CMD_EXIT;
using QX::UIA::EVENT_COMMAND;
using QX::UIA::EVENT_QUERY_QUIT;

// A main window with an OS window of its own.
class TestMainWindow : public QX::UIA::StandaloneWindow
{
public:
    // Registers the library's window classes before creating the window, then asks for a 10 by 10
    // window titled main; FIELD_SIZE is added so that the right and bottom values are used.
    TestMainWindow()
    {
        QX::UIA::registerWindowClasses();
        tCreateParams params;
        params.setTitle(u"main");
        params.fields |= tCreateParams::FIELD_SIZE;
        params.right = 10;
        params.bottom = 10;
        create(params);
    }
};

class ApplicationLoopTest : public uiatest::ApplicationFixture
{
protected:
    void TearDown() override
    {
        // Releases each modifier a test may have left pressed through the headless backend before
        // the fixture tears down, so the next test's modifier state starts clear.
        for (unsigned vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN})
            qxui::headless().injectKey(0, vk, false);
        ApplicationFixture::TearDown();
    }
    bool sendExit()
    {
        // Sends the exit command as a menu would, with the command id in a u32 passed by pointer;
        // the result says whether the application handled it.
        QX::GP::u32 command = CMD_EXIT;
        return application->dispatchEvent(EVENT_COMMAND, &command);
    }
};

TEST_F(ApplicationLoopTest, AVetoedExitKeepsTheMainWindowAndIsHandled)
{
    TestMainWindow window;
    const HWND handle = window.getHandle();
    application->setMainWindow(&window);
    // The recording application answers EVENT_QUERY_QUIT with false, so the exit is refused but
    // still reported as handled.
    application->allowQuit = false;
    EXPECT_TRUE(sendExit());
    EXPECT_EQ(application->events, (std::vector<int>{EVENT_COMMAND, EVENT_QUERY_QUIT}));
    EXPECT_FALSE(application->isQuitRequested());
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_EQ(application->getMainWindow(), &window);
    // Cleared before the stack window is destroyed at the end of the scope, so the application
    // keeps no pointer to it.
    application->setMainWindow(nullptr);
}

// The window procedure below has no other way to reach the application, so this is set before the
// message that uses it is posted.
QX::UIA::Application* g_pCommandTarget = nullptr;

// Sends the exit command to the application when its message comes, as a menu would.
LRESULT commanderProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1)
    {
        QX::GP::u32 command = CMD_EXIT;
        return g_pCommandTarget->dispatchEvent(EVENT_COMMAND, &command);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Here the exit comes from inside runMessageLoop through a posted message. Allowing it destroys
// the main window, clears the application's pointer to it and makes the loop return.
TEST_F(ApplicationLoopTest, AnAllowedExitClosesTheMainWindowAndEndsTheLoop)
{
    TestMainWindow window;
    const HWND handle = window.getHandle();
    application->setMainWindow(&window);
    WNDCLASSW cls{};
    cls.lpfnWndProc = &commanderProcedure;
    cls.lpszClassName = u"ApplicationTestCommander";
    RegisterClassW(&cls);
    HWND commander = CreateWindowExW(0, u"ApplicationTestCommander", u"", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, nullptr, nullptr);
    g_pCommandTarget = application;
    PostMessageW(commander, WM_USER + 1, 0, 0);
    application->runMessageLoop();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.getHandle(), nullptr);
    EXPECT_EQ(application->getMainWindow(), nullptr);
    EXPECT_TRUE(application->isQuitRequested());
    EXPECT_EQ(application->events, (std::vector<int>{EVENT_COMMAND, EVENT_QUERY_QUIT}));
    MSG message{};
    // The loop has already taken its quit message, so anything still queued would be a second one.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "one quit message only";
    DestroyWindow(commander);
    UnregisterClassW(u"ApplicationTestCommander", nullptr);
}

TEST_F(ApplicationLoopTest, AnExitWithoutAMainWindowOnlyAsksTheLoopToEnd)
{
    EXPECT_TRUE(sendExit());
    EXPECT_TRUE(application->isQuitRequested());
    // A thread message for the loop to take. The check is that runMessageLoop returns, since
    // nothing more is posted after this.
    PostMessageW(nullptr, WM_USER + 2, 0, 0);
    application->runMessageLoop();
}

TEST_F(ApplicationLoopTest, KeypadKeysFindTheAcceleratorOfThePlainKey)
{
    ASSERT_TRUE(QX::UIA::buildKeyTables());
    QX::UIA::HMenuBar bar;
    bar.create();
    QX::UIA::HPopupMenu file;
    file.create();
    const QX::GP::u32 ctrl1 = QX::UIA::KEY_CTRL | '1';
    file.insertItem(-1, u"One", 101, 0, ctrl1);
    file.insertItem(-1, u"Also one", 102, 0, ctrl1);
    file.insertItem(-1, u"Save", 103, 0, QX::UIA::KEY_CTRL | 'S');
    file.insertSeparator(-1);
    bar.insertSubMenu(-1, u"File", file);
    application->setMenuBar(bar);
    EXPECT_EQ(application->findAccelerator(ctrl1), 102u) << "the later duplicate wins";
    // The keypad flag is dropped in the lookup, so Ctrl with keypad 1 finds the same item as
    // Ctrl+1.
    EXPECT_EQ(application->findAccelerator(ctrl1 | QX::UIA::KEY_KEYPAD), 102u);
    EXPECT_EQ(application->findAccelerator(QX::UIA::KEY_CTRL | 'S'), 103u);
    EXPECT_EQ(application->findAccelerator('S'), 0u);
    // After exit(1), the lookup no longer finds the menu bar's accelerators.
    application->exit(1);
    EXPECT_EQ(application->findAccelerator(ctrl1), 0u);
    bar.destroy();
}

TEST_F(ApplicationLoopTest, TheWindowsKeyCountsOnlyWithAnotherModifier)
{
    using QX::UIA::Application;
    // The Windows key alone reports no modifier and counts only with shift, ctrl or alt also down.
    // Keys stay pressed across the steps until TearDown releases them.
    qxui::headless().injectKey(0, VK_LWIN, true);
    EXPECT_EQ(Application::getModifierState(), 0u);
    qxui::headless().injectKey(0, VK_SHIFT, true);
    EXPECT_EQ(Application::getModifierState(), QX::UIA::MODIFIER_SHIFT | QX::UIA::MODIFIER_WIN);
    qxui::headless().injectKey(0, VK_LWIN, false);
    // With the left Windows key released, the same check yields shift, ctrl and alt without the
    // Windows bit.
    qxui::headless().injectKey(0, VK_CONTROL, true);
    qxui::headless().injectKey(0, VK_MENU, true);
    EXPECT_EQ(Application::getModifierState(),
              QX::UIA::MODIFIER_SHIFT | QX::UIA::MODIFIER_CTRL | QX::UIA::MODIFIER_ALT);
}

// Reposts itself on every message and lets 10 ms pass each time, so the queue is never empty
// and WM_TIMER never comes.
struct tFlood
{
    QX::UIA::Application* application = nullptr;
    int remaining = 0;
};
tFlood g_flood;

LRESULT floodProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 3)
    {
        // Each message moves the headless clock 10 ms, so 40 messages cover 400 ms.
        qxui::headless().advanceMilliseconds(10);
        // Reposts while messages remain. After the last one it asks the loop to end, so
        // runMessageLoop returns.
        if (--g_flood.remaining > 0)
            PostMessageW(window, WM_USER + 3, 0, 0);
        else
            g_flood.application->quit();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class TickRecorder : public QX::UIA::EventTarget
{
public:
    bool handleEvent(int eventId, void*) override
    {
        if (eventId == QX::UIA::EVENT_TIMER)
            ticks.push_back(GetTickCount());
        return true;
    }
    std::vector<DWORD> ticks;
};

TEST_F(ApplicationLoopTest, AFloodOfPostedMessagesStillTicksOnceTwoTicksHavePassed)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &floodProcedure;
    cls.lpszClassName = u"ApplicationTestFlood";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, u"ApplicationTestFlood", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TickRecorder recorder;
    QX::UIA::ApplicationTimer* timer = recorder.startTimer(40, 0);
    // The guard measures from the last tick: one runs now.
    MSG message{};
    // The first queued message must be WM_TIMER. Dispatching it gives the first tick, the baseline
    // the guard measures from.
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    ASSERT_EQ(message.message, WM_TIMER);
    DispatchMessageW(&message);
    ASSERT_EQ(recorder.ticks.size(), 1u);

    g_flood = {application, 40};
    PostMessageW(window, WM_USER + 3, 0, 0);
    application->runMessageLoop();
    // 400 ms of flood: a tick each time more than 80 ms had passed since the one before.
    ASSERT_GE(recorder.ticks.size(), 4u);
    // Time moves in 10 ms steps, so the first message after more than 80 ms comes 90 ms after the
    // previous tick. In 400 ms that gives ticks at 90, 180, 270 and 360.
    for (std::size_t i = 1; i < recorder.ticks.size(); ++i)
        EXPECT_EQ(recorder.ticks[i] - recorder.ticks[i - 1], 90u) << i;
    recorder.stopTimer(timer);
    DestroyWindow(window);
    UnregisterClassW(u"ApplicationTestFlood", nullptr);
}
} // namespace
