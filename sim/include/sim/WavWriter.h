#pragma once
// Writes sample frames as a 24-bit PCM WAVE file in its plain form (format tag 1), which every
// audio tool reads. The header is written when the file opens and kept current while the file
// grows (every tenth of a second of frames, and on flush()), so that a tool reading the file while
// it is written finds the frames written so far; close() completes it.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace QX::SIM
{

class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Only a regular file is written to (see CaptureFile.h); false, with why in error(), when
    // the file cannot be made.
    bool open(const std::string& path, uint32_t rate, uint32_t channels);
    // One frame of sign-extended 24-bit samples, one per channel; bits 24-31 are ignored.
    bool write(std::span<const int32_t> frame);
    // Puts what was written into the file and the header up to date with it; false when
    // anything failed on the way.
    bool flush();
    // Completes the header and closes the file; false when anything failed on the way.
    bool close();

    bool isOpen() const { return m_file != nullptr; }
    uint32_t rate() const { return m_rate; }
    uint32_t channels() const { return m_channels; }
    uint64_t frames() const { return m_frames; }
    // Why the last open failed.
    const std::string& error() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    uint32_t m_rate = 0;
    uint32_t m_channels = 0;
    uint64_t m_frames = 0;
    uint64_t m_dataBytes = 0;
    uint64_t m_framesInHeader = 0; // the frames the header on disk counts
    bool m_failed = false;
    std::string m_error;
};

} // namespace QX::SIM
