// The control-client scenarios, written once and run against every backend: the shipped driver
// module in this process (as a 64-bit and as a 32-bit caller) and the driver host in a process of
// its own. Every operation goes through AudioClient::Device, as a program of the system would.
#pragma once

#include "ScenarioBackend.h"

#include "AudioClient/Device.h"
#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controlclient
{
// The foundation parts the control client needs, for a test's whole life.
class FoundationScope
{
public:
    FoundationScope()
    {
        EXPECT_TRUE(QX::GP::initCriticalSectionPool());
        EXPECT_TRUE(QX::GP::DeviceNotificationHelper::createWindow(0x51584353)); // "QXCS"
    }
    ~FoundationScope()
    {
        QX::GP::DeviceNotificationHelper::destroyWindow();
        QX::GP::exitCriticalSectionPool();
    }
};

class ControlClientTest : public ::testing::TestWithParam<eBackend>, protected FoundationScope
{
protected:
    // Starts the backend and connects the client.
    void SetUp() override;
    // Closes the client and ends the backend if a test has not.
    void TearDown() override;

    // The paths SetupAPI lists for the driver's interface class.
    static std::vector<std::u16string> interfacePaths();
    // Dispatches this thread's messages (the arrival and removal broadcasts) until condition
    // holds; false after a minute (a guard against a hang only).
    static bool pumpUntil(const std::function<bool()>& condition);
    // Lets time pass for the driver: virtual time on the virtual clock.
    static void letTimePass(DWORD milliseconds);

    // Closes the client and ends the backend: what the device received.
    std::optional<hoste2e::tCapture> finish();
    std::string diagnostics() { return m_backend ? m_backend->diagnostics() : std::string(); }
    bool is32BitCaller() const { return m_backend->callerIs32Bit(); }
    bool virtualTime() const { return m_backend->virtualTime(); }

    std::unique_ptr<ScenarioBackend> m_backend;
    AudioClient::Device m_client;
    int m_nChanges = 0;
    bool m_finished = false;
};

std::string backendParamName(const ::testing::TestParamInfo<eBackend>& info);
} // namespace controlclient
