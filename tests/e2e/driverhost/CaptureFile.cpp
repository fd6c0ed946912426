/*
 * Reads a capture file back into memory and locates the sequence signal in it. readCapture walks
 * the RIFF chunks and keeps "data" samples only after a 24-bit PCM "fmt " chunk. findSequence then
 * scans the interleaved samples frame by frame, expecting silence, then one run matching the
 * sequence from its frame 0, then silence.
 */
#include "CaptureFile.h"

#include <sim/SequenceSignal.h>

#include <fstream>
#include <iterator>

namespace hoste2e
{
namespace
{
// Takes n bytes from at, lowest first: 0x01, 0x02 give 0x0201. The caller keeps at + n within
// bytes.
std::uint32_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}
} // namespace

std::optional<tCapture> readCapture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // A missing file reads as no bytes, so it is refused here.
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return std::nullopt;
    tCapture capture;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        const std::uint32_t size = littleEndian(bytes, at + 4, 4);
        // A chunk whose stated size overruns the file rejects the whole file.
        if (at + 8 + size > bytes.size())
            return std::nullopt;
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16)
        {
            capture.channels = static_cast<std::uint16_t>(littleEndian(bytes, body + 2, 2));
            capture.rate = littleEndian(bytes, body + 4, 4);
            capture.bits = static_cast<std::uint16_t>(littleEndian(bytes, body + 14, 2));
            haveFormat = littleEndian(bytes, body, 2) == 1 && capture.bits == 24;
        }
        else if (id == "data" && haveFormat)
        {
            // One or two trailing bytes that do not fill a sample are skipped.
            for (std::size_t s = body; s + 3 <= body + size; s += 3)
            {
                const std::uint32_t raw = littleEndian(bytes, s, 3);
                // Shifting up then arithmetically down extends the sign, so 0xFFFFFF becomes -1.
                capture.samples.push_back(static_cast<std::int32_t>(raw << 8) >> 8);
            }
        }
        // Chunk bodies are padded to even length, so an odd size skips one more byte.
        at = body + size + (size & 1);
    }
    if (!haveFormat || capture.channels == 0)
        return std::nullopt;
    return capture;
}

tSequenceRun findSequence(const tCapture& capture)
{
    tSequenceRun run;
    const std::size_t channels = capture.channels;
    run.frames = capture.samples.size() / channels;
    enum class ePart
    {
        Before,
        In,
        After
    } part = ePart::Before;
    for (std::uint64_t f = 0; f < run.frames; ++f)
    {
        const std::int32_t* frame = capture.samples.data() + f * channels;
        bool silent = true;
        for (std::size_t ch = 0; ch < channels; ++ch)
            silent = silent && frame[ch] == 0;
        // A first non-silent frame that is not sequence frame 0 enters and leaves the run at once,
        // leaving length 0 and one fault.
        if (part == ePart::Before && !silent)
        {
            part = ePart::In;
            run.start = f;
        }
        if (part == ePart::In)
        {
            bool next = true;
            for (std::size_t ch = 0; ch < channels; ++ch)
                next = next && frame[ch] == QX::SIM::sequenceSample(static_cast<std::uint32_t>(ch),
                                                                    run.length);
            if (next)
            {
                ++run.length;
                continue;
            }
            // The run never resumes, so any later non-silent frame is counted as a fault.
            part = ePart::After;
        }
        if (!silent)
            ++run.faults;
    }
    return run;
}
} // namespace hoste2e
