// The CPU time another process has used so far and how often its threads have been switched
// out, read from /proc: what that process costs the machine, whatever else runs beside it.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace asiobench
{
struct tProcessCpu
{
    double seconds = 0;         // user and system time of every thread, ended ones included
    std::uint64_t switches = 0; // context switches of the threads alive now
};

// Nothing (seconds < 0) when the process cannot be read.
tProcessCpu readProcessCpu(pid_t process);
} // namespace asiobench
