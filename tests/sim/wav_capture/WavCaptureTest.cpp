// The WAV files the device writes: read back chunk by chunk as an audio tool reads them.

#include "../support/DeviceHarness.h"
#include "sim/OutputCapture.h"
#include "sim/WavWriter.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace QX::SIM::Testing
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Reads n bytes, at most four, as a little-endian value. For example, 56 34 12 with n = 3 gives
// 0x123456. b.at throws when the range runs past the end, which fails the test.
uint32_t le(const Bytes& b, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(b.at(at + i)) << (8 * i);
    return v;
}

// A WAV file as an audio tool sees it: every chunk by id, the fmt fields and the data samples.
struct WavFile
{
    // The size field at offset 4. A finished header has riffSize equal to fileSize - 8, which the
    // tests check.
    uint32_t riffSize = 0;
    size_t fileSize = 0;
    // A later chunk with the same id replaces an earlier one.
    std::map<std::string, Bytes> chunks;
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, byteRate = 0;
    std::vector<int32_t> samples; // sign-extended 24-bit

    // Returns nullopt for a file that is missing or empty, that lacks the RIFF and WAVE tags,
    // whose chunk runs past the end, or whose fmt chunk is shorter than 16 bytes.
    static std::optional<WavFile> read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
            std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
            return std::nullopt;
        WavFile w;
        w.fileSize = b.size();
        w.riffSize = le(b, 4, 4);
        // Fewer than 8 trailing bytes are not taken for a chunk.
        for (size_t at = 12; at + 8 <= b.size();)
        {
            const std::string id(b.begin() + at, b.begin() + at + 4);
            const uint32_t size = le(b, at + 4, 4);
            if (at + 8 + size > b.size())
                return std::nullopt;
            w.chunks[id] = Bytes(b.begin() + at + 8, b.begin() + at + 8 + size);
            // An odd-sized chunk is followed by a pad byte. A 3-byte data chunk therefore moves
            // the next header 12 bytes on.
            at += 8 + size + (size & 1);
        }
        // operator[] inserts an empty chunk when one is missing: a missing fmt then fails the size
        // check, and a missing data gives no samples.
        const Bytes& fmt = w.chunks["fmt "];
        if (fmt.size() < 16)
            return std::nullopt;
        w.format = le(fmt, 0, 2), w.channels = le(fmt, 2, 2), w.rate = le(fmt, 4, 4);
        w.byteRate = le(fmt, 8, 4), w.blockAlign = le(fmt, 12, 2), w.bits = le(fmt, 14, 2);
        const Bytes& data = w.chunks["data"];
        for (size_t at = 0; at + 3 <= data.size(); at += 3)
            w.samples.push_back(static_cast<int32_t>(le(data, at, 3) << 8) >> 8);
        return w;
    }
};

std::string tempPath(const std::string& name)
{
    // A name gives the same path every time, so each test removes its file when done.
    return ::testing::TempDir() + "qxsim_" + name + ".wav";
}

TEST(WavWriter, WritesA24BitPcmFile)
{
    struct Case
    {
        uint32_t rate;
        uint32_t channels;
        std::vector<int32_t> samples; // interleaved
    };
    const Case cases[] = {
        {48000, 4, {0x123456, -1, 0x7FFFFF, -0x800000, 0, 1, -2, 0x400000}},
        {96000, 4, {-0x123456, 0x010203, 0, 0}},
        {44100, 1, {0x7FFFFF}}, // three data bytes: the chunk gets a pad byte
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const std::string path = tempPath("writer");
        WavWriter writer;
        ASSERT_TRUE(writer.open(path, c.rate, c.channels));
        for (size_t at = 0; at < c.samples.size(); at += c.channels)
            ASSERT_TRUE(writer.write(std::span<const int32_t>(c.samples.data() + at, c.channels)));
        ASSERT_TRUE(writer.close());
        const std::optional<WavFile> w = WavFile::read(path);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->fileSize - 8, w->riffSize);
        EXPECT_EQ(16u, w->chunks.at("fmt ").size());
        EXPECT_EQ(1, w->format);
        EXPECT_EQ(c.channels, w->channels);
        EXPECT_EQ(c.rate, w->rate);
        // For example, 48000 Hz with 4 channels of 3 bytes gives 576000.
        EXPECT_EQ(c.rate * c.channels * 3, w->byteRate);
        EXPECT_EQ(c.channels * 3, w->blockAlign);
        EXPECT_EQ(24, w->bits);
        // The pad byte is not counted in the data chunk's size.
        EXPECT_EQ(c.samples.size() * 3, w->chunks.at("data").size());
        EXPECT_EQ(c.samples, w->samples);
        std::remove(path.c_str());
    }
}

