// A time-critical thread of the "Pro Audio" task runs in real time: the policy and priority the
// system gives the thread are read back (sched_getscheduler, sched_getparam), never timed. A
// process that may not schedule in real time (no CAP_SYS_NICE, RLIMIT_RTPRIO 0) gets the same
// calls answered with success and ordinary scheduling.
#include "ChildProcess.h"

#include "win/Avrt.h"
#include "win/Handles.h"
#include "win/Libraries.h"
#include "win/SystemInfo.h"
#include "win/Threads.h"

#include <rt/Priorities.h>
#include <rt/RealTimePrivilege.h>
#include <rt/ThreadScheduling.h>

#include <gtest/gtest.h>

#include <functional>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace
{
// The scheduler service as the ASIO driver reaches it: by full path in the system folder.
struct SchedulerService
{
    HMODULE module = nullptr;
    tAvSetMmThreadCharacteristicsW join = nullptr;
    tAvRevertMmThreadCharacteristics leave = nullptr;

    SchedulerService()
    {
        const UINT size = GetSystemDirectoryW(nullptr, 0);
        std::u16string folder(size, u'\0');
        GetSystemDirectoryW(folder.data(), size);
        folder.resize(size - 1);
        module = LoadLibraryW((folder + u"\\Avrt.dll").c_str());
        if (!module)
            return;
        join = reinterpret_cast<tAvSetMmThreadCharacteristicsW>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "AvSetMmThreadCharacteristicsW")));
        leave = reinterpret_cast<tAvRevertMmThreadCharacteristics>(reinterpret_cast<void (*)()>(
            GetProcAddress(module, "AvRevertMmThreadCharacteristics")));
    }
    ~SchedulerService()
    {
        if (module)
            FreeLibrary(module);
    }
};

// What one thread saw of its own scheduling at each step.
struct tSeen
{
    BOOL prioritySet = FALSE;
    int priority = 0;
    qxrt::tThreadScheduling inTask;
    qxrt::tThreadScheduling normalInTask;
    qxrt::tThreadScheduling afterLeaving;
    qxrt::tThreadScheduling criticalAlone;
};

// On a thread of its own (so the test's thread keeps its scheduling): joins the task, asks for
// TIME_CRITICAL, goes back to NORMAL and to TIME_CRITICAL, leaves the task.
tSeen runTimeCriticalThread(SchedulerService& service)
{
    tSeen seen;
    struct tContext
    {
        SchedulerService* service;
        tSeen* seen;
    } context{&service, &seen};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD
        {
            auto& [service, seen] = *static_cast<tContext*>(parameter);
            DWORD index = 0;
            HANDLE task = service->join(u"Pro Audio", &index);
            seen->prioritySet =
                SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
            seen->priority = GetThreadPriority(GetCurrentThread());
            seen->inTask = qxrt::threadScheduling(0);
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
            seen->normalInTask = qxrt::threadScheduling(0);
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
            service->leave(task);
            seen->afterLeaving = qxrt::threadScheduling(0);
            return 0;
        },
        &context, 0, nullptr);
    if (thread)
    {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return seen;
}

TEST(RealTimeSchedulingTest, ATimeCriticalProAudioThreadRunsFifoWhereTheProcessMay)
{
    SchedulerService service;
    ASSERT_TRUE(service.join && service.leave);
    const bool permitted = qxrt::realTimePermitted(qxrt::PRO_AUDIO_PRIORITY);
    const tSeen seen = runTimeCriticalThread(service);

    EXPECT_TRUE(seen.prioritySet);
    EXPECT_EQ(seen.priority, THREAD_PRIORITY_TIME_CRITICAL);
    if (permitted)
    {
        EXPECT_EQ(seen.inTask.policy, SCHED_FIFO);
        EXPECT_EQ(seen.inTask.priority, qxrt::PRO_AUDIO_PRIORITY);
        // Below the kernel's DPCs, above nothing else of the system.
        EXPECT_LT(seen.inTask.priority, qxrt::KERNEL_DISPATCH_PRIORITY);
        // Leaving the time-critical level or the task makes the thread ordinary again, raised.
        EXPECT_EQ(seen.normalInTask.policy, SCHED_OTHER);
        EXPECT_EQ(seen.normalInTask.nice, 0);
        EXPECT_EQ(seen.afterLeaving.policy, SCHED_OTHER);
        EXPECT_EQ(seen.afterLeaving.nice, -15);
    }
    else
    {
        EXPECT_EQ(seen.inTask.policy, SCHED_OTHER);
        EXPECT_EQ(seen.afterLeaving.policy, SCHED_OTHER);
    }
}

TEST(RealTimeSchedulingTest, TimeCriticalOutsideTheTaskStaysOrdinary)
{
    const bool permitted = qxrt::realTimePermitted(qxrt::PRO_AUDIO_PRIORITY);
    qxrt::tThreadScheduling seen;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID out) -> DWORD
        {
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
            *static_cast<qxrt::tThreadScheduling*>(out) = qxrt::threadScheduling(0);
            return 0;
        },
        &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    if (permitted)
    {
        EXPECT_EQ(seen.nice, -15);
    }
}

// Exit codes of the child, one per check, so a failure names what went wrong.
enum eChildResult
{
    kChildPassed = 0,
    kStillPermitted = 10,
    kNoService,
    kPriorityRefused,
    kPriorityLost,
    kNotOrdinary,
    kNotOrdinaryAfterLeaving,
};

TEST(RealTimeSchedulingTest, AProcessWithoutThePrivilegeFallsBackToOrdinaryScheduling)
{
    const int result = qxtest::exitCodeInChild(
        []
        {
            // As root the capability goes too; as an ordinary user the limit alone is enough.
            qxrt::dropRealTimePrivilege();
            if (qxrt::realTimePermitted(1))
                return int(kStillPermitted);
            SchedulerService service;
            if (!service.join || !service.leave)
                return int(kNoService);
            const tSeen seen = runTimeCriticalThread(service);
            if (!seen.prioritySet)
                return int(kPriorityRefused);
            if (seen.priority != THREAD_PRIORITY_TIME_CRITICAL)
                return int(kPriorityLost);
            if (seen.inTask.policy != SCHED_OTHER)
                return int(kNotOrdinary);
            if (seen.afterLeaving.policy != SCHED_OTHER)
                return int(kNotOrdinaryAfterLeaving);
            return int(kChildPassed);
        });
    EXPECT_EQ(result, kChildPassed);
}
} // namespace
