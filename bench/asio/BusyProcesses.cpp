/*
 * Forks the requested number of children, each spinning forever; the destructor kills and reaps
 * every child it recorded. A failed fork is skipped, so count() can come out lower than asked.
 */
#include "BusyProcesses.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asiobench
{
namespace
{
[[noreturn]] void spin()
{
    // Ends with the benchmark however the benchmark ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // volatile keeps the loop from being optimised away.
    volatile unsigned long counter = 0;
    for (;;)
        counter = counter + 1;
}
} // namespace

BusyProcesses::BusyProcesses(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            spin();
        if (pid > 0)
            m_pids.push_back(pid);
    }
}

BusyProcesses::~BusyProcesses()
{
    for (const pid_t pid : m_pids)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : m_pids)
        ::waitpid(pid, nullptr, 0);
}
} // namespace asiobench
