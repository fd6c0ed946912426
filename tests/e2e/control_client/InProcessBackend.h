// The driver module in this process on the virtual clock (the shared in-process driver of the
// tests), seen as a scenario backend.
#pragma once

#include "ScenarioBackend.h"

#include "InProcessDriver.h"

namespace controlclient
{
class InProcessBackend : public ScenarioBackend
{
public:
    explicit InProcessBackend(bool callerIs32Bit) : m_driver(callerIs32Bit) {}

    bool start() override { return m_driver.start(); }
    bool unplug() override { return m_driver.unplug(); }
    bool plug() override { return m_driver.plug(); }
    void settle() override { m_driver.settle(); }
    std::optional<hoste2e::tCapture> finish() override;
    std::optional<std::size_t> requestsInDriver() const override
    {
        return m_driver.requestsInDriver();
    }
    bool callerIs32Bit() const override { return m_driver.callerIs32Bit(); }
    bool virtualTime() const override { return true; }

    void* allocateLowMemory(std::size_t size) { return m_driver.allocateLowMemory(size); }

private:
    qxtest::InProcessDriver m_driver;
};
} // namespace controlclient
