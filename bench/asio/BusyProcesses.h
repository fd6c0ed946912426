// Processes that do nothing but compute, at ordinary priority, beside the benchmark: the load
// of a machine busy with other work (a build, say).
#pragma once

#include <sys/types.h>
#include <vector>

namespace asiobench
{
class BusyProcesses
{
public:
    // Forks count processes that spin until this object goes; call it before any thread exists.
    explicit BusyProcesses(unsigned count);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    unsigned count() const { return static_cast<unsigned>(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};
} // namespace asiobench
