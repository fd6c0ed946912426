// The thread that writes a client's events runs at the kernel's real-time priority where the
// process may schedule in real time, so a period's signal is not queued behind ordinary
// threads; without the privilege it runs ordinary and still delivers.
#include "ChildProcess.h"
#include "EventSignaller.h"

#include <rt/Priorities.h>
#include <rt/RealTimePrivilege.h>
#include <rt/ThreadScheduling.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The scheduling of every thread of this process.
std::vector<qxrt::tThreadScheduling> threadsOfThisProcess()
{
    std::vector<qxrt::tThreadScheduling> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (const dirent* entry = ::readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        threads.push_back(qxrt::threadScheduling(static_cast<pid_t>(std::stoi(entry->d_name))));
    }
    ::closedir(tasks);
    return threads;
}

// Signals one eventfd through a started signaller and gives back the scheduling of the threads
// that run real time while it is there; false when the signal never arrived.
bool signalAndSeeRealTimeThreads(std::vector<qxrt::tThreadScheduling>& realTime)
{
    EventSignaller signaller;
    if (!signaller.start())
        return false;
    auto event = std::make_shared<devsock::UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    signaller.signal(event, 1);
    pollfd readable{event->get(), POLLIN, 0};
    if (::poll(&readable, 1, 60000) != 1)
        return false;
    for (const qxrt::tThreadScheduling& thread : threadsOfThisProcess())
        if (thread.policy != SCHED_OTHER)
            realTime.push_back(thread);
    return true;
}

TEST(SignallerSchedulingTest, WritesRunAtTheKernelsPriorityWhereTheProcessMay)
{
    if (!qxrt::realTimePermitted(qxrt::KERNEL_DISPATCH_PRIORITY))
        GTEST_SKIP() << "this process may not schedule in real time; the test below covers it";
    std::vector<qxrt::tThreadScheduling> realTime;
    ASSERT_TRUE(signalAndSeeRealTimeThreads(realTime));
    ASSERT_EQ(realTime.size(), 1u);
    EXPECT_EQ(realTime[0].policy, SCHED_FIFO);
    EXPECT_EQ(realTime[0].priority, qxrt::KERNEL_DISPATCH_PRIORITY);
}

TEST(SignallerSchedulingTest, WithoutThePrivilegeTheWritesRunOrdinaryAndArrive)
{
    enum
    {
        kPassed = 0,
        kNotDropped = 10,
        kNotDelivered,
        kRealTime,
    };
    const int result = qxtest::exitCodeInChild(
        []
        {
            if (!qxrt::dropRealTimePrivilege() || qxrt::realTimePermitted(1))
                return int(kNotDropped);
            std::vector<qxrt::tThreadScheduling> realTime;
            if (!signalAndSeeRealTimeThreads(realTime))
                return int(kNotDelivered);
            return realTime.empty() ? int(kPassed) : int(kRealTime);
        });
    EXPECT_EQ(result, kPassed);
}
} // namespace
