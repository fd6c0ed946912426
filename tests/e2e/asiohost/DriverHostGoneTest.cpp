// The driver host killed under a playing asiohost: the device is gone and does not come back, so
// asiohost ends, says that the driver stopped playing and exits with status 4 (as its help says),
// whether it plays a file, a tone for a long time, a tone whose set time comes while the device
// is gone, or one killed shortly before its set time. The guard of waitExit bounds the wait: a
// host that played on or waited for ever fails the test.
#include "AsioHostE2E.h"

#include "TestSignal.h"
#include "WavWriter.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace asiohoste2e
{
namespace
{
struct tGoneCase
{
    const char* name;
    std::vector<std::string> arguments; // the signal file is named "signal.wav"
    // How long after the buffer switches got under way the driver host is killed.
    std::chrono::milliseconds killedAfter{0};
};

void PrintTo(const tGoneCase& c, std::ostream* out)
{
    *out << c.name;
}

class DriverHostGone : public AsioHostE2E, public ::testing::WithParamInterface<tGoneCase>
{
};

TEST_P(DriverHostGone, AsiohostEndsSayingTheDriverStoppedPlaying)
{
    ASSERT_TRUE(registerDriver());
    capturecheck::tWavLayout layout;
    layout.frames = layout.sampleRate * 30;
    ASSERT_TRUE(capturecheck::writeWav(path("signal.wav"), layout,
                                       [](unsigned c, std::uint64_t f)
                                       { return capturecheck::testSample(c, f, 24); }));
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments)
    {
        if (argument == "signal.wav")
            argument = path("signal.wav");
    }
    hosttest::ChildProcess host;
    ASSERT_TRUE(startHost(host, arguments));
    ASSERT_TRUE(host.waitForLine("buffer switches under way")) << host.output();

    std::this_thread::sleep_for(GetParam().killedAfter);
    ASSERT_TRUE(m_host.process().signal(SIGKILL));
    EXPECT_EQ(m_host.process().waitExit(), 128 + SIGKILL);

    EXPECT_EQ(host.waitExit(), 4) << host.output();
    EXPECT_TRUE(printed(host, "the device is gone and did not come back")) << host.output();
    EXPECT_TRUE(printed(host, "asiohost: the driver stopped playing and could not be restarted"))
        << host.output();
    EXPECT_TRUE(printed(host, "asiohost: summary:")) << host.output();

    // The status is the one its help gives for this end.
    hosttest::ChildProcess help;
    ASSERT_TRUE(startHost(help, {"--help"}));
    EXPECT_EQ(help.waitExit(), 0);
    EXPECT_NE(help.output().find("4 the driver stopped playing and could not be restarted"),
              std::string::npos)
        << help.output();
}

INSTANTIATE_TEST_SUITE_P(
    Playing, DriverHostGone,
    ::testing::Values(tGoneCase{"File", {"--file", "signal.wav"}},
                      tGoneCase{"LongTone", {"--tone", "--seconds", "120"}},
                      // The set time comes a few seconds after the device went.
                      tGoneCase{"ToneEndingWhileTheDeviceIsGone", {"--tone", "--seconds", "4"}},
                      // Gone 0.4 s before the set time, too short a while before it for the
                      // stop of the buffer switches to be told while playing.
                      tGoneCase{"ToneEndingSoonAfterTheDeviceWent",
                                {"--tone", "--seconds", "3"},
                                std::chrono::milliseconds(2600)}),
    [](const ::testing::TestParamInfo<tGoneCase>& info) { return std::string(info.param.name); });
} // namespace
} // namespace asiohoste2e
