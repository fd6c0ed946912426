// A PCM WAVE file opened for reading: its header is read and checked at once, its frames are read
// when asked for, so a file of any length costs no more memory than what is asked of it.
// Integer samples of 16, 24 or 32 bits, any number of channels.
#pragma once

#include <cstdint>
#include <string>

namespace asiohost
{
struct tWavFormat
{
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
};

class WavReader
{
public:
    WavReader() = default;
    ~WavReader();
    WavReader(WavReader&& other) noexcept;
    WavReader& operator=(WavReader&& other) noexcept;
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // False, with the reason in error, when the path is not a regular file that can be read, or
    // the file is not a PCM WAVE file of 16, 24 or 32-bit integer samples. Only regular files
    // are opened (never a folder, a device or a pipe). A file whose data chunk says more than
    // the file holds keeps what it has; one whose data chunk says 0 bytes with audio after it (a
    // recording that was never finished) holds the audio to the end of the file; either opens
    // with a warning.
    bool open(const std::string& path, std::string& error);

    const tWavFormat& format() const { return m_format; }
    std::uint64_t frames() const { return m_frames; }
    // The bytes of one frame: a sample of each channel.
    unsigned frameBytes() const { return m_frameBytes; }
    // What is wrong with a file that opened all the same, said after its path ("is truncated:
    // ..."); empty when the file is whole. frames() says how much of it there is.
    const std::string& warning() const { return m_warning; }

    // count frames from first, as the file stores them, into target (count * frameBytes()
    // bytes); false, with why in error ("cannot be read: ..."), when they cannot be read.
    bool readFrames(std::uint64_t first, std::uint64_t count, std::uint8_t* target,
                    std::string& error) const;

private:
    void close();

    int m_fd = -1;
    tWavFormat m_format;
    std::uint64_t m_frames = 0;
    unsigned m_frameBytes = 0;
    std::uint64_t m_dataOffset = 0;
    std::string m_warning;
};

// A sample as a WAVE file stores it (little-endian, bytes wide), left-aligned in 32 bits as an
// ASIO host plays it: a 16-bit 0x1234 is 0x12340000.
inline std::int32_t leftAligned(const std::uint8_t* sample, unsigned bytes)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(sample[i]) << (8 * (4 - bytes + i));
    return static_cast<std::int32_t>(value);
}
} // namespace asiohost
