/*
 * Fixture helpers that run asiohost against a driver host, which SetUp starts with a capture file
 * in its folder. SetUp points the transport at the host's runtime folder, and TearDown points it
 * back at the default after disconnecting the client and quitting the host. registerDriver,
 * startHost and runHost spawn child processes with the host's environment, so they use its
 * folders. The client helpers configure and query the driver. quitAndReadCapture has to come last,
 * because it disconnects and quits the host before loading the WAV the host wrote. summaryValue
 * and printed scan the host's output lines.
 */
#include "AsioHostE2E.h"

#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include <qorx4/BufferPresets.h>

#include "win/DriverHost.h"

#include <devsock/RuntimeFolder.h>

namespace asiohoste2e
{
FoundationScope::FoundationScope()
{
    // Both setup calls are only checked: a failure is reported, but the fixture keeps running.
    EXPECT_TRUE(QX::GP::initCriticalSectionPool());
    EXPECT_TRUE(QX::GP::DeviceNotificationHelper::createWindow(0x51584148)); // "QXAH"
}

FoundationScope::~FoundationScope()
{
    // Teardown runs in the reverse order of setup, so the window goes before the critical section
    // pool.
    QX::GP::DeviceNotificationHelper::destroyWindow();
    QX::GP::exitCriticalSectionPool();
}

void AsioHostE2E::SetUp()
{
    ASSERT_TRUE(m_host.start({"--capture", capturePath()})) << m_host.process().output();
    qxwin::setDriverHostFolder(m_host.runtimeFolder());
}

void AsioHostE2E::TearDown()
{
    m_client.disconnect();
    if (m_host.process().running())
    {
        EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    }
    // The transport's watcher on the host's folder would make the folder again once the host
    // process object removes it, leaving it behind: the transport goes back to the default
    // folder, so that nothing watches this one any more.
    qxwin::setDriverHostFolder(devsock::defaultRuntimeFolder());
}

bool AsioHostE2E::registerDriver()
{
    hosttest::ChildProcess regsvr32;
    if (!regsvr32.spawn(QX_TEST_REGSVR32, {QX_TEST_ASIO_DRIVER}, m_host.environment()))
        return false;
    // The exit status is checked together with the tool's output and also returned, so a caller
    // can stop on a failure.
    const int status = regsvr32.waitExit();
    EXPECT_EQ(status, 0) << regsvr32.output();
    return status == 0;
}

bool AsioHostE2E::startHost(hosttest::ChildProcess& host, const std::vector<std::string>& arguments)
{
    return host.spawn(QX_TEST_ASIOHOST, arguments, m_host.environment());
}

int AsioHostE2E::runHost(hosttest::ChildProcess& host, const std::vector<std::string>& arguments)
{
    if (!startHost(host, arguments))
        return -1;
    return host.waitExit();
}

bool AsioHostE2E::connectClient()
{
    return m_client.connect([] {}) && m_client.isOpen();
}

bool AsioHostE2E::useLargestBuffer()
{
    if (!m_client.updateStreamInfo() || !m_client.updateBufferConfig())
        return false;
    tBufferConfig config{};
    // The preset is computed from the cached rate and USB buffer length, which is why both caches
    // are refreshed first; if the preset is refused, nothing is sent.
    return config.applyPreset(BUFFER_PRESET_MAX_ACCEPTED, m_client.getCachedStreamInfo().sampleRate,
                              m_client.getCachedBufferConfig().usbBufferMs) &&
           m_client.setBufferConfig(config);
}

std::optional<std::uint32_t> AsioHostE2E::clientUnderruns()
{
    // A failed status request yields no value rather than a count of zero.
    tDriverStatus status{};
    if (!m_client.getStatus(&status))
        return std::nullopt;
    return status.clientUnderruns;
}

std::optional<asiohost::WavFile> AsioHostE2E::quitAndReadCapture()
{
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    asiohost::WavFile capture;
    std::string error;
    if (!capture.load(capturePath(), error))
    {
        ADD_FAILURE() << "the capture " << error;
        return std::nullopt;
    }
    return capture;
}

std::optional<std::uint64_t> summaryValue(const hosttest::ChildProcess& host,
                                          const std::string& name)
{
    const std::string prefix = "asiohost:   " + name + ": ";
    for (const std::string& line : host.lines())
    {
        // rfind from position 0 matches only lines that start with the prefix; the text after the
        // prefix must parse as a number, or stoull throws.
        if (line.rfind(prefix, 0) == 0)
            return std::stoull(line.substr(prefix.size()));
    }
    return std::nullopt;
}

bool printed(const hosttest::ChildProcess& host, const std::string& text)
{
    for (const std::string& line : host.lines())
    {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace asiohoste2e
