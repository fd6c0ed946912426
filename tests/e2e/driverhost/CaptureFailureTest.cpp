// A capture the host could not write is a failed run: the host says so and ends with a status
// that a script can see, rather than leaving an earlier file to stand for what was played.
#include "DriverHostE2E.h"

#include <filesystem>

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
} // namespace
} // namespace hoste2e
