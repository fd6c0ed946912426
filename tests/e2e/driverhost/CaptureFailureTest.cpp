// A capture the host could not write is a failed run: the host says so and ends with a status
// that a script can see, rather than leaving an earlier file to stand for what was played.
#include "DriverHostE2E.h"

#include <filesystem>
#include <string>
#include <vector>

namespace hoste2e
{
namespace
{
TEST_F(DriverHostE2E, ACaptureThatCannotBeWrittenEndsTheHostWithAFailure)
{
    // The file can no longer be made where it was asked for once the device streams.
    std::error_code error;
    std::filesystem::remove(capturePath(), error);
    ASSERT_TRUE(std::filesystem::create_directory(capturePath()));

    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    hosttest::ChildProcess client;
    ASSERT_TRUE(startStreamer(client, {"periods", "20"}));
    EXPECT_TRUE(client.waitForLine("client: streamed")) << client.output();
    EXPECT_EQ(client.waitExit(), 0);

    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 1) << m_host.process().output();
    EXPECT_EQ(summaryLines("capture: "),
              std::vector<std::string>{"writing " + capturePath() + " failed"});
    EXPECT_EQ(summaryLines("pool: "), std::vector<std::string>{"balanced"});
}

// The capture command moves the capture to another file. Whichever of the two files cannot be
// written fails the run, and the host names that file once, not the other.
struct tReplacedCapture
{
    const char* name;
    bool firstWritable;
    bool secondWritable;
};

void PrintTo(const tReplacedCapture& c, std::ostream* out)
{
    *out << c.name;
}

class ReplacedCaptureTest : public DriverHostE2E,
                            public ::testing::WithParamInterface<tReplacedCapture>
{
protected:
    std::string secondPath() const { return m_host.folder() + "/second.wav"; }

    void stream()
    {
        hosttest::ChildProcess client;
        ASSERT_TRUE(startStreamer(client, {"periods", "20"}));
        EXPECT_TRUE(client.waitForLine("client: streamed")) << client.output();
        EXPECT_EQ(client.waitExit(), 0);
    }

    // The lines the host said about a capture it ended on the command.
    std::vector<std::string> replacedLines()
    {
        std::vector<std::string> lines;
        const std::string prefix = "driverhost: capture: ";
        for (const std::string& line : m_host.process().lines())
        {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }
};

TEST_P(ReplacedCaptureTest, AFileThatCannotBeWrittenFailsTheRunUnderItsName)
{
    const tReplacedCapture& c = GetParam();
    // A folder where the file should be: the file cannot be made once the device streams.
    std::error_code error;
    if (!c.firstWritable)
    {
        std::filesystem::remove(capturePath(), error);
        ASSERT_TRUE(std::filesystem::create_directory(capturePath()));
    }
    if (!c.secondWritable)
    {
        ASSERT_TRUE(std::filesystem::create_directory(secondPath()));
    }

    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    stream();
    ASSERT_TRUE(m_host.command("capture " + secondPath(), "driverhost: capturing to "))
        << m_host.process().output();
    stream();

    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 1) << m_host.process().output();
    const std::string firstFailed = "writing " + capturePath() + " failed";
    EXPECT_EQ(replacedLines(),
              c.firstWritable ? std::vector<std::string>{} : std::vector<std::string>{firstFailed});
    // A second path that cannot be written is refused at the command, and the first capture
    // goes on: the summary names the file the run's audio went to.
    const std::vector<std::string> summary = summaryLines("capture: ");
    ASSERT_EQ(summary.size(), 1u) << m_host.process().output();
    EXPECT_EQ(summary.front().rfind((c.secondWritable ? secondPath() : capturePath()) + ": ", 0),
              0u)
        << summary.front();
}

INSTANTIATE_TEST_SUITE_P(Captures, ReplacedCaptureTest,
                         ::testing::Values(tReplacedCapture{"FirstFileUnwritable", false, true},
                                           tReplacedCapture{"SecondFileUnwritable", true, false}),
                         [](const ::testing::TestParamInfo<tReplacedCapture>& info)
                         { return std::string(info.param.name); });
} // namespace
} // namespace hoste2e
