// Booting and shutting down the kernel stand-in, one kernel per process at a time.
#pragma once

#include <km/BugCheck.h>
#include <km/RealTimeScheduler.h>
#include <km/VirtualScheduler.h>

namespace km
{

VirtualScheduler& bootVirtualKernel();
RealTimeScheduler& bootRealTimeKernel(unsigned workerThreads = 4);
// Stops the scheduler and forgets every object, handle, pool block and record of the kernel.
void shutdownKernel();
bool kernelBooted();
Scheduler& scheduler();

// A virtual kernel for one test: boots with bug checks recorded, shuts down at the end.
class VirtualKernel
{
public:
    VirtualKernel();
    ~VirtualKernel();
    VirtualKernel(const VirtualKernel&) = delete;
    VirtualKernel& operator=(const VirtualKernel&) = delete;

    VirtualScheduler& clock() { return *m_clock; }

private:
    VirtualScheduler* m_clock;
};

} // namespace km
