// The kernel driver's streaming engine on the virtual clock, bound to the simulated audio
// interface, behind plain C++ types so the client's tests include it beside the Win32
// stand-in's headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace enginetest
{
// What the device model says of itself in its descriptors.
struct tDeviceIdentity
{
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint16_t revision;
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serialNumber;
};

class EngineKernel
{
public:
    // Boots the kernel, loads the engine and plugs the device in.
    EngineKernel();
    ~EngineKernel();
    EngineKernel(const EngineKernel&) = delete;
    EngineKernel& operator=(const EngineKernel&) = delete;

    bool started() const;
    tDeviceIdentity identity() const;

    struct tImpl;

private:
    std::unique_ptr<tImpl> m_impl;
};
} // namespace enginetest
