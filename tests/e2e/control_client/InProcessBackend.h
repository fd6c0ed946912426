// The driver module in this process on the virtual clock (see InProcessBackend.cpp).
#pragma once

#include "ScenarioBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace controlclient
{
class InProcessBackend : public ScenarioBackend
{
public:
    explicit InProcessBackend(bool callerIs32Bit);
    ~InProcessBackend() override;

    bool start() override;
    bool unplug() override;
    bool plug() override;
    void settle() override;
    std::optional<hoste2e::tCapture> finish() override;
    std::optional<std::size_t> requestsInDriver() const override;
    bool callerIs32Bit() const override { return m_callerIs32Bit; }
    bool virtualTime() const override { return true; }

    // Memory a 32-bit caller can name, below 4 GiB (VirtualAlloc's regions lie higher): the
    // transport shows it to the driver when a buffer-mapping request of 32-bit width names it.
    // It goes with the backend.
    void* allocateLowMemory(std::size_t size);

private:
    struct tMachine;

    bool m_callerIs32Bit;
    bool m_finished = false;
    std::unique_ptr<tMachine> m_machine;
    std::string m_registryFolder;
    std::optional<std::string> m_savedRegistry;
    std::vector<std::pair<void*, std::size_t>> m_lowMemory;
};
} // namespace controlclient
