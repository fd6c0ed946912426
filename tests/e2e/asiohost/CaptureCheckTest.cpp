// The pieces the end-to-end checks rest on: the WAV reader of asiohost and the comparison that
// finds a played file in a capture. A comparison that passed a faulty capture would make every
// playback test worthless, so each kind of fault is shown to be caught.
#include "CaptureComparison.h"
#include "SignalBreaks.h"
#include "TestSignal.h"
#include "ToolRun.h"
#include "WavFile.h"
#include "WavWriter.h"

#include <HostProcess.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace asiohoste2e
{
namespace
{
using capturecheck::tWavLayout;

// Fixture that gives each test a fresh folder under /tmp, removed with all its files afterwards;
// write() builds a WAV there through capturecheck::writeWav and hands it back as loaded by
// asiohost::WavFile, so every check goes through the writer and the reader together.
class WavFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six trailing X in place, so the pattern must be a writable array
        // rather than a string literal; after the call it holds the name of the folder made.
        char pattern[] = "/tmp/qx-capturecheck-XXXXXX";
        // A fatal failure in SetUp keeps googletest from running the test body, so no test writes
        // into a folder that was never made.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    // remove_all takes the folder and everything the test wrote into it, including files
    // overwritten under one name case after case.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The callback is asked for a sample by channel first and frame second, while WavFile::sample
    // takes frame first and channel second, as the tests below use it.
    asiohost::WavFile write(const std::string& name, const tWavLayout& layout,
                            const std::function<std::int32_t(unsigned, std::uint64_t)>& sample)
    {
        // A name used twice overwrites the earlier file, as width.wav is for every case of the
        // loop below.
        const std::string path = m_folder + "/" + name;
        // EXPECT rather than ASSERT because ASSERT only works in functions returning void; on
        // failure the test goes on with whatever the reader holds, and the later checks report
        // what follows from it.
        EXPECT_TRUE(capturecheck::writeWav(path, layout, sample));
        asiohost::WavFile file;
        std::string error;
        EXPECT_TRUE(file.load(path, error)) << error;
        return file;
    }

    // The folder's path without a trailing slash, so file names are joined to it with "/".
    std::string m_folder;
};

// The reader returns every sample as a 32-bit value with the stored bits at the top: a 16-bit
// value is shifted left by 16, a 24-bit one by 8, a 32-bit one kept, and a negative value keeps
// its sign, so -2 at 16 bits becomes 0xFFFE0000.
TEST_F(WavFiles, SamplesOfEveryWidthAreReadLeftAlignedWithTheirSign)
{
    struct tCase
    {
        unsigned bits;
        std::int32_t stored;
        std::int32_t read;
    };
    const tCase cases[] = {
        {16, 0x1234, 0x12340000},     {16, -2, static_cast<std::int32_t>(0xFFFE0000)},
        {24, 0x123456, 0x12345600},   {24, -2, static_cast<std::int32_t>(0xFFFFFE00)},
        {32, 0x7FFFFF01, 0x7FFFFF01}, {32, -5, -5}};
    for (const tCase& c : cases)
    {
        tWavLayout layout;
        layout.bits = c.bits;
        layout.channels = 3;
        layout.sampleRate = 44100;
        // Three channels of two frames: only channel 1 of frame 1 holds the case's value, and
        // every other sample holds its channel number plus one.
        layout.frames = 2;
        // Each channel and frame its own value, so a mix-up of either shows.
        const asiohost::WavFile file =
            write("width.wav", layout,
                  [&](unsigned ch, std::uint64_t f)
                  { return ch == 1 && f == 1 ? c.stored : static_cast<std::int32_t>(ch + 1); });
        EXPECT_EQ(file.format().bits, c.bits);
        EXPECT_EQ(file.format().channels, 3u);
        EXPECT_EQ(file.format().sampleRate, 44100u);
        ASSERT_EQ(file.frames(), 2u);
        // Frame 1, channel 1 is the one sample written from c.stored.
        EXPECT_EQ(file.sample(1, 1), c.read) << c.bits << " bits";
        // Channel 2 was written as 3, so at 16 bits it reads 3 << 16, at 24 bits 3 << 8, and at 32
        // bits 3 itself.
        EXPECT_EQ(file.sample(1, 2), 3 << (32 - c.bits)) << c.bits << " bits";
        EXPECT_EQ(file.sample(0, 0), 1 << (32 - c.bits)) << c.bits << " bits";
    }
}

// A data chunk that claims more than the file holds is read as far as whole frames reach; a file
// that is not RIFF/WAVE, a missing file and one with 8-bit samples are refused with an error.
TEST_F(WavFiles, AFileCutShortKeepsItsWholeFramesAndOtherFilesAreRefused)
{
    tWavLayout layout;
    layout.channels = 2;
    layout.frames = 10;
    write("cut.wav", layout, [](unsigned ch, std::uint64_t f) { return 1; });
    const std::string path = m_folder + "/cut.wav";
    // Four frames and one sample of the fifth left: the data chunk still claims ten.
    std::filesystem::resize_file(path, 44 + 4 * 6 + 3);
    // The size written above counts a 44-byte header (12 bytes of RIFF header, 24 of format chunk,
    // 8 of data chunk header), then four frames of 6 bytes and 3 bytes more; the reader keeps only
    // whole frames, so 4 remain.
    asiohost::WavFile file;
    std::string error;
    ASSERT_TRUE(file.load(path, error)) << error;
    EXPECT_EQ(file.frames(), 4u);

    const std::string notWave = m_folder + "/text.wav";
    std::FILE* stream = std::fopen(notWave.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    // The form type after the RIFF size is TEXT rather than WAVE, and the size field is text
    // digits, so the reader must refuse the file by its form type with exactly the message checked
    // below.
    std::fputs("RIFF0000TEXTnothing here", stream);
    std::fclose(stream);
    EXPECT_FALSE(file.load(notWave, error));
    EXPECT_EQ(error, "is not a WAVE file");
    // For a file that does not exist only the refusal is checked, not its message.
    EXPECT_FALSE(file.load(m_folder + "/missing.wav", error));

    // 8-bit samples: the bits field of a 16-bit file rewritten, with a block size to match.
    std::filesystem::copy_file(path, m_folder + "/eight.wav");
    // The copy keeps everything but the two fields rewritten below, so the sample width is the
    // only thing that differs from a file the reader took.
    stream = std::fopen((m_folder + "/eight.wav").c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    // In the 44-byte header counted above, byte 32 starts the 2-byte block size and byte 34 the
    // 2-byte bits per sample, both little-endian; the high byte of bits per sample is left as it
    // was.
    std::fseek(stream, 32, SEEK_SET);
    std::fputc(2, stream); // block size: 2 channels of 1 byte
    std::fputc(0, stream);
    std::fputc(8, stream); // bits per sample
    std::fclose(stream);
    // The block size agrees with one byte per sample, so the refusal can only come from the 8-bit
    // width.
    EXPECT_FALSE(file.load(m_folder + "/eight.wav", error));
    EXPECT_NE(error.find("8-bit samples"), std::string::npos) << error;
}

// Hand-made files: the reader must take what a careful writer may put in a file and refuse
// cleanly, without reading outside the file, what lies about its chunks or holds other samples.
std::vector<std::uint8_t> chunk(const char* id, std::uint32_t size,
                                const std::vector<std::uint8_t>& body)
{
    // Builds a chunk as bytes: the first four characters of id, the size in little-endian order,
    // then the body as given; the size is not checked against the body, which lets the cases write
    // chunks whose size lies, and no pad byte is added.
    std::vector<std::uint8_t> out(id, id + 4);
    // Lowest byte first: a size of 0x00000010 is written as 10 00 00 00.
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A format chunk body at 48000 Hz with a byte rate of 48000 times blockAlign; size sets the body's
// length and fields that would fall past it are left out, so size 14 drops bits per sample and
// size 18 gives an extensible tag with no sub-format.
std::vector<std::uint8_t> formatBody(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                                     std::uint16_t blockAlign, std::uint16_t subFormat = 0,
                                     std::size_t size = 16)
{
    std::vector<std::uint8_t> body(size, 0);
    const auto put = [&](std::size_t at, std::uint32_t value, int bytes)
    {
        // The bound on body.size() is what lets a short body lose its later fields instead of
        // writing past the vector.
        for (int b = 0; b < bytes && at + b < body.size(); ++b)
            body[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    };
    put(0, tag, 2);
    put(2, channels, 2);
    put(4, 48000, 4);
    put(8, 48000u * blockAlign, 4);
    put(12, blockAlign, 2);
    put(14, bits, 2);
    // Only a body of 40 bytes or more gets the extension: extension size 22, valid bits equal to
    // bits, the channel mask left zero, and subFormat in the first two bytes of the sub-format at
    // offset 24, where the cases use 1 for integer and 3 for floating-point samples.
    if (size >= 40)
    {
        put(16, 22, 2);   // extension size
        put(18, bits, 2); // valid bits
        put(24, subFormat, 2);
    }
    return body;
}

// Wraps the chunks after the form type WAVE in a RIFF chunk whose size counts WAVE and every chunk
// byte; pad bytes are included only when the caller put them into a body.
std::vector<std::uint8_t> riff(const std::vector<std::vector<std::uint8_t>>& chunks)
{
    std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    // For one 16-byte format chunk and a 4-byte data chunk the RIFF size is 4 + 24 + 12 = 40.
    return chunk("RIFF", static_cast<std::uint32_t>(body.size()), body);
}

// Each hand-made file is written and loaded, and is either refused with a message or read to the
// expected frame count, with or without a warning; every file that is read must give back the two
// samples.
TEST_F(WavFiles, HandMadeFilesAreReadAsTheyAreOrRefusedCleanly)
{
    // Two 16-bit frames of one channel: 0x1234, 0x5678.
    const std::vector<std::uint8_t> samples = {0x34, 0x12, 0x78, 0x56};
    // Tag 1 is integer PCM: one channel, 16 bits, two bytes a frame.
    const auto pcm = chunk("fmt ", 16, formatBody(1, 1, 16, 2));
    const auto data = chunk("data", 4, samples);
    struct tCase
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint64_t> frames; // none: refused
        bool warned = false;                 // loaded, with a warning about what it lacks
    };
    // A chunk placed before the data with a size running past the file is refused, while a data
    // chunk doing the same is read as far as its bytes go, with a warning; a zero-size data chunk
    // is read to the file's end with a warning when sample bytes follow it, and as 0 frames
    // without a warning when another chunk follows. The LIST chunk of size 3 carries a fourth byte
    // as its pad, which the reader must step over to find the format chunk.
    const tCase cases[] = {
        {"plain", riff({pcm, data}), 2},
        {"an odd chunk padded to an even size first",
         riff({chunk("LIST", 3, {1, 2, 3, 0}), pcm, data}), 2},
        {"an odd-sized format chunk padded",
         riff({chunk("fmt ", 17,
                     []
                     {
                         // A 17-byte body, then the pad byte that keeps the next chunk on an even
                         // offset; the chunk's size field still says 17.
                         auto b = formatBody(1, 1, 16, 2, 0, 17);
                         b.push_back(0);
                         return b;
                     }()),
               data}),
         2},
        {"a data chunk claiming more than the file holds",
         riff({pcm, chunk("data", 0xFFFFFFFFu, samples)}), 2, true},
        {"an empty data chunk with audio after it, as a recording never finished leaves it",
         riff({pcm, chunk("data", 0, samples)}), 2, true},
        {"an empty data chunk followed by another chunk",
         riff({pcm, chunk("data", 0, {}), chunk("LIST", 4, {'I', 'N', 'F', 'O'})}), 0},
        {"a chunk whose name is not text", riff({pcm, chunk("\x01\x02\x03\x04", 0, {}), data}),
         std::nullopt},
        {"a chunk before the data claiming the largest size",
         riff({pcm, chunk("junk", 0xFFFFFFFFu, {}), data}), std::nullopt},
        {"a chunk before the format claiming a size past the file",
         riff({chunk("junk", 0xFFFFFFFEu, {}), pcm, data}), std::nullopt},
        {"a format chunk longer than the file", riff({chunk("fmt ", 400, formatBody(1, 1, 16, 2))}),
         std::nullopt},
        {"a short format chunk", riff({chunk("fmt ", 14, formatBody(1, 1, 16, 2, 0, 14)), data}),
         std::nullopt},
        {"no format chunk", riff({data}), std::nullopt},
        {"no data chunk", riff({pcm}), std::nullopt},
        {"cut inside the header", std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W'},
         std::nullopt},
        {"cut inside a chunk header",
         [&]
         {
             // Two bytes of a chunk header are appended after the RIFF chunk was built, so they
             // lie outside the size its header gives.
             auto b = riff({pcm});
             b.insert(b.end(), {'d', 'a'});
             return b;
         }(),
         std::nullopt},
        {"no channels", riff({chunk("fmt ", 16, formatBody(1, 0, 16, 2)), data}), std::nullopt},
        {"a block size that is not the frame's",
         riff({chunk("fmt ", 16, formatBody(1, 1, 16, 3)), data}), std::nullopt},
        {"8-bit samples", riff({chunk("fmt ", 16, formatBody(1, 1, 8, 1)), data}), std::nullopt},
        {"floating-point samples", riff({chunk("fmt ", 16, formatBody(3, 1, 32, 4)), data}),
         std::nullopt},
        {"extensible integer samples",
         riff({chunk("fmt ", 40, formatBody(0xFFFE, 1, 16, 2, 1, 40)), data}), 2},
        {"extensible floating-point samples",
         riff({chunk("fmt ", 40, formatBody(0xFFFE, 1, 32, 4, 3, 40)), data}), std::nullopt},
        {"extensible without its sub-format",
         riff({chunk("fmt ", 18, formatBody(0xFFFE, 1, 16, 2, 1, 18)), data}), std::nullopt},
    };
    for (const tCase& c : cases)
    {
        // One path serves all cases; "wb" truncates, so no bytes of an earlier case remain.
        const std::string path = m_folder + "/made.wav";
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), stream);
        std::fclose(stream);
        asiohost::WavFile file;
        std::string error;
        const bool loaded = file.load(path, error);
        // ASSERT ends the whole test at the first case loaded or refused against expectation,
        // naming it and the reader's error.
        ASSERT_EQ(loaded, c.frames.has_value()) << c.what << ": " << error;
        if (!loaded)
        {
            EXPECT_FALSE(error.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(file.frames(), *c.frames) << c.what;
        // A warning is expected exactly for the cases marked warned, and must be absent for all
        // others.
        EXPECT_EQ(file.warning().empty(), !c.warned) << c.what << ": " << file.warning();
        // A file of 0 frames has no sample to look at.
        if (file.frames() == 0)
            continue;
        // Every case that loads carries the same four data bytes, so frame 0 reads 0x1234 and
        // frame 1 reads 0x5678, each shifted up by 16.
        EXPECT_EQ(file.sample(0, 0), 0x12340000) << c.what;
        EXPECT_EQ(file.sample(1, 0), 0x56780000) << c.what;
    }
}

// Runs the tool's signal command with each set of options: an accepted set exits with 0, prints
// the wrote line and leaves a file of the layout asked for; a refused set exits with 2 and leaves
// no file.
TEST_F(WavFiles, TheSignalCommandWritesWhatItIsToldOrRefusesValuesItCannotTakeWhole)
{
    struct tCase
    {
        std::vector<std::string> options;
        std::optional<tWavLayout> written; // none: refused, nothing written
        std::string said = {};             // what it says it wrote
    };
    // Frames are seconds times rate, cut to a whole number: 0.5 s at 44100 Hz gives 22050, and
    // with no options the expected 24 bits, 4 channels and 48000 Hz over 2 s give 96000.
    const auto layout = [](unsigned bits, unsigned channels, std::uint32_t rate, double seconds)
    {
        tWavLayout l;
        l.bits = bits;
        l.channels = channels;
        l.sampleRate = rate;
        l.frames = static_cast<std::uint64_t>(seconds * rate);
        return l;
    };
    // Refused values include numbers that only fit once cut to 32 bits, text after a number,
    // fractional or negative channel counts, 5 channels, the widths 8 and 20, rates of 0 or 2^32,
    // NaN and 0 seconds, and an option with no value; 0.00001 s at 48000 Hz is 0.48 of a frame.
    const tCase cases[] = {
        {{}, layout(24, 4, 48000, 2), "24-bit, 4 channels, 48000 Hz, 96000 frames"},
        {{"--bits", "16", "--channels", "2", "--rate", "44100", "--seconds", "0.5"},
         layout(16, 2, 44100, 0.5),
         "16-bit, 2 channels, 44100 Hz, 22050 frames"},
        {{"--channels", "1", "--rate", "8000", "--seconds", "1"},
         layout(24, 1, 8000, 1),
         "24-bit, 1 channel, 8000 Hz, 8000 frames"},
        {{"--rate", "1000", "--seconds", "0.001"},
         layout(24, 4, 1000, 0.001),
         "24-bit, 4 channels, 1000 Hz, 1 frame"},
        {{"--seconds", "0.00001"}, std::nullopt},     // not one frame at 48000 Hz
        {{"--channels", "4294967297"}, std::nullopt}, // 1 once cut to 32 bits
        {{"--channels", "2.5"}, std::nullopt},
        {{"--channels", "-3"}, std::nullopt},
        {{"--channels", "5"}, std::nullopt},
        {{"--bits", "4294967320"}, std::nullopt}, // 24 once cut to 32 bits
        {{"--bits", "8"}, std::nullopt},
        {{"--bits", "20"}, std::nullopt},
        {{"--rate", "44100x"}, std::nullopt},
        {{"--rate", "4294967296"}, std::nullopt},
        {{"--rate", "0"}, std::nullopt},
        {{"--seconds", "1s"}, std::nullopt},
        {{"--seconds", "nan"}, std::nullopt},
        {{"--seconds", "0"}, std::nullopt},
        {{"--seconds"}, std::nullopt},
    };
    for (const tCase& c : cases)
    {
        const std::string file = m_folder + "/signal.wav";
        // Removing the file first is what lets a refused case show that it wrote nothing.
        std::filesystem::remove(file);
        std::vector<std::string> arguments = {"signal", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        std::string what;
        // what joins the options, each followed by a space, to label a failing case.
        for (const std::string& option : c.options)
            what += option + " ";
        hosttest::ChildProcess tool;
        // QX_TEST_CAPTURECHECK is the tool's executable, passed to spawn with the argument list
        // built above.
        ASSERT_TRUE(tool.spawn(QX_TEST_CAPTURECHECK, arguments)) << what;
        const int status = tool.waitExit();
        if (!c.written)
        {
            // 2 is the status for refused options; the tool's output is attached so that a failure
            // shows what it said.
            EXPECT_EQ(status, 2) << what << tool.output();
            EXPECT_FALSE(std::filesystem::exists(file)) << what;
            continue;
        }
        EXPECT_EQ(status, 0) << what << tool.output();
        // The wrote line must appear whole and end with a newline, for example "wrote <path>:
        // 16-bit, 2 channels, 44100 Hz, 22050 frames".
        EXPECT_NE(tool.output().find("wrote " + file + ": " + c.said + "\n"), std::string::npos)
            << what << tool.output();
        asiohost::WavFile written;
        std::string error;
        ASSERT_TRUE(written.load(file, error)) << what << error;
        EXPECT_EQ(written.format().bits, c.written->bits) << what;
        EXPECT_EQ(written.format().channels, c.written->channels) << what;
        EXPECT_EQ(written.format().sampleRate, c.written->sampleRate) << what;
        EXPECT_EQ(written.frames(), c.written->frames) << what;
        // Only the last frame of the last channel is compared, which checks that the file runs to
        // its full length; the tool's raw value is shifted up by 32 minus bits to match the
        // reader, so by 16 at 16 bits.
        const std::uint64_t last = c.written->frames - 1;
        EXPECT_EQ(written.sample(last, c.written->channels - 1),
                  capturecheck::testSample(c.written->channels - 1, last, c.written->bits)
                      << (32 - c.written->bits))
            << what;
    }
}

// A capture of four 24-bit outputs made from a played file by a fault.
class Comparison : public WavFiles
{
protected:
    static constexpr std::uint64_t kLead = 300; // initial silence of the capture
    static constexpr std::uint64_t kTail = 200; // silence after the signal
    static constexpr std::uint64_t kFrames = 1000;

    // The played file has two 24-bit channels of 1000 frames of the test signal, at the writer's
    // default rate.
    void SetUp() override
    {
        WavFiles::SetUp();
        tWavLayout layout;
        layout.bits = 24;
        layout.channels = 2;
        layout.frames = kFrames;
        m_played =
            write("played.wav", layout,
                  [](unsigned c, std::uint64_t f) { return capturecheck::testSample(c, f, 24); });
    }

    // What output o received at capture frame f, unless fault changes it.
    using Fault = std::function<std::int32_t(unsigned, std::uint64_t, std::int32_t)>;
    // Builds a 1500-frame capture of 4 outputs: 300 silent frames, the played file's raw 24-bit
    // samples on outputs 0 and 1 at capture frames 300 to 1299, then silence, with outputs 2 and 3
    // silent throughout; fault sees each sample and may replace it. The result compares it with
    // the played file under directOutputs(2), which these tests expect to put channels 0 and 1 on
    // outputs 0 and 1.
    capturecheck::tComparison compare(const Fault& fault)
    {
        tWavLayout layout;
        layout.bits = 24;
        layout.channels = 4;
        layout.frames = kLead + kFrames + kTail;
        const asiohost::WavFile capture =
            write("capture.wav", layout,
                  [&](unsigned o, std::uint64_t f)
                  {
                      const bool inSignal = o < 2 && f >= kLead && f < kLead + kFrames;
                      const std::int32_t exact =
                          inSignal ? capturecheck::testSample(o, f - kLead, 24) : 0;
                      // The fault receives the output, the capture frame and the exact value, so
                      // it can change one sample or rewrite a whole stretch.
                      return fault(o, f, exact);
                  });
        // capture.wav is rewritten on each call, so one fixture can run many faults one after
        // another.
        return capturecheck::compareCapture(m_played, capturecheck::directOutputs(2), capture);
    }

    asiohost::WavFile m_played;
};

// With nothing changed the file is found where its 300 frames of silence end; there is one result
// per capture output, and output 2, which no channel was played on, has no channel.
TEST_F(Comparison, AnExactCaptureMatchesFromWhereItsSilenceEnds)
{
    const capturecheck::tComparison result =
        compare([](unsigned, std::uint64_t, std::int32_t exact) { return exact; });
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.captureStart, kLead);
    ASSERT_EQ(result.outputs.size(), 4u);
    EXPECT_EQ(result.outputs[1].matched, kFrames);
    EXPECT_FALSE(result.outputs[2].channel);
}

// Each fault is applied alone to a fresh capture, and the result must fail both overall and on the
// output named, with the first differing file frame and the presence of noise as listed.
TEST_F(Comparison, EveryKindOfFaultIsCaughtWhereItIs)
{
    struct tFault
    {
        const char* what;
        Fault fault;
        unsigned output;                       // the output that shows it
        std::optional<std::uint64_t> mismatch; // the file's frame of the first difference
        bool noise;                            // sound where silence belongs
    };
    // Capture frame 900, which is frame 600 of the file, as the expected mismatches say.
    const std::uint64_t at = kLead + 600;
    // The swapped outputs differ from file frame 0 on; cutting the end zeroes capture frame 1299,
    // the file's frame 999; in the last two cases no file frame differs, so there is no mismatch
    // frame, only noise.
    const tFault faults[] = {
        {"lowest bit of one sample",
         [&](unsigned o, std::uint64_t f, std::int32_t x) { return o == 1 && f == at ? x ^ 1 : x; },
         1, 600, false},
        {"a frame lost",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         {
             // From capture frame 900 on, output 0 carries the next file frame; at capture frame
             // 1299 this asks for frame 1000, one past the played file, which testSample computes
             // from the frame number alone.
             return o == 0 && f >= at && f < kLead + kFrames
                        ? capturecheck::testSample(0, f + 1 - kLead, 24)
                        : x;
         },
         0, 600, false},
        {"outputs swapped",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         {
             // 1 - o trades channel 0 and channel 1 between the two outputs.
             return o < 2 && f >= kLead && f < kLead + kFrames
                        ? capturecheck::testSample(1 - o, f - kLead, 24)
                        : x;
         },
         0, 0, false},
        {"a period of silence",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         { return f >= at && f < at + 64 ? 0 : x; },
         0, 600, false},
        {"the end cut off",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         { return f >= kLead + kFrames - 1 ? 0 : x; },
         1, kFrames - 1, false},
        // The last period played once more after the end, as a stale slot would be.
        {"the file's end again after it",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         {
             // The repeat starts 5 frames after the file ends at capture frame 1300, so at 1305,
             // and plays file frames 936 to 999, the last 64, on outputs 0 and 1.
             const std::uint64_t end = kLead + kFrames + 5;
             return o < 2 && f >= end && f < end + 64
                        ? capturecheck::testSample(o, kFrames - 64 + (f - end), 24)
                        : x;
         },
         1, std::nullopt, true},
        {"sound on an output nothing was played on while the file played",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         { return o == 3 && f == kLead + 10 ? -1 : x; },
         3, std::nullopt, true},
    };
    for (const tFault& fault : faults)
    {
        const capturecheck::tComparison result = compare(fault.fault);
        EXPECT_FALSE(result.ok()) << fault.what;
        ASSERT_EQ(result.outputs.size(), 4u);
        const capturecheck::tOutputMatch& output = result.outputs[fault.output];
        EXPECT_FALSE(output.ok()) << fault.what;
        EXPECT_EQ(output.mismatchFrame, fault.mismatch) << fault.what;
        // Only the two cases where sound lands where silence belongs may count noise; the others
        // must count none.
        EXPECT_EQ(output.noiseFrames != 0, fault.noise) << fault.what;
    }
}

// Another host's tone before or after the file must not keep it from being found: the tone's
// frames count as other sound, not as noise. The tone's magnitude runs from 1 to 2000, never 0,
// and it is negative on even outputs.
TEST_F(Comparison, TheFileIsFoundAmongOtherSoundBeforeAndAfterIt)
{
    // Another host's tones, a different one on each output, played before or after the file.
    const auto tone = [](unsigned o, std::uint64_t f)
    { return static_cast<std::int32_t>(((f * 7919 + o * 104729) % 2000) + 1) * (o % 2 ? 1 : -1); };
    struct tCase
    {
        const char* what;
        std::uint64_t toneBefore; // frames of tone at the capture's start
        std::uint64_t gap;        // silence between the tone and the file
        std::uint64_t toneAfter;  // frames of tone after the file's end and kTail of silence
        bool onAllOutputs;        // the tone also on the outputs the file does not play on
    };
    const tCase cases[] = {
        {"a tone before, with silence between", 5000, kLead, 0, true},
        {"a tone right before, no silence between", 5000, 0, 0, true},
        {"a tone after", 0, kLead, 3000, true},
        {"tones before and after on the played outputs only", 4000, 10, 4000, false},
    };
    for (const tCase& c : cases)
    {
        tWavLayout layout;
        layout.bits = 24;
        layout.channels = 4;
        // In the first case start is 5000 + 300 = 5300, end is 6300, and the capture holds 6500
        // frames.
        const std::uint64_t start = c.toneBefore + c.gap;
        const std::uint64_t end = start + kFrames;
        layout.frames = end + kTail + c.toneAfter;
        const auto toneHere = [&](unsigned o, std::uint64_t f)
        {
            // The tone fills the first toneBefore frames and everything from kTail frames after
            // the file's end on; the gap and the tail stay silent.
            const bool inTone = f < c.toneBefore || f >= end + kTail;
            // With onAllOutputs false, outputs 2 and 3 stay silent throughout.
            return inTone && (c.onAllOutputs || o < 2);
        };
        const asiohost::WavFile capture =
            write("among.wav", layout,
                  [&](unsigned o, std::uint64_t f)
                  {
                      // Outputs 0 and 1 carry the file exactly from start on; in the second case
                      // no silence comes before it.
                      if (o < 2 && f >= start && f < end)
                          return capturecheck::testSample(o, f - start, 24);
                      return toneHere(o, f) ? tone(o, f) : 0;
                  });
        const capturecheck::tComparison result =
            capturecheck::compareCapture(m_played, capturecheck::directOutputs(2), capture);
        EXPECT_TRUE(result.ok()) << c.what;
        EXPECT_TRUE(result.located) << c.what;
        // captureStart must be start itself, even with the tone running right up to it.
        EXPECT_EQ(result.captureStart, start) << c.what;
        ASSERT_EQ(result.outputs.size(), 4u);
        for (const capturecheck::tOutputMatch& output : result.outputs)
        {
            const bool toned = c.onAllOutputs || output.output < 2;
            // matched is 1000 only on outputs 0 and 1, and the other sound before and after equals
            // the tone's lengths where tone was written; silence is not counted as other sound.
            EXPECT_EQ(output.matched, output.output < 2 ? kFrames : 0u) << c.what;
            EXPECT_EQ(output.otherBefore, toned ? c.toneBefore : 0u) << c.what;
            EXPECT_EQ(output.otherAfter, toned ? c.toneAfter : 0u) << c.what;
            EXPECT_EQ(output.noiseFrames, 0u) << c.what;
        }
    }
}

TEST_F(Comparison, AFileWhoseBeginningWasLostIsFoundByItsLaterFrames)
{
    // The first period never came: the capture is silent there, after a tone. The file is
    // still placed where it belongs, and the difference is named at its first frame.
    constexpr std::uint64_t kLost = 64;
    const capturecheck::tComparison result = compare(
        [&](unsigned o, std::uint64_t f, std::int32_t x)
        {
            // Capture frames 0 to 99 hold a ramp of f + 1 on all four outputs, outputs 2 and 3
            // included, as the other sound before; capture frames 300 to 363, the file's first 64
            // frames, are then zeroed.
            if (f < 100)
                return static_cast<std::int32_t>(f + 1);
            return f >= kLead && f < kLead + kLost ? 0 : x;
        });
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.located);
    EXPECT_EQ(result.captureStart, kLead);
    ASSERT_EQ(result.outputs.size(), 4u);
    // The first difference is named at file frame 0 and capture frame 300, so the lost frames are
    // counted against a file placed at 300 and not taken as a later start.
    EXPECT_EQ(result.outputs[0].mismatchFrame, 0u);
    EXPECT_EQ(result.outputs[0].mismatchCaptureFrame, kLead);
}

// findBreaks takes the comparison's result along with the same inputs and counts the frames that
// arrived in order, the breaks in that order, the stale, repeated or silent frames between, and
// the file's frames that never came.
TEST_F(Comparison, BreaksAreCountedWithTheFramesTheyMovedOrLost)
{
    struct tCase
    {
        const char* what;
        Fault fault;
        capturecheck::tBreaks expected;
    };
    const std::uint64_t at = kLead + 600;
    // signal tells whether a file frame exists; past frame 999 the faults write silence.
    const auto signal = [](std::uint64_t frame) { return frame < kFrames; };
    // As the cases expect: no fault gives 1000 frames in order; a stale period keeps all 1000 in
    // order with 1 break and 64 frames out of place; a skip gives 936 in order, 1 break and 64
    // missing; a silent gap gives 64 out of place and 64 missing; cutting the end gives 990 in
    // order and 10 missing.
    const tCase cases[] = {
        {"none", [](unsigned, std::uint64_t, std::int32_t x) { return x; }, {kFrames, 0, 0, 0}},
        // A late period: the slot from four periods before plays again, the rest comes later.
        {"a stale period inserted",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         {
             if (o >= 2 || f < at)
                 return x;
             // Capture frames 900 to 963 replay file frames 344 to 407, the slot four periods of
             // 64 before; from 964 on, file frame 600 onward arrives 64 frames late, its last
             // frame at capture frame 1363, inside the 200-frame tail.
             const std::uint64_t file = f < at + 64 ? f - kLead - 256 : f - kLead - 64;
             return signal(file) ? capturecheck::testSample(o, file, 24) : 0;
         },
         {kFrames, 1, 64, 0}},
        {"a period skipped",
         [&](unsigned o, std::uint64_t f, std::int32_t x)
         {
             // From capture frame 900 the file jumps to frame 664, so frames 600 to 663 never
             // arrive, and the signal ends at capture frame 1235 with silence after it.
             const std::uint64_t file = f - kLead + 64;
             return o < 2 && f >= at ? (signal(file) ? capturecheck::testSample(o, file, 24) : 0)
                                     : x;
         },
         {kFrames - 64, 1, 0, 64}},
        {"a silent gap in place of a period",
         [&](unsigned, std::uint64_t f, std::int32_t x) { return f >= at && f < at + 64 ? 0 : x; },
         {kFrames - 64, 1, 64, 64}},
        {"the end cut off",
         [&](unsigned, std::uint64_t f, std::int32_t x)
         { return f >= kLead + kFrames - 10 ? 0 : x; },
         {kFrames - 10, 1, 0, 10}},
    };
    for (const tCase& c : cases)
    {
        tWavLayout layout;
        layout.bits = 24;
        layout.channels = 4;
        layout.frames = kLead + kFrames + kTail;
        const asiohost::WavFile capture = write(
            "breaks.wav", layout,
            [&](unsigned o, std::uint64_t f)
            {
                // The same capture as compare() builds, made here because findBreaks needs the
                // capture file that the comparison saw.
                const bool inSignal = o < 2 && f >= kLead && f < kLead + kFrames;
                return c.fault(o, f, inSignal ? capturecheck::testSample(o, f - kLead, 24) : 0);
            });
        const capturecheck::tComparison comparison =
            capturecheck::compareCapture(m_played, capturecheck::directOutputs(2), capture);
        const capturecheck::tBreaks breaks =
            capturecheck::findBreaks(m_played, capturecheck::directOutputs(2), capture, comparison);
        EXPECT_EQ(breaks.inOrder, c.expected.inOrder) << c.what;
        EXPECT_EQ(breaks.breaks, c.expected.breaks) << c.what;
        EXPECT_EQ(breaks.outOfPlace, c.expected.outOfPlace) << c.what;
        EXPECT_EQ(breaks.missing, c.expected.missing) << c.what;
    }
}

// A capture of silence holds no signal to find; a played file that differs from m_played only in
// its rate is not matched by a capture that m_played matches exactly.
TEST_F(Comparison, ACaptureAtAnotherRateOrWithoutSoundDoesNotMatch)
{
    tWavLayout layout;
    layout.bits = 24;
    layout.channels = 4;
    layout.frames = 100;
    const asiohost::WavFile silent =
        write("silent.wav", layout, [](unsigned, std::uint64_t) { return 0; });
    const capturecheck::tComparison none =
        capturecheck::compareCapture(m_played, capturecheck::directOutputs(2), silent);
    EXPECT_FALSE(none.signalFound);
    EXPECT_FALSE(none.ok());

    tWavLayout played;
    played.bits = 24;
    played.channels = 2;
    played.sampleRate = 44100;
    played.frames = kFrames;
    const asiohost::WavFile other =
        write("other.wav", played,
              [](unsigned c, std::uint64_t f) { return capturecheck::testSample(c, f, 24); });
    // This capture holds the file from its first frame, with no silence before it, and still
    // matches m_played.
    layout.frames = kFrames;
    const asiohost::WavFile capture = write(
        "same.wav", layout,
        [](unsigned o, std::uint64_t f) { return o < 2 ? capturecheck::testSample(o, f, 24) : 0; });
    // other holds the same samples as m_played, so only its rate can keep it from matching.
    EXPECT_FALSE(capturecheck::compareCapture(other, capturecheck::directOutputs(2), capture).ok());
    EXPECT_TRUE(
        capturecheck::compareCapture(m_played, capturecheck::directOutputs(2), capture).ok());
}

TEST_F(Comparison, AChannelPlayedOnAnOutputTheCaptureLacksDoesNotMatch)
{
    // The first channel arrived exactly; the second was played on an output the capture lacks.
    tWavLayout layout;
    layout.bits = 24;
    layout.channels = 1;
    layout.frames = kLead + kFrames + kTail;
    const asiohost::WavFile mono = write("mono.wav", layout,
                                         [](unsigned, std::uint64_t f) {
                                             return f >= kLead && f < kLead + kFrames
                                                        ? capturecheck::testSample(0, f - kLead, 24)
                                                        : 0;
                                         });
    // The capture has one output, so the second channel under directOutputs(2) has nowhere to be
    // heard and counts as unplaced.
    const capturecheck::tComparison direct =
        capturecheck::compareCapture(m_played, capturecheck::directOutputs(2), mono);
    EXPECT_EQ(direct.unplacedChannels, 1u);
    EXPECT_FALSE(direct.ok());

    layout.channels = 4;
    const asiohost::WavFile four = write("four.wav", layout,
                                         [](unsigned o, std::uint64_t f)
                                         {
                                             return o == 0 && f >= kLead && f < kLead + kFrames
                                                        ? capturecheck::testSample(0, f - kLead, 24)
                                                        : 0;
                                         });
    // The mapping {0, 4} puts the second channel on output 4, past the capture's outputs 0 to 3.
    const capturecheck::tComparison beyond = capturecheck::compareCapture(m_played, {0, 4}, four);
    EXPECT_EQ(beyond.unplacedChannels, 1u);
    EXPECT_FALSE(beyond.ok());
    // A channel the mapping leaves out entirely is not heard anywhere either.
    const capturecheck::tComparison unmapped = capturecheck::compareCapture(m_played, {0}, four);
    EXPECT_EQ(unmapped.unplacedChannels, 1u);
    EXPECT_FALSE(unmapped.ok());
}

// What compare says of a played file and a capture, run through the real program: each capture
// is made of stretches of silence, of a tone, and of the played file's frames as the device
// receives them (their top 24 bits on the first two outputs).
struct tStretch
{
    // silence writes 0 on every output, tone the other host's values on every output, and file the
    // played file's frames on outputs 0 and 1 with 0 on the others.
    enum class eKind
    {
        silence,
        tone,
        file
    } kind;
    std::uint64_t from; // the file's frames from..to; the others: to frames
    std::uint64_t to;
};

// silence and tone keep from at 0, so to - from is the length of every stretch: fileFrames(936,
// 1000) is 64 frames.
tStretch silence(std::uint64_t frames)
{
    return {tStretch::eKind::silence, 0, frames};
}

tStretch tone(std::uint64_t frames)
{
    return {tStretch::eKind::tone, 0, frames};
}

tStretch fileFrames(std::uint64_t from, std::uint64_t to)
{
    return {tStretch::eKind::file, from, to};
}

// One end-to-end case: a played file, a capture made of stretches, and what the tool must exit
// with and print, checked line by line as fragments.
struct tCaptureCase
{
    const char* what;
    // The played file: two channels of bits each, frames long, sample(channel, frame) in them.
    unsigned bits;
    std::uint64_t frames;
    // A plain function pointer, so that the cases can be one constant array.
    std::int32_t (*sample)(unsigned, std::uint64_t);
    // The capture, one stretch after the other; none: a file of 0 bytes.
    std::optional<std::vector<tStretch>> capture;
    // The cases expect 0 when the file arrived, 1 when it did not, and 2 when the played file
    // gives nothing to look for.
    int status;
    std::vector<std::string> out;      // each on a line of standard output
    std::vector<std::string> err;      // each on a line of standard error
    std::vector<std::string> absent;   // on no line of either
    std::uint32_t captureRate = 48000; // the played file's rate is 48000 Hz
};

class CaptureCases : public WavFiles
{
protected:
    // Looks for fragment within any one line, so no match may run across a newline; the last line
    // needs no newline, since substr cuts a count that runs to npos at the text's end, and empty
    // text has no line and gives false.
    static bool hasLineWith(const std::string& text, const std::string& fragment)
    {
        std::size_t start = 0;
        while (start < text.size())
        {
            const std::size_t end = text.find('\n', start);
            if (text.substr(start, end - start).find(fragment) != std::string::npos)
                return true;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return false;
    }

    // Writes the capture of c as a 24-bit, 4-output file received from played.
    void writeCapture(const std::string& path, const tCaptureCase& c,
                      const asiohost::WavFile& played)
    {
        // With no capture the file has 0 bytes, which is a separate case from a WAV of 0 frames.
        if (!c.capture)
        {
            std::FILE* empty = std::fopen(path.c_str(), "wb");
            ASSERT_NE(empty, nullptr);
            std::fclose(empty);
            return;
        }
        tWavLayout layout;
        layout.bits = 24;
        layout.channels = 4;
        // Only the rate cases change the capture's rate from 48000.
        layout.sampleRate = c.captureRate;
        // The capture's length is the sum of its stretches' lengths.
        for (const tStretch& s : *c.capture)
            layout.frames += s.to - s.from;
        // Maps capture frame f to a stretch by subtracting the lengths of the stretches before it,
        // then to the stretch's own frame: in silence(300), fileFrames(0, 1000), capture frame 450
        // is file frame 150.
        const auto sample = [&](unsigned o, std::uint64_t f) -> std::int32_t
        {
            for (const tStretch& s : *c.capture)
            {
                if (f >= s.to - s.from)
                {
                    f -= s.to - s.from;
                    continue;
                }
                // The tone here is always positive, from 1 to 2000, so it can never read as
                // silence.
                if (s.kind == tStretch::eKind::tone)
                    return static_cast<std::int32_t>((f * 7919 + o * 104729) % 2000) + 1;
                // played.sample returns the reader's left-aligned value, which as24Bits turns into
                // the 24-bit value written to the capture.
                if (s.kind == tStretch::eKind::file && o < 2)
                    return capturecheck::as24Bits(played.sample(s.from + f, o));
                return 0;
            }
            // Frames past every stretch read as silence, but the frame count above never asks for
            // them.
            return 0;
        };
        ASSERT_TRUE(capturecheck::writeWav(path, layout, sample));
    }
};

std::int32_t signal24(unsigned c, std::uint64_t f)
{
    return capturecheck::testSample(c, f, 24);
}

std::int32_t signal16(unsigned c, std::uint64_t f)
{
    return capturecheck::testSample(c, f, 16);
}

std::int32_t signal32(unsigned c, std::uint64_t f)
{
    return capturecheck::testSample(c, f, 32);
}

// 32-bit samples whose low byte is zero: all of them reaches the device.
std::int32_t signal32In24(unsigned c, std::uint64_t f)
{
    // Moves a 24-bit test sample into the top 24 bits; the shift is done on the unsigned value so
    // that a negative sample keeps its bit pattern, and -1 becomes 0xFFFFFF00.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(signal24(c, f)) << 8);
}

std::int32_t silent(unsigned, std::uint64_t)
{
    return 0;
}

// A tone of 50 frames a cycle to frame 950, then an ending of its own: the file's start comes
// again and again inside it.
std::int32_t toneWithAnEnding(unsigned c, std::uint64_t f)
{
    // Before frame 950 the value depends on f % 50 alone, so frame 50 equals frame 0 (1000 on
    // channel 0, 2000 on channel 1); from 950 on, 100000 + f × (c + 1) differs from frame to
    // frame.
    return static_cast<std::int32_t>(f < 950 ? (f % 50 + 1) * (c + 1) * 1000
                                             : 100000 + f * (c + 1));
}

// 1000 frames, which at 48000 Hz is the 0.021 s that an expected message names.
constexpr std::uint64_t kCaseFrames = 1000;
// The closing line of a capture that holds the file exactly and of one that does not, each looked
// for as a fragment of a line.
const char* const kBitForBit = "capturecheck: everything played arrived bit for bit";
const char* const kDifferent = "capturecheck: the device did not receive what was played";

// The expected frame numbers come from the stretch lengths: silence 300, file 1000, silence 300,
// file 1000 and silence 200 make 2800 frames, with the file at 300 and its second copy counted as
// 1000 frames of other sound after it; the broken-off play puts 100 + 500 + 400 + 100 = 1100
// frames before the whole file, 900 of them other sound; one lost period leaves 600 + 336 = 936
// frames in order; the repeated last period starts at 300 + 1000 + 5 = 1305.
const tCaptureCase kCaptureCases[] = {
    // The capture a host made at another rate: it cannot hold the file as played, whatever it
    // holds, and no dropout is to blame.
    {"a capture at another rate, of other sound",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), tone(1000), silence(200)},
     1,
     {"capturecheck: the capture is at 44100 Hz, the file at 48000 Hz: it cannot hold the file as "
      "played (the driver host captures each rate in a file of its own)",
      kDifferent},
     {},
     {"break(s)", "underrun"},
     44100},
    {"a capture at another rate, of the file's samples",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), fileFrames(0, 1000), silence(200)},
     1,
     {"capturecheck: the capture is at 44100 Hz, the file at 48000 Hz: it cannot hold", kDifferent},
     {},
     {"break(s)", kBitForBit},
     44100},
    {"the file twice, with silence between",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), fileFrames(0, 1000), silence(300), fileFrames(0, 1000),
                 silence(200)},
     0,
     {"(frame 300 of 2800)",
      "output 1: channel 1, 1000 of 1000 frames bit for bit; other sound: 0 frames before, 1000 "
      "after",
      "capturecheck: the whole file came again after it 1 time(s): other sound, no fault",
      kBitForBit},
     {},
     {"came again after its end", kDifferent}},
    {"the file played again, the capture ending while it plays",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), fileFrames(0, 1000), silence(300), fileFrames(0, 400)},
     0,
     {"(frame 300 of 2000)", "capturecheck: the file's start came 1 other time(s) without the rest",
      kBitForBit},
     {},
     {"came again after its end", kDifferent}},
    {"the file among other sound: a play of it broken off by a tone, then the whole file",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(100), fileFrames(0, 500), tone(400), silence(100), fileFrames(0, 1000),
                 tone(300)},
     0,
     {"(frame 1100 of 2400)",
      "output 2: channel 2, 1000 of 1000 frames bit for bit; other sound: 900 frames before, 300 "
      "after",
      "capturecheck: the file's start came 1 other time(s) without the rest", kBitForBit},
     {},
     {kDifferent}},
    // A search that starts again after the stopped play's frames ran out would miss the whole
    // copy that began inside them.
    {"a file that repeats itself, right after a play of it stopped short",
     24,
     kCaseFrames,
     toneWithAnEnding,
     std::vector{silence(100), fileFrames(0, 900), fileFrames(0, 1000), silence(100)},
     0,
     {"(frame 1000 of 2100)",
      "capturecheck: the file's start came 1 other time(s) without the rest", kBitForBit},
     {},
     {kDifferent}},
    {"a played file of silence only, the capture holding sound",
     24,
     kCaseFrames,
     silent,
     std::vector{silence(300), tone(1000)},
     2,
     {},
     {"played.wav holds silence only (0.021 s): silence cannot be told apart from nothing "
      "arriving, so there is nothing to look for in the capture"},
     {"silence only, the capture"}},
    {"a played file of 0 frames",
     24,
     0,
     signal24,
     std::vector{silence(300), tone(1000)},
     2,
     {},
     {"played.wav holds no audio (0 frames): there is nothing to look for in the capture"},
     {"capture holds"}},
    {"a capture of 0 frames",
     24,
     kCaseFrames,
     signal24,
     std::vector<tStretch>{},
     1,
     {"capturecheck: the capture holds no audio (0 frames): nothing was captured", kDifferent},
     {},
     {"silence only"}},
    {"a capture file of 0 bytes",
     24,
     kCaseFrames,
     signal24,
     std::nullopt,
     1,
     {"capturecheck: the capture holds no audio (an empty file): nothing was captured", kDifferent},
     {},
     {"is not a WAVE file"}},
    {"a 32-bit file using its low 8 bits",
     32,
     kCaseFrames,
     signal32,
     std::vector{silence(300), fileFrames(0, 1000), silence(200)},
     0,
     {"capturecheck: the file's 32-bit samples use their low 8 bits, which the device does not "
      "take",
      "output 1: channel 1, 1000 of 1000 frames in their top 24 bits",
      "capturecheck: the top 24 bits of every sample arrived"},
     {},
     {"bit for bit", kDifferent}},
    {"a 32-bit file whose low 8 bits are zero",
     32,
     kCaseFrames,
     signal32In24,
     std::vector{silence(300), fileFrames(0, 1000), silence(200)},
     0,
     {"output 1: channel 1, 1000 of 1000 frames bit for bit", kBitForBit},
     {},
     {"top 24 bits", kDifferent}},
    {"a 16-bit file",
     16,
     kCaseFrames,
     signal16,
     std::vector{silence(300), fileFrames(0, 1000), silence(200)},
     0,
     {"output 2: channel 2, 1000 of 1000 frames bit for bit", kBitForBit},
     {},
     {"top 24 bits", kDifferent}},
    {"one period lost",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), fileFrames(0, 600), fileFrames(664, 1000), silence(264)},
     1,
     {"channel 1, 600 of 1000 frames bit for bit; first difference at frame 600 of the file "
      "(capture frame 900)",
      "the signal has 1 break(s): 936 frames arrived in order, 0 stale, repeated or silent frames "
      "came between, 64 frames of the file never came",
      kDifferent},
     {},
     {kBitForBit}},
    {"the file's last period again right after it, the whole file later",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), fileFrames(0, 1000), silence(5), fileFrames(936, 1000), silence(300),
                 fileFrames(0, 1000), silence(200)},
     1,
     {"output 1: channel 1, 1000 of 1000 frames bit for bit, but 64 frames of it came again "
      "after its end (the first at capture frame 1305,",
      "capturecheck: the whole file came again after it 1 time(s)", kDifferent},
     {},
     {kBitForBit}},
    {"the file twice, the last period again right after the second",
     24,
     kCaseFrames,
     signal24,
     std::vector{silence(300), fileFrames(0, 1000), silence(300), fileFrames(0, 1000), silence(5),
                 fileFrames(936, 1000), silence(200)},
     1,
     {"output 2: channel 2, 1000 of 1000 frames bit for bit, but 64 frames of it came again "
      "after its end (the first at capture frame 2605,",
      "capturecheck: the whole file came again after it 1 time(s)", kDifferent},
     {},
     {kBitForBit}},
};

