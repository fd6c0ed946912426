/*
 * Builds a whole PCM WAVE file in memory and then writes it out in one go. The header fields go in
 * least significant byte first through the put helpers, and the samples follow frame by frame,
 * with the channels interleaved. OutputFile is then used in the order open, write, close, and each
 * step stops at the first failure.
 */
#include "WavWriter.h"

#include <files/RegularFile.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace capturecheck
{
namespace
{
// Appends the low 16 bits low byte first, so 0x1234 gives 0x34 then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x00010002 gives 02 00 01 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Copies exactly four bytes, the length of a chunk id.
void putText(std::vector<std::uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + 4);
}

std::string systemError()
{
    return std::strerror(errno);
}

// A regular file written whole. What is no regular file is refused before it is opened, and a
// pipe put in its place meanwhile without waiting for a reader.
class OutputFile
{
public:
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const std::string& path, std::string& error)
    {
        const qxfiles::tOpenedFile opened = qxfiles::openForWriting(path);
        m_fd = opened.fd;
        if (m_fd < 0)
        {
            error = opened.why;
            return false;
        }
        // Empties whatever the opened file held, so no old bytes are left after the new ones. On
        // failure m_fd stays set, and the destructor closes it.
        if (::ftruncate(m_fd, 0) != 0)
        {
            error = systemError();
            return false;
        }
        return true;
    }

    bool write(const std::vector<std::uint8_t>& bytes, std::string& error)
    {
        std::size_t done = 0;
        // A write may take fewer bytes than asked, and EINTR is retried. A count of 0 ends the
        // loop instead of spinning.
        while (done < bytes.size())
        {
            const ssize_t count = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
            {
                error = count < 0 ? systemError() : "nothing more could be written";
                return false;
            }
            done += static_cast<std::size_t>(count);
        }
        return true;
    }

    bool close(std::string& error)
    {
        const int fd = m_fd;
        // Cleared first, so the destructor never closes this descriptor a second time, even when
        // close fails.
        m_fd = -1;
        if (::close(fd) != 0)
        {
            error = systemError();
            return false;
        }
        return true;
    }

private:
    int m_fd = -1;
};
} // namespace

bool writeWav(const std::string& path, const tWavLayout& layout,
              const std::function<std::int32_t(unsigned, std::uint64_t)>& sample)
{
    std::string error;
    return writeWav(path, layout, sample, error);
}

bool writeWav(const std::string& path, const tWavLayout& layout,
              const std::function<std::int32_t(unsigned, std::uint64_t)>& sample,
              std::string& error)
{
    const unsigned bytes = layout.bits / 8;
    const std::uint64_t dataSize = layout.frames * layout.channels * bytes;
    // The RIFF size (36 + dataSize) and the byte rate must each fit 32 bits. At 48000 Hz, 4
    // channels and 24 bits, the byte rate is 576000.
    if ((layout.bits != 16 && layout.bits != 24 && layout.bits != 32) || layout.channels == 0 ||
        layout.channels > 64 || layout.sampleRate == 0 ||
        std::uint64_t{layout.sampleRate} * layout.channels * bytes > 0xFFFFFFFFull ||
        dataSize > 0xFFFFFFFFull - 36)
    {
        error = "a WAV file cannot hold that layout";
        return false;
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(44 + dataSize));
    putText(out, "RIFF");
    // This counts all bytes after the RIFF size field itself: "WAVE" (4), the fmt chunk (24) and
    // the data header (8), plus the samples.
    put32(out, static_cast<std::uint32_t>(36 + dataSize));
    putText(out, "WAVE");
    putText(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, layout.channels);
    put32(out, layout.sampleRate);
    put32(out, layout.sampleRate * layout.channels * bytes);
    put16(out, layout.channels * bytes);
    put16(out, layout.bits);
    putText(out, "data");
    put32(out, static_cast<std::uint32_t>(dataSize));
    for (std::uint64_t frame = 0; frame < layout.frames; ++frame)
    {
        for (unsigned channel = 0; channel < layout.channels; ++channel)
        {
            // The cast keeps two's complement, so at 24 bits -1 is written as FF FF FF.
            const auto value = static_cast<std::uint32_t>(sample(channel, frame));
            for (unsigned b = 0; b < bytes; ++b)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
        }
    }

    // The file is touched only after the whole layout has been checked and built, so a refused
    // layout never creates or truncates it.
    OutputFile file;
    return file.open(path, error) && file.write(out, error) && file.close(error);
}
} // namespace capturecheck
