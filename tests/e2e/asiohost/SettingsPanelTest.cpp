// asiohost --panel through the driver host on the headless display: the host opens the driver's
// settings dialog once playing is under way, keeps playing while the dialog runs modally on its
// thread, follows what the driver reports meanwhile, and closes the dialog through its close box
// when the time runs out or the user interrupts it.
#include "AsioHostE2E.h"

#include <qorx4/BufferPresets.h>

#include <csignal>

namespace asiohoste2e
{
namespace
{
// The index of the first line of the host's output containing text; none without one.
std::optional<std::size_t> lineOf(const hosttest::ChildProcess& host, const std::string& text)
{
    const std::vector<std::string> lines = host.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find(text) != std::string::npos)
            return i;
    }
    return std::nullopt;
}

class SettingsPanelE2E : public AsioHostE2E
{
protected:
    bool startPanelHost(hosttest::ChildProcess& host, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> environment = m_host.environment();
        environment.push_back("QX_DISPLAY_BACKEND=headless");
        return host.spawn(QX_TEST_ASIOHOST, arguments, environment);
    }
};

TEST_F(SettingsPanelE2E, TheHostClosesTheDialogThroughItsCloseBoxWhenTheTimeRunsOut)
{
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    hosttest::ChildProcess host;
    ASSERT_TRUE(startPanelHost(host, {"--tone", "--panel", "--seconds", "3"}));
    ASSERT_EQ(host.waitExit(), 0) << host.output();

    const auto underWay = lineOf(host, "buffer switches under way");
    const auto opened = lineOf(host, "the driver's settings dialog is open");
    const auto closed = lineOf(host, "closed the driver's settings dialog");
    ASSERT_TRUE(underWay && opened && closed) << host.output();
    EXPECT_LT(*underWay, *opened) << host.output();
    EXPECT_LT(*opened, *closed) << host.output();
    EXPECT_FALSE(printed(host, "was closed")) << "the user did not close it\n" << host.output();
    EXPECT_FALSE(printed(host, "did not open")) << host.output();
    // It played on while the dialog was open, in one go.
    EXPECT_EQ(summaryValue(host, "buffer creations"), 1u) << host.output();
    EXPECT_GT(summaryValue(host, "periods played").value_or(0), 0u) << host.output();
}

TEST_F(SettingsPanelE2E, ABufferSizeChangedWhileTheDialogIsOpenReachesTheHostOnceAndItPlaysOn)
{
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    ASSERT_TRUE(m_client.updateStreamInfo() && m_client.updateBufferConfig());
    const std::uint32_t rate = m_client.getCachedStreamInfo().sampleRate;
    const tBufferConfig before = m_client.getCachedBufferConfig();
    // One preset smaller than the largest: still long periods at the same USB buffer length.
    tBufferConfig smaller{};
    ASSERT_TRUE(smaller.applyPreset(before.presetIndex - 1, rate, before.usbBufferMs));

    hosttest::ChildProcess host;
    ASSERT_TRUE(startPanelHost(host, {"--tone", "--panel", "--seconds", "120"}));
    // Changed only once the dialog runs: a change before it would rightly be a reset request.
    ASSERT_TRUE(host.waitForLine("the driver's settings dialog is open")) << host.output();
    ASSERT_TRUE(m_client.setBufferConfig(smaller));
    EXPECT_TRUE(host.waitForLine("the driver reports a buffer size change")) << host.output();
    const std::string playing = "playing at " + std::to_string(rate) + " Hz, " +
                                std::to_string(smaller.frames) + " frames per buffer";
    ASSERT_TRUE(host.waitForLine(playing)) << host.output();
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();
    EXPECT_FALSE(printed(host, "closed the driver's settings dialog"))
        << "the dialog stays open while the host re-creates its buffers\n"
        << host.output();

    // Ctrl-C: the host closes the dialog as a user would and ends.
    ASSERT_TRUE(host.signal(SIGINT));
    ASSERT_EQ(host.waitExit(), 0) << host.output();
    EXPECT_TRUE(printed(host, "closed the driver's settings dialog")) << host.output();
    EXPECT_EQ(summaryValue(host, "buffer size changes"), 1u) << host.output();
    EXPECT_EQ(summaryValue(host, "reset requests"), 0u) << host.output();
    EXPECT_EQ(summaryValue(host, "sample rate changes"), 0u) << host.output();
    EXPECT_EQ(summaryValue(host, "buffer creations"), 2u) << host.output();
}
} // namespace
} // namespace asiohoste2e
