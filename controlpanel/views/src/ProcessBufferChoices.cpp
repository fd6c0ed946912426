// The offered process buffers and the one that holds a USB buffer.
#include "cplviews/ProcessBufferChoices.h"

#include <qorx4/BufferPresets.h>

#include <algorithm>

namespace ProcessBufferChoices
{
using QX::GP::u32;

namespace
{
constexpr u32 kMaxOffered = 11;

bool isSkipped(u32 index)
{
    return index == 7 || index == 9;
}
} // namespace

std::vector<tChoice> offered(u32 sampleRate)
{
    u32 count = 0;
    const u32* presets = getBufferSizePresets(sampleRate, count);
    std::vector<tChoice> out;
    if (!presets)
        return out;
    const u32 n = std::min(count, kMaxOffered);
    for (u32 i = 0; i < n; ++i)
    {
        if (!isSkipped(i))
            out.push_back({i, presets[i]});
    }
    return out;
}

u32 neededFrames(u32 usbBufferMs, u32 sampleRate)
{
    // The product is an unsigned 32-bit one, converted afterwards.
    const u32 product = usbBufferMs * sampleRate;
    return static_cast<u32>(static_cast<double>(product) * 0.001);
}

std::optional<u32> firstHolding(u32 sampleRate, u32 frames)
{
    for (const tChoice& choice : offered(sampleRate))
    {
        if (choice.frames >= frames)
            return choice.presetIndex;
    }
    return std::nullopt;
}
} // namespace ProcessBufferChoices
