// The driver host with the real driver and a captured device, the ASIO driver registered in the
// host's registry folder, and asiohost started against both in processes of their own. The test
// process reaches the driver through the control client as another client would.
#pragma once

#include <HostProcess.h>

#include "AudioClient/Device.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace asiohoste2e
{
// The foundation parts the control client needs, for a test's whole life.
class FoundationScope
{
public:
    FoundationScope();
    ~FoundationScope();
};

class AsioHostE2E : public ::testing::Test, protected FoundationScope
{
protected:
    void SetUp() override;
    // Quits the host if it still runs: it must end clean.
    void TearDown() override;

    // regsvr32 on the ASIO driver, in the host's registry folder.
    bool registerDriver();
    // Starts asiohost with arguments against the host's folders.
    bool startHost(hosttest::ChildProcess& host, const std::vector<std::string>& arguments);
    // Runs asiohost to its end: its exit status.
    int runHost(hosttest::ChildProcess& host, const std::vector<std::string>& arguments);
    // Connects this process's control client.
    bool connectClient();
    // The largest buffer the driver takes at its rate: long periods, so that a loaded machine
    // does not make asiohost late.
    bool useLargestBuffer();
    // The driver's count of late client periods.
    std::optional<std::uint32_t> clientUnderruns();
    // Quits the host (exit status 0 expected) and reads the capture.
    std::optional<asiohost::WavFile> quitAndReadCapture();

    std::string path(const std::string& name) const { return m_host.folder() + "/" + name; }
    std::string capturePath() const { return path("capture.wav"); }

    hosttest::HostProcess m_host{""};
    AudioClient::Device m_client;
};

// The asiohost summary value after "name: " ("periods played: 12" gives 12); none without it.
std::optional<std::uint64_t> summaryValue(const hosttest::ChildProcess& host,
                                          const std::string& name);
// Whether a line of the host's output contains text.
bool printed(const hosttest::ChildProcess& host, const std::string& text);
} // namespace asiohoste2e
