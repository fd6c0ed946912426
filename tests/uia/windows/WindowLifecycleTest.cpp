// The life of window objects: destroying a window from its own handler deletes the window object
// (with autoDelete) and its implementation once, after the handler; a throwing handler leaves
// nothing busy after its exception went through the foundation's filter; deleting a window object
// with a live OS window; closing and destroying a main window with the application; a creation
// while another holds the process's one creation slot.
#include "FilterWatch.h"
#include "WindowFixture.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/Events.h"
#include "qx/uia/WindowClasses.h"
#include "qx/uia/detail/WindowImplWin32.h"

#include "ui/HeadlessBackend.h"

#include "win/Mouse.h"
#include "win/WindowPosition.h"

#include <stdexcept>

namespace
{
using namespace uiatest;
using QX::UIA::EVENT_CLOSE_REQUEST;
using QX::UIA::EVENT_DESTROYED;
using QX::UIA::EVENT_MOUSE_BUTTON;
using QX::UIA::EVENT_QUERY_QUIT;
using QX::UIA::EVENT_TIMER;
using QX::UIA::DETAIL::WindowImpl;

// Counts its deletions and what its handler saw of itself afterwards.
class SelfDestroyingWindow : public RecordingWindow<QX::UIA::StandaloneWindow>
{
public:
    static int s_deleted;
    ~SelfDestroyingWindow() override
    {
        ++s_deleted;
        stopTimer(timer);
    }

    bool handleEvent(int eventId, void* data) override
    {
        const bool answer = RecordingWindow::handleEvent(eventId, data);
        if (eventId == destroyOn)
        {
            destroyWindow();
            // Still alive here: the deletion waits for the handler to return.
            aliveAfterDestroy = s_deleted == 0 && getImpl() == nullptr;
            return true;
        }
        return answer;
    }

    int destroyOn = 0;
    bool aliveAfterDestroy = false;
    QX::UIA::ApplicationTimer* timer = nullptr;
};
int SelfDestroyingWindow::s_deleted = 0;

class WindowLifecycleTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        SelfDestroyingWindow::s_deleted = 0;
    }
    static tCreateParams visibleParams()
    {
        return sizedParams(tCreateParams::FIELD_SIZE | tCreateParams::FIELD_CLIENT_SIZE, 0, 0, 100,
                           80);
    }
};

TEST_F(WindowLifecycleTest, DestroyingTheWindowInItsOwnMouseHandlerDeletesItOnceAfterwards)
{
    auto* window = new SelfDestroyingWindow;
    window->setAutoDelete(true);
    window->destroyOn = EVENT_MOUSE_BUTTON;
    ASSERT_TRUE(window->create(visibleParams()));
    const HWND handle = window->getHandle();
    window->show(true);
    pumpMessages();
    bool aliveSeen = false;
    window->handlers[EVENT_DESTROYED] = [&](void*)
    {
        aliveSeen = SelfDestroyingWindow::s_deleted == 0;
        return false;
    };
    qxui::headless().injectMouseButton(reinterpret_cast<qxui::WindowId>(handle), 5, 5, 1, true);
    pumpMessages();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(aliveSeen);
    EXPECT_EQ(SelfDestroyingWindow::s_deleted, 1);
    EXPECT_EQ(GetCapture(), nullptr) << "the capture went with the window";
}

TEST_F(WindowLifecycleTest, DestroyingTheWindowInItsOwnTickDeletesItOnceAfterwards)
{
    auto* window = new SelfDestroyingWindow;
    window->setAutoDelete(true);
    window->destroyOn = EVENT_TIMER;
    ASSERT_TRUE(window->create(visibleParams()));
    const HWND handle = window->getHandle();
    // The window object stops its timer when it goes; the tick must not reach it afterwards.
    window->timer = window->startTimer(40, 0);
    ASSERT_NE(window->timer, nullptr);
    application->processTimers();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(SelfDestroyingWindow::s_deleted, 1);
    EXPECT_EQ(application->getFirstTimer(), nullptr) << "the stopped timer was freed";
    application->processTimers();
    EXPECT_EQ(SelfDestroyingWindow::s_deleted, 1);
}

TEST_F(WindowLifecycleTest, AWindowWithoutAutoDeleteLosesOnlyItsImplementation)
{
    SelfDestroyingWindow window;
    window.destroyOn = EVENT_MOUSE_BUTTON;
    ASSERT_TRUE(window.create(visibleParams()));
    const HWND handle = window.getHandle();
    window.show(true);
    pumpMessages();
    qxui::headless().injectMouseButton(reinterpret_cast<qxui::WindowId>(handle), 5, 5, 1, true);
    pumpMessages();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(window.aliveAfterDestroy);
    EXPECT_EQ(SelfDestroyingWindow::s_deleted, 0);
    EXPECT_EQ(window.getImpl(), nullptr);
    EXPECT_EQ(window.getHandle(), nullptr);
    EXPECT_EQ(window.getSize(), QX::UIA::Point(0, 0)) << "a neutral value without a window";
    EXPECT_EQ(window.getPosition(), QX::UIA::Point(-1, -1));
}

TEST_F(WindowLifecycleTest, AThrowingHandlerPassesTheFilterAndLeavesTheWindowNotBusy)
{
    TestStandaloneWindow window;
    ASSERT_TRUE(window.create(visibleParams()));
    window.handlers[EVENT_MOUSE_BUTTON] = [](void*) -> bool
    { throw std::runtime_error("handler"); };
    const HWND handle = window.getHandle();
    {
        FilterWatch watch;
        EXPECT_THROW(SendMessageW(handle, WM_LBUTTONDOWN, 0, 0), std::runtime_error);
        EXPECT_TRUE(watch.filterSawAnException());
    }
    EXPECT_EQ(window.getImpl()->getBusyCount(), 0);
    // The window is destroyed as usual afterwards.
    window.handlers.clear();
    window.destroyWindow();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.getImpl(), nullptr);
}