TEST(WavWriter, HighBitsOfASampleWordAreIgnored)
{
    const std::string path = tempPath("highbits");
    WavWriter writer;
    ASSERT_TRUE(writer.open(path, 48000, 2));
    // Only the low 24 bits of each word are written.
    const int32_t frame[] = {0x7F123456, static_cast<int32_t>(0x80FEDCBA)};
    ASSERT_TRUE(writer.write(frame));
    ASSERT_TRUE(writer.close());
    const std::optional<WavFile> w = WavFile::read(path);
    ASSERT_TRUE(w);
    // 0x7F123456 keeps 0x123456. 0x80FEDCBA keeps 0xFEDCBA, whose top bit set reads back negative.
    EXPECT_EQ((std::vector<int32_t>{0x123456, static_cast<int32_t>(0xFFFEDCBA)}), w->samples);
    std::remove(path.c_str());
}

TEST(WavWriter, KeepsItsHeaderCurrentWhileTheFileGrows)
{
    // A tool reading the file before it is closed finds the frames written so far, a tenth of a
    // second behind at most, and all of them after a flush.
    const std::string path = tempPath("growing");
    WavWriter writer;
    // At 1000 Hz a tenth of a second is 100 frames of 6 bytes each, two channels of 3 bytes.
    constexpr uint32_t kRate = 1000;
    ASSERT_TRUE(writer.open(path, kRate, 2));
    const auto dataFrames = [&]
    {
        const std::optional<WavFile> w = WavFile::read(path);
        // An unreadable file gives the largest size_t, so the expectations fail rather than match
        // 0.
        return w ? w->chunks.at("data").size() / 6 : ~size_t{0};
    };
    EXPECT_EQ(0u, dataFrames());
    const int32_t frame[] = {1, -1};
    for (uint32_t i = 0; i < kRate / 10; ++i)
        ASSERT_TRUE(writer.write(frame));
    EXPECT_EQ(kRate / 10, dataFrames());
    for (uint32_t i = 0; i < 7; ++i)
        ASSERT_TRUE(writer.write(frame));
    // The seven frames past the hundred are not in the header until the flush.
    EXPECT_EQ(kRate / 10, dataFrames());
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(kRate / 10 + 7, dataFrames());
    const std::optional<WavFile> w = WavFile::read(path);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->fileSize - 8, w->riffSize);
    ASSERT_TRUE(writer.close());
    std::remove(path.c_str());
}

TEST(WavWriter, RefusesAFileItCannotCreate)
{
    WavWriter writer;
    EXPECT_FALSE(writer.open(::testing::TempDir() + "no/such/folder/x.wav", 48000, 4));
    // The reason for the failed open is kept as text.
    EXPECT_EQ("No such file or directory", writer.error());
    EXPECT_FALSE(writer.isOpen());
    const int32_t frame[4] = {};
    // Writing after a failed open is refused.
    EXPECT_FALSE(writer.write(frame));
}

