// The capture command and the capture's rate: the file is made when the command is given, so a
// path that cannot be written (or is no regular file) is said at once and the host carries on;
// the summary names a file as the capture only when the device streamed into it; and a capture
// over a change of the device's rate starts over at the new rate, which the host says when it
// happens and again at the end.
#include "DriverHostE2E.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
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

// A path the capture cannot be written to, and why the host says it cannot. A capture is a WAV
// file written again from its start as it grows, so only a regular file will do; a pipe with no
// reader must not hold the host up.
struct tUnwritablePath
{
    const char* name;
    std::string path;                         // "{dir}" stands for the host's folder
    void (*prepare)(const std::string& path); // makes what is at the path, if anything
    std::string why;
};

void PrintTo(const tUnwritablePath& c, std::ostream* out)
{
    *out << c.name;
}

class UnwritableCaptureTest : public CaptureCommandTest,
                              public ::testing::WithParamInterface<tUnwritablePath>
{
};

const std::string kNotRegular = ", not a regular file: a capture is written to a WAV file";

TEST_P(UnwritableCaptureTest, FailsAtTheCommandAndTheHostCarriesOn)
{
    const tUnwritablePath& c = GetParam();
    std::string path = c.path;
    if (path.rfind("{dir}", 0) == 0)
        path.replace(0, 5, m_host.folder());
    if (c.prepare != nullptr)
    {
        c.prepare(path);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(m_host.command("capture " + path, "driverhost: capturing to "))
        << m_host.process().output();
    // Said before any stream could have found it out.
    EXPECT_EQ(said("capturing to"),
              std::vector<std::string>{"driverhost: capturing to '" + path + "' failed: " + c.why});
    // The host still takes commands, and the run ends failed, naming the file.
    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged")) << m_host.process().output();
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 1) << m_host.process().output();
    EXPECT_EQ(summaryLines("capture: "), std::vector<std::string>{"writing " + path + " failed"});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableCaptureTest,
    ::testing::Values(tUnwritablePath{"NoSuchFolder", "{dir}/no such folder/capture.wav", nullptr,
                                      "No such file or directory"},
                      tUnwritablePath{"Folder", "{dir}/folder",
                                      [](const std::string& path)
                                      { ASSERT_TRUE(std::filesystem::create_directory(path)); },
                                      "it is a folder" + kNotRegular},
                      tUnwritablePath{"Fifo", "{dir}/fifo",
                                      [](const std::string& path)
                                      { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                                      "it is a pipe (FIFO)" + kNotRegular},
                      tUnwritablePath{"CharacterDevice", "/dev/null", nullptr,
                                      "it is a character device" + kNotRegular}),
    [](const ::testing::TestParamInfo<tUnwritablePath>& info)
    { return std::string(info.param.name); });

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
