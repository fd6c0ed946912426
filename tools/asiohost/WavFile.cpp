#include "WavFile.h"

#include <files/RegularFile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace asiohost
{
namespace
{
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The format chunk's fields that are read: the plain ones and an extensible format's sub-format.
constexpr std::size_t kFormatBytesRead = 40;
// Real files have a handful of chunks before their data (format, list, fact, padding, ...): a
// file with more is refused rather than walked to its end.
constexpr unsigned kMostChunksBeforeData = 1024;
// The most a data chunk can say it holds.
constexpr std::uint64_t kLargestChunk = 0xFFFFFFFFu;

std::uint16_t read16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A regular file opened for reading, read at offsets.
class FileReader
{
public:
    ~FileReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False, with why in error. What is no regular file is refused without being opened.
    bool open(const std::string& path, std::string& error)
    {
        const qxfiles::tOpenedFile opened = qxfiles::openForReading(path);
        m_fd = opened.fd;
        struct stat info
        {
        };
        if (m_fd < 0)
        {
            error = "cannot be read: " + opened.why;
            return false;
        }
        if (::fstat(m_fd, &info) != 0)
        {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        m_size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    std::uint64_t size() const { return m_size; }

    // Exactly count bytes at offset; false, with why in error, when they cannot be read.
    bool read(std::uint64_t offset, void* target, std::size_t count, std::string& error) const
    {
        auto* bytes = static_cast<std::uint8_t*>(target);
        while (count > 0)
        {
            const ssize_t got = ::pread(m_fd, bytes, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                error = got < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                                : std::string("cannot be read: it got shorter while being read");
                return false;
            }
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

struct tChunkHeader
{
    char id[4];
    std::uint64_t size;
};

bool readChunkHeader(const FileReader& file, std::uint64_t offset, tChunkHeader& chunk,
                     std::string& error)
{
    std::uint8_t header[8];
    if (!file.read(offset, header, sizeof header, error))
        return false;
    std::memcpy(chunk.id, header, 4);
    chunk.size = read32(header + 4);
    return true;
}

// A chunk's name as the file spells it, or its bytes in hex where they are not text.
std::string chunkName(const char (&id)[4])
{
    bool text = true;
    for (const char c : id)
        text = text && c >= 0x20 && c <= 0x7E;
    if (text)
        return "\"" + std::string(id, 4) + "\"";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X%02X%02X%02X", static_cast<unsigned char>(id[0]),
                  static_cast<unsigned char>(id[1]), static_cast<unsigned char>(id[2]),
                  static_cast<unsigned char>(id[3]));
    return hex;
}

// Whether the bytes from offset to the end of the file are whole chunks, each named in text: an
// empty data chunk followed by other chunks, not by the audio of a recording never finished.
bool onlyChunksFrom(const FileReader& file, std::uint64_t offset)
{
    std::string ignored;
    for (unsigned count = 0; offset < file.size() && count < kMostChunksBeforeData; ++count)
    {
        tChunkHeader chunk{};
        if (file.size() - offset < 8 || !readChunkHeader(file, offset, chunk, ignored) ||
            chunkName(chunk.id)[0] != '"' || chunk.size > file.size() - offset - 8)
            return false;
        offset += 8 + chunk.size + (chunk.size & 1);
    }
    return offset >= file.size();
}
} // namespace

bool WavFile::load(const std::string& path, std::string& error)
{
    m_format = tWavFormat{};
    m_frames = 0;
    m_data.clear();
    m_warning.clear();
    FileReader file;
    if (!file.open(path, error))
        return false;
    std::uint8_t riff[12];
    if (file.size() < sizeof riff || !file.read(0, riff, sizeof riff, error) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    {
        if (error.empty())
            error = "is not a WAVE file";
        return false;
    }

    bool haveFormat = false;
    std::uint16_t formatTag = 0;
    std::uint16_t blockAlign = 0;
    bool haveData = false;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataDeclared = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t offset = sizeof riff;
    for (unsigned count = 0; !haveData; ++count)
    {
        if (file.size() - offset < 8)
        {
            error = haveFormat ? "has no data chunk" : "has no format chunk";
            return false;
        }
        if (count == kMostChunksBeforeData)
        {
            error = "has more than " + std::to_string(kMostChunksBeforeData) +
                    " chunks before its data, which no WAV file has";
            return false;
        }
        tChunkHeader chunk{};
        if (!readChunkHeader(file, offset, chunk, error))
            return false;
        const std::uint64_t available = file.size() - offset - 8;
        // Chunk names are text: anything else is no chunk, and nothing after it can be trusted.
        if (chunkName(chunk.id)[0] != '"')
        {
            error = "is damaged: where a chunk should start, at byte " + std::to_string(offset) +
                    ", it holds " + chunkName(chunk.id) + ", which names no chunk";
            return false;
        }
        if (std::memcmp(chunk.id, "data", 4) == 0)
        {
            haveData = true;
            dataOffset = offset + 8;
            dataDeclared = chunk.size;
            dataSize = chunk.size;
            if (chunk.size > available)
                dataSize = available; // a file cut short keeps what it has
            else if (chunk.size == 0 && available > 0 && !onlyChunksFrom(file, dataOffset))
                dataSize = available < kLargestChunk ? available : kLargestChunk;
            break;
        }
        if (chunk.size > available)
        {
            error = "has a chunk " + chunkName(chunk.id) + " of " + std::to_string(chunk.size) +
                    " bytes at byte " + std::to_string(offset) + ", past the end of the file (" +
                    std::to_string(file.size()) + " bytes)";
            return false;
        }
        if (std::memcmp(chunk.id, "fmt ", 4) == 0)
        {
            if (chunk.size < 16)
            {
                error = "has a broken format chunk";
                return false;
            }
            std::uint8_t body[kFormatBytesRead] = {};
            const std::size_t length =
                static_cast<std::size_t>(chunk.size < sizeof body ? chunk.size : sizeof body);
            if (!file.read(offset + 8, body, length, error))
                return false;
            formatTag = read16(body);
            m_format.channels = read16(body + 2);
            m_format.sampleRate = read32(body + 4);
            blockAlign = read16(body + 12);
            m_format.bits = read16(body + 14);
            // An extensible format names its real one in the first word of its sub-format.
            if (formatTag == kFormatExtensible && chunk.size >= 40)
                formatTag = read16(body + 24);
            haveFormat = true;
        }
        // Chunks are padded to an even size.
        offset += 8 + chunk.size + (chunk.size & 1);
    }
    if (!haveFormat)
    {
        error = "has no format chunk";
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
    m_data.resize(static_cast<std::size_t>(m_frames * blockAlign));
    if (!file.read(dataOffset, m_data.data(), m_data.size(), error))
    {
        m_data.clear();
        m_frames = 0;
        return false;
    }
    if (dataDeclared > dataSize)
    {
        m_warning = "is truncated: its data chunk says " + std::to_string(dataDeclared) +
                    " bytes (" + std::to_string(dataDeclared / blockAlign) +
                    " frames) but the file ends " + std::to_string(dataSize) + " bytes into it";
    }
    else if (dataDeclared < dataSize)
    {
        m_warning = "has a data chunk whose size says 0 bytes, but " + std::to_string(dataSize) +
                    " bytes of audio follow it (a recording that was never finished)";
    }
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
