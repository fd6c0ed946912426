// The driver host started with the shipped driver module and a capture of the device's
// outputs; this process reaches it through the socket transport of its runtime folder.
#include "HostBackend.h"

#include "win/DriverHost.h"

#include <devsock/RuntimeFolder.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace controlclient
{
HostBackend::HostBackend() = default;

HostBackend::~HostBackend()
{
    if (m_host.process().running())
        finish();
    // The transport's watcher on the host's folder would make the folder again once the host
    // process object removes it, leaving it behind: the transport goes back to the default
    // folder, so that nothing watches this one any more.
    qxwin::setDriverHostFolder(devsock::defaultRuntimeFolder());
}

bool HostBackend::start()
{
    if (!m_host.start({"--capture", capturePath()}))
    {
        ADD_FAILURE() << m_host.process().output();
        return false;
    }
    qxwin::setDriverHostFolder(m_host.runtimeFolder());
    return true;
}

bool HostBackend::unplug()
{
    return m_host.command("unplug", "driverhost: unplugged");
}

bool HostBackend::plug()
{
    return m_host.command("plug", "driverhost: plugged in");
}

std::optional<hoste2e::tCapture> HostBackend::finish()
{
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    const std::vector<std::string>& lines = m_host.process().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("pool: balanced") != std::string::npos; }))
        << m_host.process().output();
    return hoste2e::readCapture(capturePath());
}
} // namespace controlclient
