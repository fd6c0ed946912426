// Clients in other processes stream through the driver in the host to the simulated device,
// while this process reads and changes the driver's state through the control client.
#include "DriverHostE2E.h"
#include "WaitUntil.h"

#include <ProbeClient.h>

#include <qorx4/BufferPresets.h>
#include <qorx4/ControlCodes.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace hoste2e
{
namespace
{
GUID audioClass()
{
    GUID guid;
    std::memcpy(&guid, &GUID_DEVINTERFACE_AUDIO_DRIVER, sizeof guid);
    return guid;
}

// The numbers in a client's line "... N periods, F frames, U underruns".
std::uint64_t framesSent(const std::string& line)
{
    const std::size_t comma = line.find(", ");
    return comma == std::string::npos ? 0 : std::stoull(line.substr(comma + 2));
}
std::uint64_t underrunsOf(const std::string& line)
{
    const std::size_t comma = line.rfind(", ");
    return comma == std::string::npos ? 0 : std::stoull(line.substr(comma + 2));
}
// The jumps in a summary line "N: S silent, M in sequence, J jumps, D dropouts".
std::uint64_t jumpsOf(const std::string& line)
{
    const std::size_t sequence = line.find("in sequence, ");
    return sequence == std::string::npos ? ~0ull : std::stoull(line.substr(sequence + 13));
}

// The dropouts in such a line.
std::uint64_t dropoutsOf(const std::string& line)
{
    const std::size_t jumps = line.find("jumps, ");
    return jumps == std::string::npos ? ~0ull : std::stoull(line.substr(jumps + 7));
}

TEST_F(DriverHostE2E, AClientsSignalReachesTheDeviceBitForBit)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    hosttest::ChildProcess client;
    ASSERT_TRUE(startStreamer(client, {"periods", "200"}));
    const std::optional<std::string> done = client.waitForLine("client: streamed");
    ASSERT_TRUE(done) << client.output();
    EXPECT_EQ(client.waitExit(), 0);

    const std::optional<tCapture> capture = quitAndReadCapture();
    ASSERT_TRUE(capture) << m_host.process().output();
    EXPECT_EQ(capture->channels, 4u);
    EXPECT_EQ(summaryLines("marker errors: "), std::vector<std::string>{"0"});
    EXPECT_EQ(summaryLines("gaps: "), std::vector<std::string>{"0 (0 microframes missing)"});
    EXPECT_EQ(summaryLines("pool: "), std::vector<std::string>{"balanced"});

    const std::uint64_t underruns = underrunsOf(*done);
    const tSequenceRun run = findSequence(*capture);
    const std::vector<std::string> channels = summaryLines("channel ");
    ASSERT_EQ(channels.size(), 4u) << m_host.process().output();
    if (underruns == 0)
    {
        // Every period came in time: the device received the signal as the client wrote it.
        EXPECT_EQ(run.faults, 0u) << "run of " << run.length << " from " << run.start << " in "
                                  << run.frames << "\n"
                                  << m_host.process().output() << client.output();
        EXPECT_GT(run.length, 0u);
        // Never more than the client wrote; what it wrote last may still have been on its way.
        EXPECT_LE(run.length, framesSent(*done));
        // The silence the client wrote after its signal may end the sequence once, no more.
        for (const std::string& channel : channels)
        {
            EXPECT_EQ(jumpsOf(channel), 0u) << channel;
            EXPECT_LE(dropoutsOf(channel), 1u) << channel;
        }
    }
    else
    {
        // A late period (a loaded machine) is skipped by the driver, which plays the two slots
        // it then takes as they are: at most two breaks in the sequence for each one, no more.
        for (const std::string& channel : channels)
            EXPECT_LE(jumpsOf(channel), 2 * underruns) << channel;
    }
}

TEST_F(DriverHostE2E, AnotherProcessReadsTheStateAndChangesTheBufferWhileOneStreams)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    hosttest::ChildProcess streamer;
    ASSERT_TRUE(startStreamer(streamer, {"reset"}));
    ASSERT_TRUE(streamer.waitForLine("client: streaming")) << streamer.output();

    tDriverStatus status{};
    ASSERT_TRUE(m_client.getStatus(&status));
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(status.clientCount, 1u);
    // The change clears the counters: what they say now is what the capture holds.
    const std::uint64_t underruns = status.clientUnderruns;

    // Another preset at the same USB buffer length: a buffer size change for the streamer.
    ASSERT_TRUE(m_client.updateStreamInfo());
    ASSERT_TRUE(m_client.updateBufferConfig());
    const tBufferConfig current = m_client.getCachedBufferConfig();
    tBufferConfig changed{};
    const std::uint32_t preset = kLargestPreset - 1;
    ASSERT_TRUE(changed.applyPreset(preset, m_client.getCachedStreamInfo().sampleRate,
                                    current.usbBufferMs));
    ASSERT_NE(changed.frames, current.frames);
    ASSERT_TRUE(m_client.setBufferConfig(changed));

    EXPECT_TRUE(
        streamer.waitForLine("client: reset reason " + std::to_string(RESET_REASON_BUFFER_SIZE)))
        << streamer.output();
    EXPECT_EQ(streamer.waitExit(), 0);
    ASSERT_TRUE(m_client.updateBufferConfig());
    EXPECT_EQ(m_client.getCachedBufferConfig().frames, changed.frames);

    // Up to the change the device received the signal as it was written, and nothing else.
    const std::optional<tCapture> capture = quitAndReadCapture();
    ASSERT_TRUE(capture) << m_host.process().output();
    const tSequenceRun run = findSequence(*capture);
    EXPECT_GT(run.length, 0u);
    if (underruns == 0)
    {
        EXPECT_EQ(run.faults, 0u) << m_host.process().output();
    }
    for (const std::string& channel : summaryLines("channel "))
        EXPECT_LE(jumpsOf(channel), 2 * underruns) << channel;
}

