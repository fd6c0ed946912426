/*
 * Loads and saves the sample rate and buffer configuration as numeric values under the device's
 * driver registry key. Loading overwrites only a field whose stored value passes its check, so the
 * caller's defaults survive missing or bad values. Saving attempts all five values and reports the
 * first failure.
 */
#include "StreamingSettings.h"

#include <km/wdf/Registry.h>

#include <qorx4/BufferPresets.h>

namespace
{

UNICODE_STRING VALUE_VERSION = RTL_CONSTANT_STRING(u"Version");
UNICODE_STRING VALUE_SAMPLE_RATE = RTL_CONSTANT_STRING(u"SampleRate");
UNICODE_STRING VALUE_BUFFER_SIZE = RTL_CONSTANT_STRING(u"BufferSize");
UNICODE_STRING VALUE_USB_BUFFER_MS = RTL_CONSTANT_STRING(u"USBBufferMS");
UNICODE_STRING VALUE_BUFFER_SIZE_PRESET = RTL_CONSTANT_STRING(u"BufferSizePreset");

// Rates the loader takes from the key; the control interface accepts fewer.
constexpr ULONG STORED_SAMPLE_RATES[] = {44100, 48000, 88200, 96000, 192000};

// Linear check against the five rates a saved setting may hold.
bool isStoredSampleRate(ULONG rate)
{
    for (ULONG known : STORED_SAMPLE_RATES)
    {
        if (rate == known)
        {
            return true;
        }
    }
    return false;
}

bool queryValue(WDFKEY key, PCUNICODE_STRING name, ULONG& value)
{
    return NT_SUCCESS(WdfRegistryQueryULong(key, name, &value));
}

} // namespace

// Without a Version value nothing is read and success is still returned; only a failure to open
// the key is reported.
NTSTATUS loadStreamingSettings(WDFDEVICE device, ULONG& sampleRate, tBufferConfig& bufferConfig)
{
    WDFKEY key = nullptr;
    NTSTATUS status = WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_READ,
                                               WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!NT_SUCCESS(status))
    {
        return status;
    }

    ULONG version = 0;
    if (queryValue(key, &VALUE_VERSION, version))
    {
        ULONG value = 0;
        if (queryValue(key, &VALUE_SAMPLE_RATE, value) && isStoredSampleRate(value))
        {
            sampleRate = value;
        }
        if (queryValue(key, &VALUE_BUFFER_SIZE, value) && value >= BUFFER_FRAMES_MIN &&
            value <= BUFFER_FRAMES_MAX)
        {
            bufferConfig.frames = value;
        }
        // USBBufferMS is read only from settings of version 2 or later.
        if (version > 1 && queryValue(key, &VALUE_USB_BUFFER_MS, value) &&
            value >= USB_BUFFER_MS_MIN && value <= USB_BUFFER_MS_MAX)
        {
            bufferConfig.usbBufferMs = value;
        }
        if (queryValue(key, &VALUE_BUFFER_SIZE_PRESET, value))
        {
            // applyPreset keeps the record's own index for a custom frame count, so the record
            // is marked custom first; otherwise a saved custom size would come back under the
            // default preset's index.
            if (value == BUFFER_PRESET_CUSTOM)
            {
                bufferConfig.presetIndex = BUFFER_PRESET_CUSTOM;
            }
            // The preset is applied last, with the rate and USB buffer length just loaded.
            bufferConfig.applyPreset(value, sampleRate, bufferConfig.usbBufferMs);
        }
    }

    WdfRegistryClose(key);
    return STATUS_SUCCESS;
}

NTSTATUS saveStreamingSettings(WDFDEVICE device, ULONG sampleRate,
                               const tBufferConfig& bufferConfig)
{
    WDFKEY key = nullptr;
    // Write access is needed here, where loading opens the key for reading only.
    NTSTATUS status = WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL,
                                               WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!NT_SUCCESS(status))
    {
        return status;
    }

    const struct
    {
        PCUNICODE_STRING name;
        ULONG value;
    } values[] = {
        {&VALUE_VERSION, STREAMING_SETTINGS_VERSION},
        {&VALUE_SAMPLE_RATE, sampleRate},
        {&VALUE_BUFFER_SIZE, bufferConfig.frames},
        {&VALUE_BUFFER_SIZE_PRESET, bufferConfig.presetIndex},
        {&VALUE_USB_BUFFER_MS, bufferConfig.usbBufferMs},
    };
    for (const auto& entry : values)
    {
        NTSTATUS written = WdfRegistryAssignULong(key, entry.name, entry.value);
        // Keeps the first failing write's status while the remaining values are still written.
        if (NT_SUCCESS(status) && !NT_SUCCESS(written))
        {
            status = written;
        }
    }

    // The key is closed whether or not a write failed.
    WdfRegistryClose(key);
    return status;
}
