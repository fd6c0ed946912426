#include "WavReader.h"

#include <files/RegularFile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

std::uint16_t read16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// An open regular file of a known size, read at offsets.
struct tFileView
{
    int fd = -1;
    std::uint64_t size = 0;

    // Exactly count bytes at offset; false, with why in error, when they cannot be read.
    bool read(std::uint64_t offset, void* target, std::uint64_t count, std::string& error) const
    {
        auto* bytes = static_cast<std::uint8_t*>(target);
        while (count > 0)
        {
            // One read is at most what the system hands out at once (about 2 GiB).
            const std::size_t ask = count < (1u << 30) ? static_cast<std::size_t>(count) : 1u << 30;
            const ssize_t got = ::pread(fd, bytes, ask, static_cast<off_t>(offset));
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
            count -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    // Whether fewer than count bytes are left from offset (offset may lie past the end, where
    // a last chunk of odd size lacks its pad byte).
    bool lessThan(std::uint64_t count, std::uint64_t offset) const
    {
        return offset >= size || size - offset < count;
    }
};

struct tChunkHeader
{
    char id[4];
    std::uint64_t size;
};

bool readChunkHeader(const tFileView& file, std::uint64_t offset, tChunkHeader& chunk,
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

// Chunks are padded to an even size: where the chunk after one at offset starts.
std::uint64_t nextChunk(std::uint64_t offset, const tChunkHeader& chunk)
{
    return offset + 8 + chunk.size + (chunk.size & 1);
}

// Whether the bytes from offset to the end of the file are whole chunks, each named in text: an
// empty data chunk followed by other chunks, not by the audio of a recording never finished.
bool onlyChunksFrom(const tFileView& file, std::uint64_t offset)
{
    std::string ignored;
    for (unsigned count = 0; offset < file.size && count < kMostChunksBeforeData; ++count)
    {
        tChunkHeader chunk{};
        if (file.lessThan(8, offset) || !readChunkHeader(file, offset, chunk, ignored) ||
            chunkName(chunk.id)[0] != '"' || chunk.size > file.size - offset - 8)
            return false;
        offset = nextChunk(offset, chunk);
    }
    return offset >= file.size;
}

struct tHeader
{
    tWavFormat format;
    std::uint16_t formatTag = 0;
    std::uint16_t blockAlign = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataDeclared = 0; // what the data chunk says it holds
    std::uint64_t dataSize = 0;     // what it does hold
};

bool readFormatChunk(const tFileView& file, std::uint64_t offset, const tChunkHeader& chunk,
                     tHeader& header, std::string& error)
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
    header.formatTag = read16(body);
    header.format.channels = read16(body + 2);
    header.format.sampleRate = read32(body + 4);
    header.blockAlign = read16(body + 12);
    header.format.bits = read16(body + 14);
    // An extensible format names its real one in the first word of its sub-format.
    if (header.formatTag == kFormatExtensible && chunk.size >= 40)
        header.formatTag = read16(body + 24);
    return true;
}

// Walks the chunks to the data chunk, reading the format chunk on the way.
bool readHeader(const tFileView& file, tHeader& header, std::string& error)
{
    std::uint8_t riff[12];
    if (file.lessThan(sizeof riff, 0) || !file.read(0, riff, sizeof riff, error))
    {
        if (error.empty())
            error = "is not a WAVE file";
        return false;
    }
    if (std::memcmp(riff, "RF64", 4) == 0)
    {
        error = "is an RF64 file: RF64 is not supported, only RIFF WAVE files are";
        return false;
    }
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    {
        error = "is not a WAVE file";
        return false;
    }

    bool haveFormat = false;
    std::uint64_t offset = sizeof riff;
    for (unsigned count = 0;; ++count)
    {
        if (file.lessThan(8, offset))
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
        const std::uint64_t available = file.size - offset - 8;
        // Chunk names are text: anything else is no chunk, and nothing after it can be trusted.
        if (chunkName(chunk.id)[0] != '"')
        {
            error = "is damaged: where a chunk should start, at byte " + std::to_string(offset) +
                    ", it holds " + chunkName(chunk.id) + ", which names no chunk";
            return false;
        }
        if (std::memcmp(chunk.id, "data", 4) == 0)
        {
            if (!haveFormat)
            {
                error = "has its data chunk (at byte " + std::to_string(offset) +
                        ") before its format chunk, so what the data holds is not known";
                return false;
            }
            header.dataOffset = offset + 8;
            header.dataDeclared = chunk.size;
            header.dataSize = chunk.size;
            if (chunk.size > available)
                header.dataSize = available; // a file cut short keeps what it has
            else if (chunk.size == 0 && available > 0 && !onlyChunksFrom(file, header.dataOffset))
                header.dataSize = available; // a recording never finished: to the end of the file
            return true;
        }
        if (chunk.size > available)
        {
            error = "has a chunk " + chunkName(chunk.id) + " of " + std::to_string(chunk.size) +
                    " bytes at byte " + std::to_string(offset) + ", past the end of the file (" +
                    std::to_string(file.size) + " bytes)";
            return false;
        }
        if (std::memcmp(chunk.id, "fmt ", 4) == 0)
        {
            if (!readFormatChunk(file, offset, chunk, header, error))
                return false;
            haveFormat = true;
        }
        offset = nextChunk(offset, chunk);
    }
}

// Whether the format is one that plays; false, with why in error, when it is not.
bool checkFormat(const tHeader& header, std::string& error)
{
    if (header.formatTag == kFormatFloat)
    {
        error = "holds floating-point samples; only 16, 24 and 32-bit integer PCM can be played";
        return false;
    }
    if (header.formatTag != kFormatPcm)
    {
        error = "is not PCM (format " + std::to_string(header.formatTag) + ")";
        return false;
    }
    const unsigned bits = header.format.bits;
    if (bits != 16 && bits != 24 && bits != 32)
    {
        error = "holds " + std::to_string(bits) +
                "-bit samples; only 16, 24 and 32-bit integer PCM can be played";
        return false;
    }
    if (header.format.channels == 0 || header.format.sampleRate == 0 ||
        header.blockAlign != header.format.channels * (bits / 8))
    {
        error = "has an inconsistent format (channels, rate or block size)";
        return false;
    }
    return true;
}

std::string warningFor(const tHeader& header)
{
    if (header.dataDeclared > header.dataSize)
    {
        return "is truncated: its data chunk says " + std::to_string(header.dataDeclared) +
               " bytes (" + std::to_string(header.dataDeclared / header.blockAlign) +
               " frames) but the file ends " + std::to_string(header.dataSize) + " bytes into it";
    }
    if (header.dataDeclared < header.dataSize)
    {
        return "has a data chunk whose size says 0 bytes, but " + std::to_string(header.dataSize) +
               " bytes of audio follow it (a recording that was never finished)";
    }
    return {};
}
} // namespace

WavReader::~WavReader()
{
    close();
}

WavReader::WavReader(WavReader&& other) noexcept
{
    *this = std::move(other);
}

WavReader& WavReader::operator=(WavReader&& other) noexcept
{
    if (this != &other)
    {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_format = other.m_format;
        m_frames = other.m_frames;
        m_frameBytes = other.m_frameBytes;
        m_dataOffset = other.m_dataOffset;
        m_warning = std::move(other.m_warning);
    }
    return *this;
}

void WavReader::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool WavReader::open(const std::string& path, std::string& error)
{
    *this = WavReader();
    const qxfiles::tOpenedFile opened = qxfiles::openForReading(path);
    if (opened.fd < 0)
    {
        error = "cannot be read: " + opened.why;
        return false;
    }
    m_fd = opened.fd;
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0)
    {
        error = std::string("cannot be read: ") + std::strerror(errno);
        close();
        return false;
    }
    const tFileView file{m_fd, static_cast<std::uint64_t>(info.st_size)};
    tHeader header;
    if (!readHeader(file, header, error) || !checkFormat(header, error))
    {
        close();
        return false;
    }
    m_format = header.format;
    m_frameBytes = header.blockAlign;
    m_frames = header.dataSize / header.blockAlign;
    m_dataOffset = header.dataOffset;
    m_warning = warningFor(header);
    return true;
}

bool WavReader::readFrames(std::uint64_t first, std::uint64_t count, std::uint8_t* target,
                           std::string& error) const
{
    if (first > m_frames || count > m_frames - first)
    {
        error = "cannot be read: frames past its end were asked for";
        return false;
    }
    // The file's size now does not matter: one cut short since it was opened says so.
    const tFileView file{m_fd, 0};
    return file.read(m_dataOffset + first * m_frameBytes, target, count * m_frameBytes, error);
}
} // namespace asiohost
