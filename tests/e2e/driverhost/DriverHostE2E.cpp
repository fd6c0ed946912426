/*
 * Test fixture that starts a driver host writing a capture file and talks to it through the
 * control client m_client; quitAndReadCapture and TearDown disconnect m_client before quitting the
 * host.
 */
#include "DriverHostE2E.h"

namespace hoste2e
{
void DriverHostE2E::SetUp()
{
    ASSERT_TRUE(m_host.start({"--capture", capturePath()})) << m_host.process().output();
    // Reached only after a successful start; points this process's device calls at the new host's
    // runtime folder.
    qxwin::setDriverHostFolder(m_host.runtimeFolder());
}

void DriverHostE2E::TearDown()
{
    m_client.disconnect();
    if (m_host.process().running())
    {
        EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    }
}

bool DriverHostE2E::startStreamer(hosttest::ChildProcess& client,
                                  const std::vector<std::string>& arguments)
{
    return client.spawn(QX_TEST_STREAM_CLIENT, arguments, m_host.environment());
}

std::optional<tCapture> DriverHostE2E::quitAndReadCapture()
{
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    return readCapture(capturePath());
}

std::vector<std::string> DriverHostE2E::summaryLines(const std::string& text)
{
    std::vector<std::string> lines;
    const std::string prefix = "driverhost:   " + text;
    for (const std::string& line : m_host.process().lines())
    {
        // rfind at position 0 matches only lines that begin with the prefix: text "gaps: " turns
        // "driverhost:   gaps: 0 (0 microframes missing)" into "0 (0 microframes missing)".
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

bool DriverHostE2E::useLargestBuffer()
{
    // Both refreshes must succeed first, because applyPreset reads the cached sample rate and USB
    // buffer length they fill in.
    if (!m_client.updateStreamInfo() || !m_client.updateBufferConfig())
        return false;
    tBufferConfig config{};
    return config.applyPreset(kLargestPreset, m_client.getCachedStreamInfo().sampleRate,
                              m_client.getCachedBufferConfig().usbBufferMs) &&
           m_client.setBufferConfig(config);
}

bool DriverHostE2E::connectClient()
{
    // The connect callback does nothing, and success also needs the device to report itself open.
    return m_client.connect([] {}) && m_client.isOpen();
}
} // namespace hoste2e
