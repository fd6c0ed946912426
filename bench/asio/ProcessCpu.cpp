#include "ProcessCpu.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace asiobench
{
tProcessCpu readProcessCpu(pid_t process)
{
    tProcessCpu cpu;
    // The process's CPU-time clock sums the scheduler's run time of its threads, alive and
    // ended, in nanoseconds; utime and stime in /proc/<pid>/stat are sampled at each clock tick
    // (10 ms) and swing by whole seconds over a run where the host wakes often and briefly.
    clockid_t clock;
    timespec time{};
    if (::clock_getcpuclockid(process, &clock) != 0 || ::clock_gettime(clock, &time) != 0)
    {
        cpu.seconds = -1;
        return cpu;
    }
    cpu.seconds = static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;

    std::error_code error;
    std::string line;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error))
    {
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line))
        {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                cpu.switches += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return cpu;
}
} // namespace asiobench
