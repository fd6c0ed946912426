// The CPU time another process has used so far and how often its threads have been switched
// out: what that process costs the machine, whatever else runs beside it.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace asiobench
{
struct tProcessCpu
{
    // Run time of every thread, ended ones included, to the nanosecond as the scheduler counts
    // it (the process's CPU-time clock), not in the clock ticks of /proc/<pid>/stat.
    double seconds = 0;
    std::uint64_t switches = 0; // context switches of the threads alive now
};

// Nothing (seconds < 0) when the process cannot be read.
tProcessCpu readProcessCpu(pid_t process);
} // namespace asiobench
