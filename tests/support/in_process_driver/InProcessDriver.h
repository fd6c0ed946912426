// The shipped driver module loaded into this process through its DriverEntry, on the kernel's
// virtual clock, with the simulated audio interface on a bus of its own; the in-process
// transport plays this process (as a 64-bit or a 32-bit one) towards it. The process's
// registry store is a private folder for the driver's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Plain C++ types only, so user-mode tests include it beside the Win32 stand-in's headers.
namespace QX::SIM
{
class AudioInterface;
}
namespace km
{
class VirtualScheduler;
}

namespace qxtest
{
class PrivateRegistryFolder;

class InProcessDriver
{
public:
    explicit InProcessDriver(bool callerIs32Bit = false);
    // Finishes the driver unless a test did.
    ~InProcessDriver();
    InProcessDriver(const InProcessDriver&) = delete;
    InProcessDriver& operator=(const InProcessDriver&) = delete;

    // Boots the kernel, loads the driver and makes the device model; plugs it in unless told
    // not to. False (with the failure reported to the test) when a step failed.
    bool start(bool plugIn = true);
    // The device arriving on a fresh bus, and leaving (cable first, then surprise removal).
    bool plug();
    bool unplug();
    bool isPlugged() const;
    // Returns once the arrivals and removals so far have been broadcast to the windows.
    void settle();
    // Ends the driver (every handle of this process must be closed): the transport goes, the
    // device is removed and the driver unloaded. A stop of the system or pool still charged
    // fails the test. What the device model recorded is to be read before.
    void finish();
    bool finished() const { return m_finished; }

    // Runs routine with the kernel to itself (the clock, plugging).
    void enter(const std::function<void()>& routine);
    // Runs the kernel's virtual clock for that long.
    void runForMilliseconds(std::uint32_t milliseconds);
    // Keeps DPCs and work items from running for that long of kernel time from now, as a long
    // DPC of another driver would (the clock is not run here).
    void stallDpcs(std::uint32_t microseconds);

    km::VirtualScheduler& clock();
    // The kernel's time in microseconds.
    std::int64_t nowMicroseconds();
    bool callerIs32Bit() const { return m_callerIs32Bit; }
    const std::shared_ptr<QX::SIM::AudioInterface>& model() const;
    // Requests of this process that reached the driver and have not completed.
    std::size_t requestsInDriver() const;
    // Memory a 32-bit caller can name, below 4 GiB (VirtualAlloc's regions lie higher): the
    // transport shows it to the driver when a buffer-mapping request of 32-bit width names it.
    // It goes with the driver.
    void* allocateLowMemory(std::size_t size);

private:
    struct tMachine;

    bool m_callerIs32Bit;
    bool m_started = false;
    bool m_finished = false;
    std::unique_ptr<tMachine> m_machine;
    std::unique_ptr<PrivateRegistryFolder> m_registry;
    std::vector<std::pair<void*, std::size_t>> m_lowMemory;
};
} // namespace qxtest