// For each case this writes a two-channel played.wav and then the capture, runs the tool's compare
// command on them, and checks the exit status, the lines expected on standard output and standard
// error, and the lines that must appear on neither.
TEST_F(CaptureCases, CompareFindsThePlayedFileAndSaysTrulyWhatArrived)
{
    for (const tCaptureCase& c : kCaptureCases)
    {
        // SCOPED_TRACE names the case in every failure inside the loop.
        SCOPED_TRACE(c.what);
        tWavLayout layout;
        layout.bits = c.bits;
        layout.channels = 2;
        layout.frames = c.frames;
        // played.wav is rewritten for each case, and the expected error messages name it by this
        // file name.
        const asiohost::WavFile played = write("played.wav", layout, c.sample);
        const std::string capture = m_folder + "/capture.wav";
        writeCapture(capture, c, played);

        const tToolRun run =
            runTool(QX_TEST_CAPTURECHECK, {"compare", m_folder + "/played.wav", capture}, m_folder);
        // Both streams are attached to each failure so the tool's whole report can be seen.
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        for (const std::string& line : c.out)
            EXPECT_TRUE(hasLineWith(run.out, line)) << line << "\n" << run.out << run.err;
        for (const std::string& line : c.err)
            EXPECT_TRUE(hasLineWith(run.err, line)) << line << "\n" << run.out << run.err;
        for (const std::string& line : c.absent)
        {
            EXPECT_FALSE(hasLineWith(run.out, line) || hasLineWith(run.err, line))
                << line << "\n"
                << run.out << run.err;
        }
    }
}