// Each test gets a fresh harness. frame persists across play calls, so the samples the writer
// takes from sequenceSample run on from one call to the next.
class DeviceCapture : public ::testing::Test
{
protected:
    DeviceHarness h;
    uint64_t frame = 0;
    VembaStreamWriter writer{hostToDeviceLayout(4), [this](std::span<int32_t> f)
                             {
                                 for (size_t at = 0; at < f.size(); at += 4, ++frame)
                                 {
                                     for (uint32_t ch = 0; ch < 4; ++ch)
                                         f[at + ch] = sequenceSample(ch, frame);
                                 }
                             }};

    // Here frames counts bus frames: eight out packets each, every packet perPacket * 16 bytes.
    // play(4, 12), for example, sends 32 packets of 192 bytes.
    void play(uint32_t frames, uint32_t perPacket)
    {
        std::vector<Bytes> packets;
        for (uint32_t i = 0; i < frames * 8; ++i)
        {
            Bytes p(perPacket * 16);
            writer.write(p);
            packets.push_back(std::move(p));
        }
        h.playOut(packets);
    }
};

TEST_F(DeviceCapture, FileHoldsWhatTheDeviceDecoded)
{
    const std::string path = tempPath("device");
    h.device->setRecording(true);
    ASSERT_TRUE(h.device->startCapture(path)); // before the stream: opens with it
    ASSERT_EQ((Bytes{9, 1}), h.streaming(96000));
    play(4, 12);
    ASSERT_TRUE(h.device->stopCapture());
    const std::optional<WavFile> w = WavFile::read(path);
    ASSERT_TRUE(w);
    EXPECT_EQ(96000u, w->rate);
    EXPECT_EQ(4, w->channels);
    // The file must hold exactly the samples the device itself records as decoded.
    EXPECT_EQ(h.device->recordedFrames(), w->samples);
    // Four channels, so four samples per frame counted in the device's output stats.
    EXPECT_EQ(h.device->outputStats().frames * 4, w->samples.size());
    EXPECT_FALSE(w->samples.empty());
    std::remove(path.c_str());
}

