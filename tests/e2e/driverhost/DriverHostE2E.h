// The driver host with the real driver module and a simulated audio interface whose outputs are
// captured, reached by this test process through the driver control client and by streaming
// clients in processes of their own.
#pragma once

#include "CaptureFile.h"

#include <HostProcess.h>

#include "AudioClient/Device.h"
#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include "win/DriverHost.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hoste2e
{
// The largest buffer preset the control interface takes: periods long enough that a client on
// a loaded test machine is not late, so every slot it writes is played.
inline constexpr std::uint32_t kLargestPreset = 10;

// The foundation parts the control client needs, for a test's whole life.
class FoundationScope
{
public:
    FoundationScope()
    {
        EXPECT_TRUE(QX::GP::initCriticalSectionPool());
        EXPECT_TRUE(QX::GP::DeviceNotificationHelper::createWindow(0x51584545)); // "QXEE"
    }
    ~FoundationScope()
    {
        QX::GP::DeviceNotificationHelper::destroyWindow();
        QX::GP::exitCriticalSectionPool();
    }
};

class DriverHostE2E : public ::testing::Test, protected FoundationScope
{
protected:
    // Starts the host with its capture and points this process at it.
    void SetUp() override;
    // Quits the host if it still runs: it must end clean.
    void TearDown() override;

    std::string capturePath() const { return m_host.folder() + "/capture.wav"; }
    // Starts a streaming client with a scenario (StreamClientProgram.cpp).
    bool startStreamer(hosttest::ChildProcess& client, const std::vector<std::string>& arguments);
    // Quits the host (exit status 0 expected) and reads what the device captured.
    std::optional<tCapture> quitAndReadCapture();
    // The host's summary lines that begin with text.
    std::vector<std::string> summaryLines(const std::string& text);
    // Connects the control client of this process.
    bool connectClient();
    // Sets kLargestPreset at the current rate and USB buffer length.
    bool useLargestBuffer();

    hosttest::HostProcess m_host{""};
    AudioClient::Device m_client;
};
} // namespace hoste2e
