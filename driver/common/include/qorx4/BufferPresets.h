// Buffer-size presets and the rules that turn a requested buffer configuration into a valid one.
// Compiled into the kernel driver and the user-mode control client alike, so both see the same
// lists; tBufferConfig::applyPreset and tBufferConfig::isValid are declared with the record.
#pragma once

#include <qorx4/ControlRecords.h>
#include <qorx4/SharedBuffer.h>

#include <cstdint>

// Frames per period of every preset. The twelfth entry is 1526.
inline constexpr uint32_t BUFFER_SIZE_PRESET_COUNT = 15;
inline constexpr uint32_t BUFFER_SIZE_PRESETS[BUFFER_SIZE_PRESET_COUNT] = {
    32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1526, 2048, 3072, 4096};

// The largest preset index the kernel driver accepts at its control interface.
inline constexpr uint32_t BUFFER_PRESET_MAX_ACCEPTED = 10;
// USB buffer length in milliseconds; 0 is read as 1 by applyPreset.
inline constexpr uint32_t USB_BUFFER_MS_MIN = 1;
inline constexpr uint32_t USB_BUFFER_MS_MAX = 4;
// Bounds of a frame count. The upper one keeps every ring and shared buffer size far from
// 32-bit overflow, whatever frame count a caller or the registry hands in.
inline constexpr uint32_t BUFFER_FRAMES_MIN = 32;
inline constexpr uint32_t BUFFER_FRAMES_MAX = 65535;
// Frame count given to a configuration whose sample rate has no preset list.
inline constexpr uint32_t BUFFER_FRAMES_UNKNOWN_RATE = 1024;

// Whether applyPreset knows this sample rate (44100, 48000, 88200, 96000 or 192000 Hz).
bool isPresetSampleRate(uint32_t sampleRate);

// The preset list of a sample rate: a pointer to its first entry in BUFFER_SIZE_PRESETS, with
// the number of entries written to count. Every rate has a list, supported or not.
const uint32_t* getBufferSizePresets(uint32_t sampleRate, uint32_t& count);