TEST_F(DeviceCapture, EachRateTheDeviceStreamsAtHasAFileOfItsOwn)
{
    // One file holds one rate: each stream at another rate goes on in a file of its own beside
    // the first, a rate that comes back too, and every file keeps the frames it received.
    const std::string path = tempPath("rates");
    // The third rate returns to the first, yet still gets a file of its own.
    const uint32_t rates[] = {48000, 44100, 48000};
    ASSERT_EQ((Bytes{9, 1}), h.streaming(rates[0]));
    // Capture starts only after the first stream is already running.
    ASSERT_TRUE(h.device->startCapture(path));
    // The frames the device received at each rate, one after another.
    h.device->setRecording(true);
    std::vector<std::vector<int32_t>> received;
    // Only the samples recorded during this play call are appended to into.
    const auto receive = [&](std::vector<int32_t>& into, uint32_t packets)
    {
        const size_t before = h.device->recordedFrames().size();
        play(packets, 6);
        const std::vector<int32_t> all = h.device->recordedFrames();
        into.insert(into.end(), all.begin() + before, all.end());
    };
    for (const uint32_t rate : rates)
    {
        // The first rate is already streaming, so no new command is sent for it.
        if (rate != h.device->sampleRate())
        {
            ASSERT_EQ((Bytes{9, 1}), h.streaming(rate));
        }
        receive(received.emplace_back(), 2);
        ASSERT_FALSE(received.back().empty());
    }
    // A stream that starts again at the rate of the file under way goes on in it.
    ASSERT_EQ((Bytes{9, 1}), h.streaming(0));
    // The stream is restarted at 48000, the rate of the third file under way, so its frames are
    // appended to that file's expected samples.
    ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
    receive(received.back(), 1);

    const tCaptureStatus status = h.device->captureStatus();
    EXPECT_TRUE(h.device->stopCapture());
    // The first file keeps the given path. The later ones are named by captureFilePath with their
    // number and rate.
    const std::vector<std::string> paths = {path, captureFilePath(path, 2, 44100),
                                            captureFilePath(path, 3, 48000)};
    ASSERT_EQ(status.files.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
    {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(paths[i], status.files[i].path);
        EXPECT_EQ(rates[i], status.files[i].rate);
        // Four samples per frame.
        EXPECT_EQ(received[i].size() / 4, status.files[i].frames);
        const std::optional<WavFile> w = WavFile::read(paths[i]);
        ASSERT_TRUE(w);
        EXPECT_EQ(rates[i], w->rate);
        EXPECT_EQ(received[i], w->samples);
        std::remove(paths[i].c_str());
    }
}

TEST(CaptureFilePath, PutsTheNumberAndTheRateBeforeTheExtension)
{
    // Number 1 leaves the path as given. Otherwise the number and rate go before the last dot of
    // the file name. A dot only in a folder name, or a leading dot, counts as no extension.
    const struct
    {
        std::string first;
        size_t number;
        uint32_t rate;
        std::string path;
    } cases[] = {
        {"/tmp/outputs.wav", 1, 44100, "/tmp/outputs.wav"},
        {"/tmp/outputs.wav", 2, 48000, "/tmp/outputs-2-48000Hz.wav"},
        {"outputs.wav", 3, 44100, "outputs-3-44100Hz.wav"},
        {"/tmp/take.1/outputs", 2, 96000, "/tmp/take.1/outputs-2-96000Hz"},
        {"/tmp/.outputs", 2, 48000, "/tmp/.outputs-2-48000Hz"},
        {"a.b.wav", 12, 192000, "a.b-12-192000Hz.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, captureFilePath(c.first, c.number, c.rate)) << c.first << " " << c.number;
}

TEST_F(DeviceCapture, AStoppedStreamLeavesTheHeaderCountingEveryFrame)
{
    const std::string path = tempPath("stopped");
    h.device->setRecording(true);
    ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
    ASSERT_TRUE(h.device->startCapture(path));
    play(2, 6); // far less than a tenth of a second
    ASSERT_EQ((Bytes{9, 1}), h.streaming(0));
    // Read while the capture is still under way, as a tool compares a capture still written.
    const std::optional<WavFile> w = WavFile::read(path);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->samples.empty());
    // Two frames is far under the tenth of a second shown in the growing-header test, so stopping
    // the stream must itself have brought the header up to date.
    EXPECT_EQ(h.device->recordedFrames(), w->samples);
    EXPECT_TRUE(h.device->stopCapture());
    std::remove(path.c_str());
}

TEST_F(DeviceCapture, TheFileIsAnEmptyWavFileAsSoonAsTheCaptureIsAskedFor)
{
    // Whatever was at the path is replaced at once, so a capture the device never streams into
    // holds nothing of an earlier one; the first stream's rate is written in its header.
    const std::string path = tempPath("early");
    for (const bool stream : {false, true})
    {
        SCOPED_TRACE(stream ? "streamed into" : "never streamed into");
        {
            // The block closes the stream, so the old content is in the file before startCapture
            // replaces it.
            std::ofstream(path) << "an earlier capture, much longer than a WAV header of nothing";
        }
        ASSERT_TRUE(h.device->startCapture(path));
        std::optional<WavFile> w = WavFile::read(path);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->fileSize - 8, w->riffSize);
        EXPECT_EQ(4, w->channels);
        EXPECT_TRUE(w->samples.empty());
        // Nothing has streamed into the capture yet, on either pass.
        EXPECT_FALSE(h.device->captureStatus().streamed);
        if (stream)
        {
            h.device->setRecording(true);
            ASSERT_EQ((Bytes{9, 1}), h.streaming(96000));
            play(2, 12);
        }
        EXPECT_TRUE(h.device->stopCapture());
        const tCaptureStatus status = h.device->captureStatus();
        EXPECT_EQ(stream, status.streamed);
        ASSERT_EQ(1u, status.files.size());
        w = WavFile::read(path);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->fileSize - 8, w->riffSize);
        // For the pass that never streamed, the header carries whatever rate the status reports.
        EXPECT_EQ(status.files[0].rate, w->rate);
        EXPECT_EQ(h.device->recordedFrames(), w->samples);
        if (stream)
        {
            EXPECT_EQ(96000u, w->rate);
            EXPECT_FALSE(w->samples.empty());
        }
    }
    std::remove(path.c_str());
}

