// The process buffers the Audio Settings tab offers: the first eleven presets of the sample
// rate's list without indices 7 and 9, and the smallest of them that holds one USB buffer.
#pragma once

#include "qx/gp/Types.h"

#include <optional>
#include <vector>

namespace ProcessBufferChoices
{
struct tChoice
{
    QX::GP::u32 presetIndex;
    QX::GP::u32 frames;
    friend bool operator==(const tChoice&, const tChoice&) = default;
};

// In preset order.
std::vector<tChoice> offered(QX::GP::u32 sampleRate);
// The frames one USB buffer of that length holds at that rate (truncated).
QX::GP::u32 neededFrames(QX::GP::u32 usbBufferMs, QX::GP::u32 sampleRate);
// The first offered choice of at least that many frames.
std::optional<QX::GP::u32> firstHolding(QX::GP::u32 sampleRate, QX::GP::u32 frames);
} // namespace ProcessBufferChoices
