// A machine kept busy: a process spinning on every core for as long as the object lives, so that
// the programs under test (and their window manager) wait for the processor as they do on a
// loaded machine.
#pragma once

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qxtest
{
class BusyLoops
{
public:
    BusyLoops()
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < (cores > 0 ? cores : 1); ++i)
        {
            const pid_t pid = fork();
            if (pid == 0)
            {
                // Only spins: nothing of the parent's state is touched after the fork.
                volatile unsigned long spins = 0;
                for (;;)
                {
                    const unsigned long next = spins + 1;
                    spins = next;
                }
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (const pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_pids;
};
} // namespace qxtest