TEST_F(DeviceCapture, APathThatCannotBeWrittenLeavesTheCaptureUnderWayRunning)
{
    const std::string path = tempPath("kept");
    h.device->setRecording(true);
    ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
    ASSERT_TRUE(h.device->startCapture(path));
    play(2, 6);
    std::string why;
    // The second start is refused, and its reason comes back through why.
    EXPECT_FALSE(h.device->startCapture(::testing::TempDir(), why));
    EXPECT_EQ("it is a folder, not a regular file", why);
    play(2, 6);
    const tCaptureStatus status = h.device->captureStatus();
    // The first capture keeps running to its own path, without being marked failed.
    EXPECT_TRUE(status.active);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(path, status.path);
    EXPECT_TRUE(h.device->stopCapture());
    const std::optional<WavFile> w = WavFile::read(path);
    ASSERT_TRUE(w);
    EXPECT_EQ(h.device->recordedFrames(), w->samples);
    std::remove(path.c_str());
}

TEST_F(DeviceCapture, UnwritablePathFailsAtOnce)
{
    // Without a stream as with one: nothing waits for the stream to find out.
    const std::string path = ::testing::TempDir() + "no/such/folder/x.wav";
    EXPECT_FALSE(h.device->startCapture(path));
    EXPECT_TRUE(h.device->captureStatus().failed);
    // No capture started, so there is nothing to stop.
    EXPECT_FALSE(h.device->stopCapture());
}

TEST_F(DeviceCapture, UnwritablePathFailsWhileStreaming)
{
    ASSERT_EQ((Bytes{9, 1}), h.streaming(48000));
    EXPECT_FALSE(h.device->startCapture(::testing::TempDir() + "no/such/folder/x.wav"));
    // A failed start while streaming keeps the reason in the status.
    EXPECT_EQ("No such file or directory", h.device->captureStatus().why);
}

TEST_F(DeviceCapture, OnlyARegularFileIsCapturedTo)
{
    // A WAV file is written again from its start as it grows: a folder, a pipe or a device is
    // refused for what it is, before a stream and while one runs. The pipe has a reader, so a
    // capture that opened it would not wait but write into it.
    const std::string folder = ::testing::TempDir() + "qxsim_notregular";
    // Clears anything left behind by an earlier run.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // O_NONBLOCK keeps this open from waiting for a writer. The open reader also means a writer
    // opening the pipe would not wait either.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string notRegular = ", not a regular file";
    const struct
    {
        std::string path;
        std::string why;
    } cases[] = {
        {folder, "it is a folder" + notRegular},
        {fifo, "it is a pipe (FIFO)" + notRegular},
        {"/dev/null", "it is a character device" + notRegular},
    };
    // Rate 0 sends no streaming command, so the first pass runs before any stream and the second
    // runs during a 48000 Hz one.
    for (const uint32_t rate : {0u, 48000u})
    {
        if (rate != 0)
        {
            ASSERT_EQ((Bytes{9, 1}), h.streaming(rate));
        }
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.path + " at " + std::to_string(rate) + " Hz");
            EXPECT_FALSE(h.device->startCapture(c.path));
            const tCaptureStatus status = h.device->captureStatus();
            EXPECT_TRUE(status.failed);
            EXPECT_EQ(c.why, status.why);
            EXPECT_FALSE(h.device->stopCapture());
        }
    }
    char byte = 0;
    // With nothing written, read returns 0 or -1. Any byte read means the capture wrote into the
    // pipe.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the capture wrote into the pipe";
    ::close(reader);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace QX::SIM::Testing
