#include "WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace asiohost
{
namespace
{
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint16_t read16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
} // namespace

bool WavFile::load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot be opened";
        return false;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    {
        error = "is not a WAVE file";
        return false;
    }

    bool haveFormat = false;
    std::uint16_t formatTag = 0;
    std::uint16_t blockAlign = 0;
    const std::uint8_t* data = nullptr;
    std::uint64_t dataSize = 0;
    std::size_t offset = 12;
    while (offset + 8 <= file.size() && data == nullptr)
    {
        const std::uint8_t* chunk = file.data() + offset;
        const std::uint64_t size = read32(chunk + 4);
        const std::uint64_t available = file.size() - offset - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (size < 16 || size > available)
            {
                error = "has a broken format chunk";
                return false;
            }
            formatTag = read16(chunk + 8);
            m_format.channels = read16(chunk + 10);
            m_format.sampleRate = read32(chunk + 12);
            blockAlign = read16(chunk + 20);
            m_format.bits = read16(chunk + 22);
            // An extensible format names its real one in the first word of its sub-format.
            if (formatTag == kFormatExtensible && size >= 40)
                formatTag = read16(chunk + 8 + 24);
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            // A file cut short keeps what it has.
            dataSize = size < available ? size : available;
        }
        // Chunks are padded to an even size.
        offset += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    if (!haveFormat || data == nullptr)
    {
        error = haveFormat ? "has no data chunk" : "has no format chunk";
        return false;
    }
    if (formatTag == kFormatFloat)
    {
        error = "holds floating-point samples; only 16, 24 and 32-bit integer PCM can be played";
        return false;
    }
    if (formatTag != kFormatPcm)
    {
        error = "is not PCM (format " + std::to_string(formatTag) + ")";
        return false;
    }
    if (m_format.bits != 16 && m_format.bits != 24 && m_format.bits != 32)
    {
        error = "holds " + std::to_string(m_format.bits) +
                "-bit samples; only 16, 24 and 32-bit integer PCM can be played";
        return false;
    }
    m_bytesPerSample = m_format.bits / 8u;
    if (m_format.channels == 0 || m_format.sampleRate == 0 ||
        blockAlign != m_format.channels * m_bytesPerSample)
    {
        error = "has an inconsistent format (channels, rate or block size)";
        return false;
    }
    m_frames = dataSize / blockAlign;
    m_data.assign(data, data + m_frames * blockAlign);
    return true;
}

std::int32_t WavFile::sample(std::uint64_t frame, unsigned channel) const
{
    const std::uint8_t* p =
        m_data.data() + (frame * m_format.channels + channel) * m_bytesPerSample;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < m_bytesPerSample; ++i)
        value |= static_cast<std::uint32_t>(p[i]) << (8 * (4 - m_bytesPerSample + i));
    return static_cast<std::int32_t>(value);
}
} // namespace asiohost
