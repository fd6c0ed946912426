// A PCM WAVE file read whole into memory, for what needs every frame at hand at once (comparing
// a file with a capture). Integer samples of 16, 24 or 32 bits, any number of channels, handed
// out left-aligned in 32 bits, as an ASIO host plays them. Playing reads a file as it goes
// instead (FilePlayer).
#pragma once

#include "WavReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace asiohost
{
class WavFile
{
public:
    // False, with the reason in error, when the file cannot be opened as WavReader::open says,
    // when its audio cannot be read, or when there is not the memory to hold it all.
    bool load(const std::string& path, std::string& error);

    const tWavFormat& format() const { return m_format; }
    std::uint64_t frames() const { return m_frames; }
    // Sample of channel at frame, left-aligned in 32 bits (a 16-bit 0x1234 is 0x12340000).
    std::int32_t sample(std::uint64_t frame, unsigned channel) const
    {
        return leftAligned(m_data.data() + (frame * m_format.channels + channel) * m_bytesPerSample,
                           m_bytesPerSample);
    }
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
