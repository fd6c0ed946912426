// Whether real-time scheduling is in force, read from the threads themselves: the highest
// SCHED_FIFO priority among the threads of a process (0 when none runs SCHED_FIFO).
#pragma once

#include <sys/types.h>

namespace asiobench
{
int highestRealTimePriority(pid_t process);
} // namespace asiobench