TEST_F(DriverHostE2E, AStreamingClientKilledIsCleanedUpAndTheNextOneStreams)
{
    ASSERT_TRUE(connectClient());
    {
        hosttest::ChildProcess killed;
        ASSERT_TRUE(startStreamer(killed, {"forever"}));
        ASSERT_TRUE(killed.waitForLine("client: streaming")) << killed.output();
        tDriverStatus status{};
        ASSERT_TRUE(m_client.getStatus(&status));
        EXPECT_EQ(status.clientCount, 1u);
        ASSERT_TRUE(killed.signal(SIGKILL));
        EXPECT_EQ(killed.waitExit(), 128 + SIGKILL);
    }
    // Its handle is closed in the driver: the client is gone and streaming stops.
    tDriverStatus status{};
    ASSERT_TRUE(
        qxtest::waitUntil([&] { return m_client.getStatus(&status) && status.clientCount == 0; }));
    EXPECT_EQ(status.state, DRIVER_STATE_IDLE);

    hosttest::ChildProcess next;
    ASSERT_TRUE(startStreamer(next, {"periods", "100"}));
    EXPECT_TRUE(next.waitForLine("client: streamed 100 periods")) << next.output();
    EXPECT_EQ(next.waitExit(), 0);
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
    EXPECT_EQ(summaryLines("pool: "), std::vector<std::string>{"balanced"});
}

TEST_F(DriverHostE2E, UnpluggingWhileAClientStreamsAndPluggingBackIn)
{
    hosttest::ChildProcess streamer;
    ASSERT_TRUE(startStreamer(streamer, {"removed"}));
    ASSERT_TRUE(streamer.waitForLine("client: streaming")) << streamer.output();
    const std::vector<std::u16string> paths = probeclient::listInterfaces(audioClass());
    ASSERT_EQ(paths.size(), 1u);

    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged"));
    EXPECT_TRUE(streamer.waitForLine("client: device removed")) << streamer.output();
    EXPECT_EQ(streamer.waitExit(), 0);
    EXPECT_TRUE(probeclient::listInterfaces(audioClass()).empty());

    ASSERT_TRUE(m_host.command("plug", "driverhost: plugged in"));
    EXPECT_EQ(probeclient::listInterfaces(audioClass()), paths);
    hosttest::ChildProcess next;
    ASSERT_TRUE(startStreamer(next, {"periods", "50"}));
    EXPECT_TRUE(next.waitForLine("client: streamed 50 periods")) << next.output();
    EXPECT_EQ(next.waitExit(), 0);
}

TEST_F(DriverHostE2E, TheSettingsOutliveTheHost)
{
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t rate = m_client.getCachedStreamInfo().sampleRate == 48000 ? 96000 : 48000;
    ASSERT_TRUE(m_client.setSampleRate(rate));
    m_client.disconnect();
    ASSERT_EQ(m_host.quit(), 0) << m_host.process().output();

    // A new host on the same registry folder.
    ASSERT_TRUE(m_host.start()) << m_host.process().output();
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_client.updateStreamInfo());
    EXPECT_EQ(m_client.getCachedStreamInfo().sampleRate, rate);
}
} // namespace
} // namespace hoste2e
