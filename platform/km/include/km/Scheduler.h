// The kernel's sense of time and of what runs when. Two schedulers stand behind this one
// interface: a virtual clock for tests (single-threaded and deterministic) and a real-time one
// for the driver host. Kernel time counts 100 ns units since boot; the performance counter and
// the interrupt time both read it.
#pragma once

#include <km/nt/Types.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace km
{

// A USB microframe: 125 us.
inline constexpr LONGLONG MICROFRAME_TIME = 1250;
inline constexpr LONGLONG MILLISECOND_TIME = 10000;
inline constexpr LONGLONG SECOND_TIME = 10000000;

// Called at DISPATCH_LEVEL at the start of every microframe with the microframe's number
// (kernel time / MICROFRAME_TIME, less the microframes the real-time scheduler paused for after
// a stall); the DPCs it queues run right after it.
using MicroframeHook = std::function<void(uint64_t microframe)>;
// How many microframes after the next one the hook first has work (0: the next one); nothing
// while it has none until something wakes the scheduler. A hook without one has work in every
// microframe.
using MicroframeWork = std::function<std::optional<uint64_t>()>;

class Scheduler
{
public:
    virtual ~Scheduler() = default;

    virtual bool isVirtual() const = 0;
    virtual LONGLONG now() const = 0;

    // Hooks run in the order they were added, each once per microframe. Removing a hook from
    // inside a hook is allowed; once remove returns (outside a hook) the hook no longer runs.
    // The real-time scheduler sleeps until the first microframe in which a hook has work (as
    // work tells) and then runs the microframes that passed meanwhile together; the virtual
    // clock runs every microframe as it comes.
    virtual uint64_t addMicroframeHook(MicroframeHook hook, MicroframeWork work = {}) = 0;
    virtual void removeMicroframeHook(uint64_t id) = 0;

    // Runs routine once as a DPC at DISPATCH_LEVEL; may be called from any context, hooks
    // included.
    void queueDpc(std::function<void()> routine);
    // Runs routine once at PASSIVE_LEVEL on a system worker thread.
    void queueWork(std::function<void()> routine);

    // Blocks the calling thread (PASSIVE_LEVEL) until satisfied() holds or the kernel time
    // reaches deadline; satisfied() runs under the dispatcher lock and may consume what it
    // waits for. On the virtual clock the wait advances time, running everything that falls
    // due meanwhile. Returns whether it was satisfied.
    virtual bool block(const std::function<bool()>& satisfied,
                       std::optional<LONGLONG> deadline) = 0;

    // A thread blocked in block() may be satisfied now.
    virtual void wake() = 0;
    // A DPC was queued or a timer set: the DPC processor has something new to run.
    virtual void dpcQueued() = 0;
    // A work item was queued: one worker has something to run.
    virtual void workQueued() = 0;
    // A microframe hook has new work (a request submitted, a routine for the next microframe):
    // the DPC processor looks again at when its hooks have work.
    virtual void microframeWorkQueued() = 0;
};

} // namespace km
