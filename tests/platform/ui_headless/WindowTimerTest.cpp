// Window timers and the tick counts on the headless display's virtual clock: an idle thread lets
// the clock run to its next timer, a posted message goes before a due timer, and a timer
// procedure gets the WM_TIMER of a timer without a window.
#include "WaitUntil.h"
#include "ui/HeadlessBackend.h"

#include "win/Messages.h"
#include "win/Multimedia.h"
#include "win/Performance.h"
#include "win/Threads.h"
#include "win/TickCount.h"
#include "win/Timers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Id and time of each WM_TIMER given to recordTimer; global, so SetUp clears it before every test.
std::vector<std::pair<UINT_PTR, DWORD>> g_fired;

// Other messages are ignored so that only timer firings are counted.
void recordTimer(HWND, UINT message, UINT_PTR id, DWORD time)
{
    if (message == WM_TIMER)
        g_fired.emplace_back(id, time);
}

class WindowTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_fired.clear();
        qxui::headless().reset();
    }
};

TEST_F(WindowTimerTest, AnIdleThreadLetsTheVirtualClockRunToItsNextTimer)
{
    const DWORD start = GetTickCount();
    const UINT_PTR id = SetTimer(nullptr, 0, 40, &recordTimer);
    ASSERT_NE(id, 0u);
    MSG message{};
    // With only a 40 ms timer pending, each GetMessageW returns its WM_TIMER after the clock has
    // run to it: ticks at 40, 80 and 120 ms after start.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
        EXPECT_EQ(message.message, WM_TIMER);
        DispatchMessageW(&message);
    }
    ASSERT_EQ(g_fired.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(g_fired[i].first, id);
        // Unsigned DWORD subtraction keeps the difference right even if the tick count wraps.
        EXPECT_EQ(g_fired[i].second - start, DWORD(40 * (i + 1)));
    }
    EXPECT_EQ(GetTickCount() - start, 120u);
    EXPECT_EQ(timeGetTime() - start, 120u);
    EXPECT_TRUE(KillTimer(nullptr, id));
    // The id is gone after the first KillTimer, so the second one fails.
    EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(WindowTimerTest, ThePerformanceCounterStandsStillUntilTheClockIsAdvanced)
{
    qxui::headless();
    LARGE_INTEGER before{}, after{}, later{};
    QueryPerformanceCounter(&before);
    QueryPerformanceCounter(&after);
    EXPECT_EQ(after.QuadPart, before.QuadPart);
    qxui::headless().advanceMilliseconds(25);
    QueryPerformanceCounter(&later);
    // 25 ms of virtual time gives 250000 counts, i.e. 10000 counts per millisecond.
    EXPECT_EQ(later.QuadPart - before.QuadPart, 250000);
}

TEST_F(WindowTimerTest, APostedMessageGoesBeforeADueTimer)
{
    const UINT_PTR id = SetTimer(nullptr, 0, 10, &recordTimer);
    // Fifty milliseconds against a 10 ms period makes the timer due before the message is posted.
    qxui::headless().advanceMilliseconds(50);
    PostMessageW(nullptr, WM_USER + 1, 0, 0);
    MSG message{};
    // The posted message comes first although the timer was due earlier.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    // Five periods passed, one message came; the next one is a whole period away.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    KillTimer(nullptr, id);
}

TEST_F(WindowTimerTest, SettingAnExistingTimerAgainReplacesIt)
{
    const UINT_PTR id = SetTimer(nullptr, 0, 100, &recordTimer);
    // Setting the same id again returns that id and replaces the 100 ms period with 20 ms, so the
    // first firing comes 20 ms after start, not 100.
    EXPECT_EQ(SetTimer(nullptr, id, 20, &recordTimer), id);
    const DWORD start = GetTickCount();
    MSG message{};
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    DispatchMessageW(&message);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].second - start, 20u);
    KillTimer(nullptr, id);
}

TEST_F(WindowTimerTest, AKilledTimersProcedureIsNotCalledForAMessageAlreadyTaken)
{
    const UINT_PTR id = SetTimer(nullptr, 0, 10, &recordTimer);
    MSG message{};
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    // The WM_TIMER is already out of the queue when the timer is killed; the dispatch below must
    // not call recordTimer, leaving g_fired empty.
    KillTimer(nullptr, id);
    DispatchMessageW(&message);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(WindowTimerTest, APostFromAnotherThreadWakesAnIdleThreadWithoutTimers)
{
    qxui::headless();
    MSG message{};
    WNDCLASSW cls{};
    cls.lpfnWndProc = &DefWindowProcW;
    cls.lpszClassName = u"TimerTestPostTarget";
    RegisterClassW(&cls);
    // A message-only window (HWND_MESSAGE) gives the other thread a target to post to.
    HWND window = CreateWindowExW(0, u"TimerTestPostTarget", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const DWORD idleThread = GetCurrentThreadId();
    std::thread poster(
        [window, idleThread]
        {
            // Once the thread sleeps in GetMessageW, so that the post is what wakes it.
            EXPECT_TRUE(qxtest::waitUntil([&] { return qxwin::isWaitingForMessages(idleThread); }));
            PostMessageW(window, WM_USER + 7, 1, 2);
        });
    // No timers are set, so only the other thread's post can end this wait.
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    // Joined after the message arrives, so the thread's expectation has been checked before the
    // test ends.
    poster.join();
    EXPECT_EQ(message.message, WM_USER + 7);
    DestroyWindow(window);
    UnregisterClassW(u"TimerTestPostTarget", nullptr);
}
} // namespace
