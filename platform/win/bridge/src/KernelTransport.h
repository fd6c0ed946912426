// The transport of the kernel stand-in's device interfaces, and the virtual clock of user-mode
// waits.
#pragma once

#include "BridgeState.h"

#include <win/WaitClock.h>

namespace winkm
{
class KernelTransport final : public qxwin::DeviceTransport
{
public:
    explicit KernelTransport(std::weak_ptr<tState> state) : m_state(std::move(state)) {}

    std::vector<std::u16string>
    interfacePaths(const qxwin::tInterfaceClass& interfaceClass) override;
    std::int32_t open(const std::u16string& path,
                      std::shared_ptr<qxwin::DeviceConnection>& connection) override;

private:
    std::weak_ptr<tState> m_state;
};

// A wait lets the virtual clock run, one microframe at a time under the kernel lock, so other
// threads can start requests and wait in between.
class VirtualWaitClock final : public qxwin::WaitClock
{
public:
    explicit VirtualWaitClock(std::weak_ptr<tState> state) : m_state(std::move(state)) {}

    std::int64_t now() override;
    bool advance(std::optional<std::int64_t> deadline) override;

private:
    std::weak_ptr<tState> m_state;
    std::atomic<std::int64_t> m_nLastNow{0};
};
} // namespace winkm
