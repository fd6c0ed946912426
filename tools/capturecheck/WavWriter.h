// Writes a PCM WAVE file of 16, 24 or 32-bit integer samples.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace capturecheck
{
struct tWavLayout
{
    unsigned channels = 4;
    unsigned bits = 24;
    std::uint32_t sampleRate = 48000;
    std::uint64_t frames = 0;
};

// sample(channel, frame) gives each sample as an integer of layout.bits. False when the file
// cannot be written or the layout is not one a WAVE file holds.
bool writeWav(const std::string& path, const tWavLayout& layout,
              const std::function<std::int32_t(unsigned, std::uint64_t)>& sample);
// The same, with why it failed in error. Only a regular file is written (one made or replaced):
// a folder, a device or a pipe is refused, without waiting for a pipe's reader.
bool writeWav(const std::string& path, const tWavLayout& layout,
              const std::function<std::int32_t(unsigned, std::uint64_t)>& sample,
              std::string& error);
} // namespace capturecheck