TEST_F(WindowLifecycleTest, DeletingAWindowObjectDestroysItsLiveWindowWithoutReachingIt)
{
    auto* window = new TestStandaloneWindow;
    ASSERT_TRUE(window->create(visibleParams()));
    const HWND handle = window->getHandle();
    delete window;
    EXPECT_FALSE(IsWindow(handle));
    // A message that still came would go to the default procedure, not to a freed object.
    EXPECT_EQ(SendMessageW(handle, WM_LBUTTONDOWN, 0, 0), 0);
}

TEST_F(WindowLifecycleTest, ASecondCreateOfTheSameObjectIsRefused)
{
    TestStandaloneWindow window;
    ASSERT_TRUE(window.create(visibleParams()));
    const HWND first = window.getHandle();
    EXPECT_FALSE(window.create(visibleParams()));
    EXPECT_EQ(window.getHandle(), first);
    EXPECT_EQ(QX::UIA::DETAIL::getImplInCreation(), nullptr) << "the slot is free again";
}

// The layer's normal class name under a procedure of the test's own, which never binds a window:
// while it handles the first message of a window the layer is creating, that creation still
// holds the process's one creation slot.
struct tForeignCreation
{
    TestStandaloneWindow* nested = nullptr;
    tCreateParams nestedParams;
    HWND outerWindow = nullptr;
    QX::UIA::DETAIL::WindowImplWin32* slotBefore = nullptr;
    QX::UIA::DETAIL::WindowImplWin32* slotAfter = nullptr;
    bool nestedCreated = false;
    int firstMessages = 0;
};
tForeignCreation* g_pForeign = nullptr;

LRESULT foreignProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE && g_pForeign && g_pForeign->firstMessages++ == 0)
    {
        g_pForeign->outerWindow = window;
        g_pForeign->slotBefore = QX::UIA::DETAIL::getImplInCreation();
        g_pForeign->nestedCreated = g_pForeign->nested->create(g_pForeign->nestedParams);
        g_pForeign->slotAfter = QX::UIA::DETAIL::getImplInCreation();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WindowLifecycleTest, ACreationWhileAnotherHoldsTheSlotIsRefusedAndLeavesTheSlotAlone)
{
    using QX::UIA::DETAIL::getImplInCreation;
    const std::u16string className = QX::UIA::getWindowClassName(QX::UIA::WINDOW_CLASS_NORMAL);
    QX::UIA::unregisterWindowClasses();
    WNDCLASSW foreign{};
    foreign.lpfnWndProc = &foreignProcedure;
    foreign.lpszClassName = className.c_str();
    foreign.hInstance = QX::UIA::AppModule::getInstance()
                            ? QX::UIA::AppModule::getInstance()->getInstanceHandle()
                            : nullptr;
    ASSERT_NE(RegisterClassW(&foreign), 0);

    TestStandaloneWindow outer;
    TestStandaloneWindow nested;
    tForeignCreation creation;
    creation.nested = &nested;
    creation.nestedParams = visibleParams();
    g_pForeign = &creation;
    const bool outerCreated = outer.create(visibleParams());
    g_pForeign = nullptr;

    EXPECT_EQ(creation.firstMessages, 1) << "the nested creation made no window";
    ASSERT_NE(creation.slotBefore, nullptr) << "the outer creation held the slot";
    EXPECT_FALSE(creation.nestedCreated);
    EXPECT_EQ(nested.getImpl(), nullptr) << "the refused window keeps no implementation";
    EXPECT_EQ(nested.getHandle(), nullptr);
    EXPECT_EQ(creation.slotAfter, creation.slotBefore)
        << "the refused creation did not free the slot it never held";
    EXPECT_FALSE(outerCreated) << "the foreign procedure never bound the outer window";
    EXPECT_EQ(outer.getImpl(), nullptr);
    EXPECT_EQ(getImplInCreation(), nullptr) << "the failed creation freed its slot";

    // The OS window the foreign class made goes before the layer's classes come back.
    ASSERT_NE(creation.outerWindow, nullptr);
    DestroyWindow(creation.outerWindow);
    ASSERT_TRUE(UnregisterClassW(className.c_str(), foreign.hInstance));
    ASSERT_TRUE(QX::UIA::registerWindowClasses());
    EXPECT_TRUE(nested.create(visibleParams())) << "the slot takes the next creation";
    EXPECT_NE(nested.getHandle(), nullptr);
    nested.destroyWindow();
}

TEST_F(WindowLifecycleTest, ClosingTheMainWindowAsksTheApplicationAndDestroyingItQuits)
{
    TestStandaloneWindow window;
    ASSERT_TRUE(window.create(visibleParams()));
    EXPECT_EQ(application->getMainWindow(), &window);
    const HWND handle = window.getHandle();

    application->allowQuit = false;
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(handle)) << "the application's veto keeps the window";
    EXPECT_EQ(application->events, (std::vector<int>{EVENT_QUERY_QUIT}));
    EXPECT_FALSE(application->isQuitRequested());

    application->allowQuit = true;
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(application->isQuitRequested()) << "the main window's end quits";
    EXPECT_EQ(window.count(EVENT_CLOSE_REQUEST), 2);
}
} // namespace
