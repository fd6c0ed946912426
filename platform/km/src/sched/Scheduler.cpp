/*
 * Forwards DPC routines to the kernel DPC queue and work routines to the shared work queue.
 */
#include "KernelQueues.h"

namespace km
{

void Scheduler::queueDpc(std::function<void()> routine)
{
    detail::queueFunctionDpc(std::move(routine));
}

void Scheduler::queueWork(std::function<void()> routine)
{
    detail::kernelQueues().pushWork(std::move(routine));
}

} // namespace km
