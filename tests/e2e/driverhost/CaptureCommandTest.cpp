// The capture command and the capture's rate: the file is made when the command is given, so a
// path that cannot be written is said at once; the summary names a file as the capture only when
// the device streamed into it; and a capture over a change of the device's rate starts over at
// the new rate, which the host says when it happens and again at the end.
#include "DriverHostE2E.h"

#include <filesystem>
#include <string>
#include <vector>

namespace hoste2e
{
namespace
{
class CaptureCommandTest : public DriverHostE2E
{
protected:
    void stream()
    {
        hosttest::ChildProcess client;
        ASSERT_TRUE(startStreamer(client, {"periods", "20"}));
        EXPECT_TRUE(client.waitForLine("client: streamed")) << client.output();
        EXPECT_EQ(client.waitExit(), 0);
    }

    // The lines the host said that begin with text.
    std::vector<std::string> said(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_host.process().lines())
        {
            if (line.rfind("driverhost: " + text, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(CaptureCommandTest, APathThatCannotBeWrittenFailsAtTheCommand)
{
    const std::string path = m_host.folder() + "/no such folder/capture.wav";
    ASSERT_TRUE(m_host.command("capture " + path, "driverhost: capturing to "))
        << m_host.process().output();
    // Said before any stream could have found it out.
    EXPECT_EQ(said("capturing to"),
              std::vector<std::string>{"driverhost: capturing to '" + path +
                                       "' failed: No such file or directory"});
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 1) << m_host.process().output();
    EXPECT_EQ(summaryLines("capture: "), std::vector<std::string>{"writing " + path + " failed"});
}

TEST_F(CaptureCommandTest, ACaptureWithoutAStreamAfterItIsNotNamedAsWritten)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    stream(); // into the first capture
    const std::string path = m_host.folder() + "/second.wav";
    ASSERT_TRUE(m_host.command("capture " + path, "driverhost: capturing to " + path))
        << m_host.process().output();
    EXPECT_TRUE(std::filesystem::exists(path));

    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    EXPECT_EQ(summaryLines("capture: "),
              std::vector<std::string>{"nothing written to " + path +
                                       " (the device did not stream while it was asked for)"});
    // The file the command made for a capture that never came goes again.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The first capture was written, and stays.
    EXPECT_TRUE(readCapture(capturePath()).has_value());
}

TEST_F(CaptureCommandTest, ACaptureOverARateChangeStartsOverAndTheHostSaysSo)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t first = m_client.getCachedStreamInfo().sampleRate;
    const std::uint32_t second = first == 48000 ? 44100 : 48000;
    stream();
    ASSERT_TRUE(m_client.setSampleRate(second));
    stream();
    const std::string expected = "driverhost: the device's rate changed from " +
                                 std::to_string(first) + " Hz to " + std::to_string(second) +
                                 " Hz: the capture " + capturePath() + " started over at " +
                                 std::to_string(second) + " Hz";
    // Said when it happens, while the host runs.
    const std::optional<std::string> told = m_host.process().waitForLine(expected);
    ASSERT_TRUE(told) << m_host.process().output();

    const std::optional<tCapture> capture = quitAndReadCapture();
    ASSERT_TRUE(capture) << m_host.process().output();
    EXPECT_EQ(capture->rate, second);
    const std::vector<std::string> summary = summaryLines("capture started over ");
    ASSERT_EQ(summary.size(), 1u) << m_host.process().output();
    EXPECT_EQ("driverhost:   capture started over " + summary.front(),
              "driverhost:   capture started over 1 time(s): " +
                  told->substr(std::string("driverhost: ").size()));
    EXPECT_EQ(summaryLines("capture: "), std::vector<std::string>{capturePath()});
}
} // namespace
} // namespace hoste2e
