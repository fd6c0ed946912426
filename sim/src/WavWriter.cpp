/*
 * Writes 24-bit PCM WAV files as they grow. open writes a header counting no data, write appends
 * one frame at a time, flush rewrites the header in place to count what was written, and close
 * pads and finishes the file. Any failure sets a flag that makes later writes and flushes refuse.
 * The size fields are final only after close, which the destructor also calls.
 */
#include "sim/WavWriter.h"

#include "sim/CaptureFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace QX::SIM
{

namespace
{

constexpr uint32_t kBytesPerSample = 3;
constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kFormatPcm = 1;
// Largest data chunk whose RIFF size still fits 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8) - 1;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

std::vector<uint8_t> header(uint32_t rate, uint32_t channels, uint64_t dataBytes)
{
    const uint32_t blockAlign = channels * kBytesPerSample;
    // A chunk of odd length is followed by a pad byte, so the RIFF size counts the data rounded up
    // to even. For example, 12 data bytes give a RIFF size of 36 + 12 = 48.
    const uint32_t padded = static_cast<uint32_t>(dataBytes + (dataBytes & 1));
    std::vector<uint8_t> h;
    putTag(h, "RIFF");
    put32(h, kHeaderBytes - 8 + padded);
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, 16);
    put16(h, kFormatPcm);
    put16(h, channels);
    put32(h, rate);
    // Byte rate, e.g. 48000 Hz × 2 channels × 3 bytes = 288000.
    put32(h, rate * blockAlign);
    put16(h, blockAlign);
    put16(h, kBytesPerSample * 8);
    putTag(h, "data");
    put32(h, static_cast<uint32_t>(dataBytes));
    return h;
}

} // namespace

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, uint32_t rate, uint32_t channels)
{
    close();
    // The frame buffer in write holds 32 channels, so more are refused.
    if (rate == 0 || channels == 0 || channels > 32)
    {
        m_error = "a WAV file needs a rate and 1 to 32 channels";
        return false;
    }
    const int fd = openCaptureFile(path, m_error);
    if (fd < 0)
        return false;
    // Truncated because the opened file may hold an older capture. The descriptor is then wrapped
    // in a stdio stream, which owns it from here on.
    if (::ftruncate(fd, 0) != 0 || (m_file = ::fdopen(fd, "wb")) == nullptr)
    {
        m_error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_error.clear();
    m_rate = rate;
    m_channels = channels;
    m_frames = 0;
    m_dataBytes = 0;
    m_framesInHeader = 0;
    m_failed = false;
    // On disk at once: a reader finds an empty WAV file from the start.
    const std::vector<uint8_t> h = header(rate, channels, 0);
    if (std::fwrite(h.data(), 1, h.size(), m_file) != h.size() || std::fflush(m_file) != 0)
        m_failed = true;
    return !m_failed;
}

bool WavWriter::write(std::span<const int32_t> frame)
{
    if (!m_file || m_failed || frame.size() != m_channels)
        return false;
    // Refuses a frame that would push the data past what the 32-bit size fields can hold. The
    // failure flag then stops every later write.
    if (m_dataBytes + uint64_t(m_channels) * kBytesPerSample > kMaxDataBytes)
    {
        m_failed = true;
        return false;
    }
    uint8_t bytes[32 * kBytesPerSample];
    size_t n = 0;
    for (const int32_t sample : frame)
    {
        // Each sample keeps its low 24 bits, stored little-endian.
        const uint32_t v = static_cast<uint32_t>(sample);
        bytes[n++] = static_cast<uint8_t>(v);
        bytes[n++] = static_cast<uint8_t>(v >> 8);
        bytes[n++] = static_cast<uint8_t>(v >> 16);
    }
    if (std::fwrite(bytes, 1, n, m_file) != n)
    {
        m_failed = true;
        return false;
    }
    m_dataBytes += n;
    ++m_frames;
    // A tenth of a second behind at most: a reader of the growing file finds nearly all of it.
    if (m_frames - m_framesInHeader >= std::max<uint64_t>(m_rate / 10, 1))
        return flush();
    return true;
}

bool WavWriter::flush()
{
    if (!m_file || m_failed)
        return false;
    // The frames reach the file before the header counts them; the header goes in at the start
    // without moving the stream's position.
    const std::vector<uint8_t> h = header(m_rate, m_channels, m_dataBytes);
    // pwrite goes to the descriptor directly, so the stdio buffer must be emptied first.
    if (std::fflush(m_file) != 0 ||
        ::pwrite(::fileno(m_file), h.data(), h.size(), 0) != static_cast<ssize_t>(h.size()))
    {
        m_failed = true;
        return false;
    }
    m_framesInHeader = m_frames;
    return true;
}

bool WavWriter::close()
{
    if (!m_file)
        return false;
    bool ok = !m_failed;
    // Odd data gets the pad byte that the header's RIFF size already counts.
    if ((m_dataBytes & 1) && std::fputc(0, m_file) == EOF)
        ok = false;
    const std::vector<uint8_t> h = header(m_rate, m_channels, m_dataBytes);
    // The final header goes through the stream after the pad, and fclose flushes it. A failure
    // still closes the file but returns false.
    if (std::fseek(m_file, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), m_file) != h.size())
        ok = false;
    if (std::fclose(m_file) != 0)
        ok = false;
    m_file = nullptr;
    return ok;
}

} // namespace QX::SIM
