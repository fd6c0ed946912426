// The streaming engine's settings in the device's software key: the sample rate and the buffer
// configuration, kept across restarts as REG_DWORD values.
//
//   "Version"          2 when written; a key without it is not read at all
//   "SampleRate"       44100, 48000, 88200, 96000 or 192000
//   "BufferSize"       frames of the buffer configuration, 32 to 65535
//   "USBBufferMS"      USB buffer length in milliseconds, 1 to 4 (read from version 2 on)
//   "BufferSizePreset" preset index, 0xFFFFFFFF for a custom frame count
//
// Values outside their range, of another type or missing leave what the caller holds.
#pragma once

#include <km/Wdf.h>

#include <qorx4/ControlRecords.h>

inline constexpr ULONG STREAMING_SETTINGS_VERSION = 2;

// Reads the settings over sampleRate and bufferConfig, which hold the defaults on entry
// (PASSIVE_LEVEL). The preset index is applied last, with tBufferConfig::applyPreset for the
// loaded rate and USB length; a stored custom index comes back as custom with the stored frame
// count. Returns the status of opening the key; once it is open, STATUS_SUCCESS.
NTSTATUS loadStreamingSettings(WDFDEVICE device, ULONG& sampleRate, tBufferConfig& bufferConfig);

// Writes every value (PASSIVE_LEVEL). Returns the first failure, or STATUS_SUCCESS; nothing is
// written when the key cannot be opened.
NTSTATUS saveStreamingSettings(WDFDEVICE device, ULONG sampleRate,
                               const tBufferConfig& bufferConfig);
