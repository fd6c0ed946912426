#include "WavWriter.h"

#include <cstdio>
#include <vector>

namespace capturecheck
{
namespace
{
void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putText(std::vector<std::uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + 4);
}
} // namespace

bool writeWav(const std::string& path, const tWavLayout& layout,
              const std::function<std::int32_t(unsigned, std::uint64_t)>& sample)
{
    if ((layout.bits != 16 && layout.bits != 24 && layout.bits != 32) || layout.channels == 0 ||
        layout.channels > 64 || layout.sampleRate == 0)
        return false;
    const unsigned bytes = layout.bits / 8;
    const std::uint64_t dataSize = layout.frames * layout.channels * bytes;
    if (dataSize > 0xFFFFFFFFull - 36)
        return false;

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(44 + dataSize));
    putText(out, "RIFF");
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
            const auto value = static_cast<std::uint32_t>(sample(channel, frame));
            for (unsigned b = 0; b < bytes; ++b)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
        }
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}
} // namespace capturecheck
