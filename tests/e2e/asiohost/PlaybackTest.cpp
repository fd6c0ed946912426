// asiohost plays a file through the ASIO driver and the driver host's device, and the capture
// of the device's outputs holds the file bit for bit after the initial silence; also a file at
// another rate than the device's, for which the host switches the rate and the driver asks for a
// reset, so the file must start only in the buffers made after that reset.
#include "AsioHostE2E.h"

#include "CaptureComparison.h"
#include "TestSignal.h"
#include "WavWriter.h"

namespace asiohoste2e
{
namespace
{
struct tFileCase
{
    unsigned bits;
    unsigned channels;
    bool otherRate;   // the file is not at the device's rate
    const char* said; // how asiohost says the file's samples and channels
};

void PrintTo(const tFileCase& file, std::ostream* out)
{
    *out << file.said << (file.otherRate ? ", another rate" : "");
}

class FilePlayback : public AsioHostE2E, public ::testing::WithParamInterface<tFileCase>
{
};

std::string caseName(const ::testing::TestParamInfo<tFileCase>& info)
{
    return std::to_string(info.param.bits) + "Bit" + std::to_string(info.param.channels) +
           (info.param.channels == 1 ? "Channel" : "Channels") +
           (info.param.otherRate ? "AtAnotherRate" : "");
}

TEST_P(FilePlayback, TheCaptureHoldsTheFileBitForBitAfterTheInitialSilence)
{
    const tFileCase file = GetParam();
    ASSERT_TRUE(registerDriver());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    // A file at the device's rate plays without a rate switch; at another rate the host
    // switches the rate first, and the driver asks for a reset for it.
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t deviceRate = m_client.getCachedStreamInfo().sampleRate;
    capturecheck::tWavLayout layout;
    layout.bits = file.bits;
    layout.channels = file.channels;
    layout.sampleRate = !file.otherRate ? deviceRate : deviceRate == 48000 ? 44100 : 48000;
    layout.frames = layout.sampleRate; // one second
    const std::string signal = path("signal.wav");
    ASSERT_TRUE(capturecheck::writeWav(signal, layout,
                                       [&](unsigned c, std::uint64_t f)
                                       { return capturecheck::testSample(c, f, file.bits); }));
    m_client.resetStatistics(0);

    hosttest::ChildProcess host;
    ASSERT_EQ(runHost(host, {"--file", signal}), 0) << host.output();
    EXPECT_TRUE(printed(host, "playing " + signal + " (" + file.said + ", ")) << host.output();
    EXPECT_GT(summaryValue(host, "periods played").value_or(0), 0u) << host.output();
    EXPECT_EQ(summaryValue(host, "reset requests"), file.otherRate ? 1u : 0u) << host.output();
    EXPECT_EQ(summaryValue(host, "buffer creations"), file.otherRate ? 2u : 1u) << host.output();
    const std::optional<std::uint32_t> underruns = clientUnderruns();
    ASSERT_TRUE(underruns);
    // The driver missed none of the host's periods, and the silence before a file whose rate was
    // switched to is no part of its playing: no period of it was late.
    if (*underruns == 0)
    {
        EXPECT_EQ(summaryValue(host, "late periods"), 0u) << host.output();
    }
    // Which of the checks below held the capture to account.
    RecordProperty("clientUnderruns", static_cast<int>(*underruns));

    const std::optional<asiohost::WavFile> capture = quitAndReadCapture();
    ASSERT_TRUE(capture);
    asiohost::WavFile played;
    std::string error;
    ASSERT_TRUE(played.load(signal, error)) << error;
    const capturecheck::tComparison result =
        capturecheck::compareCapture(played, capturecheck::directOutputs(file.channels), *capture);
    ASSERT_TRUE(result.rateMatches);
    ASSERT_TRUE(result.signalFound);
    ASSERT_EQ(result.outputs.size(), 4u);
    for (const capturecheck::tOutputMatch& output : result.outputs)
    {
        // A channel on every output the file has, nothing on the others.
        ASSERT_EQ(output.channel.has_value(), output.output < file.channels);
        if (!output.channel)
        {
            EXPECT_EQ(output.noiseFrames, 0u) << "output " << output.output + 1;
        }
        else if (*underruns == 0)
        {
            // Every period came in time: the whole file, then silence.
            EXPECT_TRUE(output.ok()) << "output " << output.output + 1 << ": " << output.matched
                                     << " of " << output.expected << " frames, first difference at "
                                     << output.mismatchFrame.value_or(0) << "\n"
                                     << host.output();
        }
        else
        {
            // A late period (a loaded machine) breaks the run, but never its start.
            EXPECT_GT(output.matched, 0u) << "output " << output.output + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AsioHost, FilePlayback,
                         ::testing::Values(tFileCase{24, 4, false, "24-bit, 4 channels"},
                                           tFileCase{16, 2, false, "16-bit, 2 channels"},
                                           tFileCase{16, 1, false, "16-bit, 1 channel"},
                                           tFileCase{24, 4, true, "24-bit, 4 channels"}),
                         caseName);
} // namespace
} // namespace asiohoste2e
