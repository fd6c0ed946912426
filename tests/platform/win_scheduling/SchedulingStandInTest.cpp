// What the Win32 stand-in offers a time-critical thread: timer period requests matched one by
// one, thread priorities, the thread-naming exception, and the scheduler service library in the
// system folder.
#include "win/Avrt.h"
#include "win/ErrorHandling.h"
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Libraries.h"
#include "win/Multimedia.h"
#include "win/SystemInfo.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(TimerPeriodTest, EveryBeginIsMatchedByOneEnd)
{
    // Counts are taken relative to before because other tests in the process may still hold period
    // requests; two begins must add exactly two, and two ends must remove them.
    const unsigned before = qxwin::outstandingTimerPeriods(1);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before + 2);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(1), before);
    // Ending a period that was never begun is refused, as are begins at 0 and 1001, and the
    // refused begin of 0 leaves no count behind.
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO); // never begun
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1001), TIMERR_NOCANDO);
    EXPECT_EQ(qxwin::outstandingTimerPeriods(0), 0u);
}

TEST(ThreadPriorityTest, APriorityIsKeptPerThread)
{
    // Assumes the test thread starts at NORMAL; the last line restores NORMAL so later tests on
    // this thread see it again.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    // 7 is not a priority level, so the call fails and sets ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // -100 is not a priority value, so the final check shows that the new thread really wrote its
    // own priority, which is NORMAL even though the creator is TIME_CRITICAL.
    int seen = -100;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID out) -> DWORD
        {
            *static_cast<int*>(out) = GetThreadPriority(GetCurrentThread());
            return 0;
        },
        &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen, THREAD_PRIORITY_NORMAL); // another thread's own
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

TEST(ThreadStartTest, StartsFailOnRequestThenWorkAgain)
{
    // Only the next start fails, with ERROR_NOT_ENOUGH_MEMORY; the following CreateThread shows
    // the failure does not persist.
    qxwin::failThreadStarts(1);
    EXPECT_EQ(CreateThread(
                  nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST(ThreadNamingTest, TheNamingExceptionNamesTheThreadAndReturns)
{
    struct
    {
        DWORD type;
        const char* name;
        DWORD threadId;
        DWORD flags;
    } info{0x1000, "Naming Probe", GetCurrentThreadId(), 0};
    // The record's size in ULONG_PTR units is passed as the argument count. The call returns
    // normally instead of unwinding, and the name can then be looked up by thread id.
    RaiseException(DEBUGGER_THREAD_NAMING_EXCEPTION, 0, sizeof info / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
    EXPECT_EQ(qxwin::debuggerThreadName(GetCurrentThreadId()), "Naming Probe");
}

TEST(SchedulerServiceTest, TheSystemFolderHoldsTheServiceWhichKnowsProAudio)
{
    // With no buffer, the call returns the length including the terminator; with a large enough
    // buffer, it returns the length without it. Hence size - 1, and the resize that drops the
    // terminator.
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    ASSERT_GT(size, 1u);
    std::u16string folder(size, u'\0');
    ASSERT_EQ(GetSystemDirectoryW(folder.data(), size), size - 1);
    folder.resize(size - 1);
    // A two-character buffer is too small, so the call returns the size needed and writes nothing,
    // as the unchanged '#' shows.
    char16_t tooSmall[2] = {u'#', u'#'};
    EXPECT_EQ(GetSystemDirectoryW(tooSmall, 2), size); // the size needed
    EXPECT_EQ(tooSmall[0], u'#');

    // Never by bare name: no system module of that name stands in.
    EXPECT_EQ(LoadLibraryW(u"Avrt.dll"), nullptr);
    HMODULE avrt = LoadLibraryW((folder + u"\\Avrt.dll").c_str());
    ASSERT_NE(avrt, nullptr);
    // Each GetProcAddress result is cast to a plain function-pointer type first, then to the typed
    // signature of each entry.
    auto entry = [&](const char* name)
    { return reinterpret_cast<void (*)()>(GetProcAddress(avrt, name)); };
    const auto join =
        reinterpret_cast<tAvSetMmThreadCharacteristicsW>(entry("AvSetMmThreadCharacteristicsW"));
    const auto priority = reinterpret_cast<tAvSetMmThreadPriority>(entry("AvSetMmThreadPriority"));
    const auto leave = reinterpret_cast<tAvRevertMmThreadCharacteristics>(
        entry("AvRevertMmThreadCharacteristics"));
    const auto query = reinterpret_cast<tQxAvrtThreadTask>(entry("QxAvrtThreadTask"));
    ASSERT_TRUE(join && priority && leave && query);

    DWORD index = 0;
    // An unknown task name fails with ERROR_INVALID_PARAMETER; Pro Audio succeeds and sets a
    // nonzero index.
    EXPECT_EQ(join(u"Skating", &index), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    HANDLE task = join(u"Pro Audio", &index);
    ASSERT_NE(task, nullptr);
    EXPECT_NE(index, 0u);
    EXPECT_TRUE(priority(task, AVRT_PRIORITY_HIGH));
    char16_t name[16] = {};
    int level = -1;
    // The query reports the calling thread's task name and priority level while it is in the task.
    // After leave, the query fails, and so does a second leave of the same handle.
    ASSERT_TRUE(query(GetCurrentThreadId(), name, 16, &level));
    EXPECT_EQ(std::u16string(name), u"Pro Audio");
    EXPECT_EQ(level, AVRT_PRIORITY_HIGH);
    EXPECT_TRUE(leave(task));
    EXPECT_FALSE(leave(task));
    EXPECT_FALSE(query(GetCurrentThreadId(), nullptr, 0, nullptr));
    FreeLibrary(avrt);
}
} // namespace
