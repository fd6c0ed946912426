/*
 * Forks a child for each measurement, caps the child's address space, runs the unmeasured
 * preparation and then times one operation with getrusage. The child reads its resident peak from
 * /proc/self/status and sends the whole tChildCost record back through a pipe, and the parent
 * reaps the child.
 */
#include "ChildCost.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace qxbench
{
namespace
{
double cpuSeconds(const rusage& usage)
{
    // Seconds and microseconds are summed separately: user 1 s 400000 µs and system 0 s 700000 µs
    // give 1 + 1.1 = 2.1 seconds.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
// A line "<key> <number> kB" of /proc/self/status, in KiB; -1 without it.
long statusKiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
    {
        // The key includes its colon, as in "VmRSS:"; the number is the next word, and the unit
        // "kB" is never read.
        if (word == key)
        {
            long value = -1;
            status >> value;
            return value;
        }
    }
    return -1;
}
} // namespace

tChildCost measureInChild(const std::function<void()>& prepare, const std::function<bool()>& op,
                          long limitMiB)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        // Shifting by 20 turns MiB into bytes: 4096 gives a 4 GiB cap, as both the soft and the
        // hard limit.
        const rlimit limit{static_cast<rlim_t>(limitMiB) << 20, static_cast<rlim_t>(limitMiB)
                                                                    << 20};
        setrlimit(RLIMIT_AS, &limit);
        if (prepare)
            prepare();
        // Memory the parent freed goes back to the system, so that the operation cannot reuse
        // it unseen; the peak then starts again from what is resident.
        malloc_trim(0);
        // Writing 5 resets the process's peak resident size, so VmHWM read after op counts from
        // here.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long baseline = statusKiB("VmRSS:");
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        tChildCost cost;
        cost.result = op();
        getrusage(RUSAGE_SELF, &after);
        cost.finished = true;
        cost.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
        // With VmRSS 10240 KiB at the baseline and VmHWM 51200 KiB afterwards, (51200 - 10240) /
        // 1024 gives 40 MiB.
        cost.peakMiB = static_cast<double>(statusKiB("VmHWM:") - baseline) / 1024.0;
        const ssize_t written = write(pipeEnds[1], &cost, sizeof cost);
        _exit(written == sizeof cost ? 0 : 1);
    }
    // The parent drops its write end, so a child that dies before writing makes read return 0
    // instead of blocking. A short read or a failed fork gives the default record, with finished
    // false.
    close(pipeEnds[1]);
    tChildCost cost;
    if (child < 0 || read(pipeEnds[0], &cost, sizeof cost) != sizeof cost)
        cost = {};
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return cost;
}
} // namespace qxbench