// testSample must never be 0, so a test sample cannot be taken for silence; its magnitude must
// stay within 2 to the power of bits minus 2, which is 4194304 at 24 bits; and it must differ from
// the channel before it and from the next frame, so swapped outputs and lost frames always change
// a sample.
TEST(TestSignal, SamplesAreNeverZeroAndDifferBetweenChannelsAndNeighbours)
{
    for (const unsigned bits : {16u, 24u, 32u})
    {
        for (std::uint64_t f = 0; f < 2000; ++f)
        {
            for (unsigned c = 0; c < 4; ++c)
            {
                const std::int32_t s = capturecheck::testSample(c, f, bits);
                ASSERT_NE(s, 0);
                // The cast to long long keeps abs from overflowing on the lowest 32-bit value, and
                // 1ll keeps both sides of the comparison in long long.
                ASSERT_LE(std::abs(static_cast<long long>(s)), 1ll << (bits - 2));
                if (c > 0)
                {
                    EXPECT_NE(s, capturecheck::testSample(c - 1, f, bits));
                }
                // f + 1 reaches 2000, one past the loop's range; testSample takes any frame
                // number.
                EXPECT_NE(s, capturecheck::testSample(c, f + 1, bits));
            }
        }
    }
}
} // namespace
} // namespace asiohoste2e
