// The kernel driver's streaming engine on the virtual clock, bound to the simulated audio
// interface, behind plain C++ types so the ASIO tests include it beside the Win32 stand-in's
// headers. Every call enters the kernel: callers hold it (InProcessKernel::enter).
#pragma once

#include <qorx4/ControlRecords.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace asiokernel
{
class KernelMachine
{
public:
    // Boots the kernel, loads the driver and plugs the device in.
    KernelMachine();
    ~KernelMachine();
    KernelMachine(const KernelMachine&) = delete;
    KernelMachine& operator=(const KernelMachine&) = delete;

    tDriverStatus status();
    // Changes the rate as another client of the control interface.
    void setRate(std::uint32_t rate);
    // Every frame the device decoded, channels interleaved.
    std::vector<std::int32_t> recordedFrames() const;
    // Whether the device streams, and at which rate.
    bool isStreamingAt(std::uint32_t rate) const;

    struct tImpl;

private:
    std::unique_ptr<tImpl> m_impl;
};
} // namespace asiokernel
