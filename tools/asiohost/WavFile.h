// A PCM WAVE file read whole into memory: integer samples of 16, 24 or 32 bits, any number of
// channels. Samples are handed out left-aligned in 32 bits, as an ASIO host plays them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asiohost
{
struct tWavFormat
{
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
};

class WavFile
{
public:
    // False, with the reason in error, when the path is not a regular file that can be read, or
    // the file is not a PCM WAVE file of 16, 24 or 32-bit integer samples. Only regular files
    // are read (never a folder, a device or a pipe), so a file is read in bounded time and
    // memory. A file whose data chunk says more than the file holds keeps what it has; one whose
    // data chunk says 0 bytes with audio after it (a recording that was never finished) keeps
    // the audio to the end of the file; either loads with a warning.
    bool load(const std::string& path, std::string& error);

    const tWavFormat& format() const { return m_format; }
    std::uint64_t frames() const { return m_frames; }
    // Sample of channel at frame, left-aligned in 32 bits (a 16-bit 0x1234 is 0x12340000).
    std::int32_t sample(std::uint64_t frame, unsigned channel) const;
    // What is wrong with a file that loaded all the same, said after its path ("is truncated:
    // ..."); empty when the file is whole. frames() says how much of it there is.
    const std::string& warning() const { return m_warning; }

private:
    tWavFormat m_format;
    std::uint64_t m_frames = 0;
    unsigned m_bytesPerSample = 0;
    std::vector<std::uint8_t> m_data; // the data chunk, whole frames only
    std::string m_warning;
};
} // namespace asiohost
