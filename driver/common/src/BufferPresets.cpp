/*
 * Decides which sample rates have buffer-size presets and which presets each rate offers. It fills
 * a tBufferConfig from a preset index or a custom frame count, and isValid checks a stored record
 * against the limits.
 */
#include <qorx4/BufferPresets.h>

#include <algorithm>

bool isPresetSampleRate(uint32_t sampleRate)
{
    switch (sampleRate)
    {
    case 44100:
    case 48000:
    case 88200:
    case 96000:
    case 192000:
        return true;
    default:
        return false;
    }
}

const uint32_t* getBufferSizePresets(uint32_t sampleRate, uint32_t& count)
{
    // Higher rates drop the smallest presets: a period must stay long enough to be served.
    uint32_t first = 0;
    // The result is a suffix of BUFFER_SIZE_PRESETS. For 96000 the first 2 entries are skipped,
    // for 192000 the first 4, and 44100 or 48000 keep all; count gets the suffix length.
    if (sampleRate > 96000)
    {
        first = 4;
    }
    else if (sampleRate > 48000)
    {
        first = 2;
    }
    count = BUFFER_SIZE_PRESET_COUNT - first;
    return &BUFFER_SIZE_PRESETS[first];
}

bool tBufferConfig::applyPreset(uint32_t newPresetIndex, uint32_t sampleRate,
                                uint32_t newUsbBufferMs)
{
    // An unknown rate fails after setting frames to BUFFER_FRAMES_UNKNOWN_RATE.
    if (!isPresetSampleRate(sampleRate))
    {
        frames = BUFFER_FRAMES_UNKNOWN_RATE;
        return false;
    }
    uint32_t count = 0;
    const uint32_t* presets = getBufferSizePresets(sampleRate, count);
    // Too long a USB buffer time fails with the record unchanged; zero selects USB_BUFFER_MS_MIN.
    if (newUsbBufferMs > USB_BUFFER_MS_MAX)
    {
        return false;
    }
    usbBufferMs = newUsbBufferMs == 0 ? USB_BUFFER_MS_MIN : newUsbBufferMs;

    if (newPresetIndex == BUFFER_PRESET_CUSTOM)
    {
        // The custom index keeps the record's own preset index, as the caller stored it.
        frames = std::clamp(frames, presets[0], BUFFER_FRAMES_MAX);
        return true;
    }
    // An index past the last offered preset selects the last one; for example, index 9 with 6
    // presets offered gives 5.
    presetIndex = std::min(newPresetIndex, count - 1);
    frames = presets[presetIndex];
    return true;
}

bool tBufferConfig::isValid() const
{
    const bool indexAccepted =
        presetIndex == BUFFER_PRESET_CUSTOM || presetIndex <= BUFFER_PRESET_MAX_ACCEPTED;
    return indexAccepted && usbBufferMs <= USB_BUFFER_MS_MAX && frames >= BUFFER_FRAMES_MIN &&
           frames <= BUFFER_FRAMES_MAX;
}
