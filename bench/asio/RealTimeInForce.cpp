/*
 * Scans the process's threads under /proc and keeps the largest SCHED_FIFO priority found,
 * starting from 0.
 */
#include "RealTimeInForce.h"

#include <rt/ThreadScheduling.h>

#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>

namespace asiobench
{
int highestRealTimePriority(pid_t process)
{
    int highest = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    // An unreadable task folder sets error instead of throwing, so the loop runs zero times and 0
    // is returned.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error))
    {
        const auto tid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        const qxrt::tThreadScheduling scheduling = qxrt::threadScheduling(tid);
        if (scheduling.policy == SCHED_FIFO && scheduling.priority > highest)
            highest = scheduling.priority;
    }
    return highest;
}
} // namespace asiobench
