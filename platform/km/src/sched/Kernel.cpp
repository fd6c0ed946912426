/*
 * Holds the single scheduler the kernel routines run on, and a generation counter. Booting always
 * shuts down the previous kernel first. Shutdown stops real-time workers, resets the framework,
 * the queues and the other global state, drops the scheduler, and then bumps the generation.
 * Objects that record the generation when created can tell they belong to a kernel that has since
 * shut down.
 */
#include "KernelQueues.h"

#include <km/Kernel.h>

#include <atomic>
#include <memory>

namespace km
{
namespace
{
std::unique_ptr<Scheduler> g_scheduler;
std::atomic<uint64_t> g_generation{0};
} // namespace

namespace detail
{

Scheduler& currentScheduler()
{
    // Calling before boot raises a bug check. If bugCheck returns, a fallback scheduler is handed
    // back so the caller can go on.
    if (!g_scheduler)
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION, "kernel routine called before boot");
        static VirtualScheduler fallback;
        return fallback;
    }
    return *g_scheduler;
}

bool hasScheduler()
{
    return g_scheduler != nullptr;
}

uint64_t kernelGeneration()
{
    return g_generation.load();
}

void resetFramework();

} // namespace detail

VirtualScheduler& bootVirtualKernel()
{
    shutdownKernel();
    auto scheduler = std::make_unique<VirtualScheduler>();
    VirtualScheduler& result = *scheduler;
    g_scheduler = std::move(scheduler);
    return result;
}

RealTimeScheduler& bootRealTimeKernel(unsigned workerThreads)
{
    shutdownKernel();
    auto scheduler = std::make_unique<RealTimeScheduler>(workerThreads);
    RealTimeScheduler& result = *scheduler;
    g_scheduler = std::move(scheduler);
    // start runs only after the scheduler is installed, so worker threads that call
    // currentScheduler find it.
    result.start();
    return result;
}

void shutdownKernel()
{
    if (g_scheduler && !g_scheduler->isVirtual())
    {
        // Workers are stopped before any state is reset, so no thread runs kernel code while it is
        // being torn down.
        static_cast<RealTimeScheduler&>(*g_scheduler).stop();
    }
    detail::resetFramework();
    detail::kernelQueues().reset();
    detail::resetObjectManager();
    detail::resetPool();
    detail::resetDebugLog();
    detail::resetTimerResolution();
    detail::resetBugChecks();
    g_scheduler.reset();
    // The generation is bumped last, so handles and requests from this kernel fail their
    // generation checks from now on.
    ++g_generation;
}

bool kernelBooted()
{
    return g_scheduler != nullptr;
}

Scheduler& scheduler()
{
    return detail::currentScheduler();
}

VirtualKernel::VirtualKernel() : m_clock(&bootVirtualKernel())
{
    setBugCheckMode(BugCheckMode::Record);
}

VirtualKernel::~VirtualKernel()
{
    shutdownKernel();
}

} // namespace km
