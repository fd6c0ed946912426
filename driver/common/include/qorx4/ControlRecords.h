// Input and output records of the qorx4usb control codes. Every record crosses the boundary
// between the kernel driver and user mode, so each one pins its size and field offsets.
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Output of IOCTL_AUDIO_GET_STREAM_INFO and of IOCTL_AUDIO_SET_SAMPLE_RATE.
struct tStreamInfo
{
    uint32_t sampleRate;
    uint32_t frames;        // frames per period
    uint32_t inputLatency;  // always 0
    uint32_t outputLatency; // frames
};
static_assert(sizeof(tStreamInfo) == 16);
static_assert(offsetof(tStreamInfo, sampleRate) == 0);
static_assert(offsetof(tStreamInfo, frames) == 4);
static_assert(offsetof(tStreamInfo, inputLatency) == 8);
static_assert(offsetof(tStreamInfo, outputLatency) == 12);

// Output of IOCTL_AUDIO_GET_CHANNEL_INFO.
struct tChannelInfo
{
    uint32_t inputs;
    uint32_t outputs;
    uint8_t reserved[24]; // zeros
};
static_assert(sizeof(tChannelInfo) == 32);
static_assert(offsetof(tChannelInfo, inputs) == 0);
static_assert(offsetof(tChannelInfo, outputs) == 4);
static_assert(offsetof(tChannelInfo, reserved) == 8);

// Preset index of a configuration with a custom frame count.
inline constexpr uint32_t BUFFER_PRESET_CUSTOM = 0xFFFFFFFF;

// Buffer configuration: input of IOCTL_AUDIO_SET_BUFFER_CONFIG, output of
// IOCTL_AUDIO_GET_BUFFER_CONFIG. The two rules are defined with the buffer presets.
struct tBufferConfig
{
    uint32_t presetIndex; // BUFFER_PRESET_CUSTOM or an index into the rate's preset list
    uint32_t frames;      // frames per period
    uint32_t usbBufferMs; // 1 to 4

    // Normalises this record for the given preset, sample rate and USB buffer length.
    bool applyPreset(uint32_t presetIndex, uint32_t sampleRate, uint32_t usbBufferMs);
    // Whether the kernel driver accepts this record at its control interface.
    bool isValid() const;

    friend constexpr bool operator==(const tBufferConfig&, const tBufferConfig&) = default;
};
static_assert(sizeof(tBufferConfig) == 12);
static_assert(offsetof(tBufferConfig, presetIndex) == 0);
static_assert(offsetof(tBufferConfig, frames) == 4);
static_assert(offsetof(tBufferConfig, usbBufferMs) == 8);

// Driver states reported in tDriverStatus::state.
inline constexpr uint32_t DRIVER_STATE_IDLE = 0;
inline constexpr uint32_t DRIVER_STATE_STREAMING = 1;
inline constexpr uint32_t DRIVER_STATE_PANIC = 2;

// Output of IOCTL_AUDIO_GET_STATUS.
struct tDriverStatus
{
    uint32_t reserved; // 0
    uint32_t state;
    uint32_t clientCount;
    uint32_t inputErrors;
    uint32_t outputErrors;
    uint32_t streamErrors;
    uint32_t clientUnderruns;
};
static_assert(sizeof(tDriverStatus) == 28);
static_assert(offsetof(tDriverStatus, reserved) == 0);
static_assert(offsetof(tDriverStatus, state) == 4);
static_assert(offsetof(tDriverStatus, clientCount) == 8);
static_assert(offsetof(tDriverStatus, inputErrors) == 12);
static_assert(offsetof(tDriverStatus, outputErrors) == 16);
static_assert(offsetof(tDriverStatus, streamErrors) == 20);
static_assert(offsetof(tDriverStatus, clientUnderruns) == 24);

// Input of IOCTL_AUDIO_REGISTER_CLIENT from a 64-bit process: two event handles of the caller.
struct tClientEvents
{
    uint64_t notificationEvent;
    uint64_t periodEvent;
};
static_assert(sizeof(tClientEvents) == 16);
static_assert(offsetof(tClientEvents, notificationEvent) == 0);
static_assert(offsetof(tClientEvents, periodEvent) == 8);

// The same from a 32-bit process.
struct tClientEvents32
{
    uint32_t notificationEvent;
    uint32_t periodEvent;
};
static_assert(sizeof(tClientEvents32) == 8);
static_assert(offsetof(tClientEvents32, notificationEvent) == 0);
static_assert(offsetof(tClientEvents32, periodEvent) == 4);

#pragma pack(push, 1)
// Input of IOCTL_AUDIO_MAP_BUFFER from a 64-bit process; the address follows the size directly.
struct tBufferMapping
{
    uint32_t size; // must equal sharedBufferSize of the current configuration
    uint64_t address;
};
// The same from a 32-bit process.
struct tBufferMapping32
{
    uint32_t size;
    uint32_t address;
};
#pragma pack(pop)
static_assert(sizeof(tBufferMapping) == 12);
static_assert(offsetof(tBufferMapping, size) == 0);
static_assert(offsetof(tBufferMapping, address) == 4);
static_assert(sizeof(tBufferMapping32) == 8);
static_assert(offsetof(tBufferMapping32, size) == 0);
static_assert(offsetof(tBufferMapping32, address) == 4);

// Reads a registration record of the caller's width into the 64-bit form. Handles of a 32-bit
// caller are sign-extended. False when the length is not exactly the caller's record size.
inline bool readClientEvents(const void* input, size_t length, bool from32BitProcess,
                             tClientEvents& events)
{
    if (from32BitProcess)
    {
        if (input == nullptr || length != sizeof(tClientEvents32))
        {
            return false;
        }
        tClientEvents32 narrow;
        std::memcpy(&narrow, input, sizeof(narrow));
        events.notificationEvent = static_cast<uint64_t>(
            static_cast<int64_t>(static_cast<int32_t>(narrow.notificationEvent)));
        events.periodEvent =
            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(narrow.periodEvent)));
        return true;
    }
    if (input == nullptr || length != sizeof(tClientEvents))
    {
        return false;
    }
    std::memcpy(&events, input, sizeof(events));
    return true;
}

// Reads a mapping record of the caller's width into the 64-bit form. The address of a 32-bit
// caller is zero-extended. False when the length is not exactly the caller's record size.
inline bool readBufferMapping(const void* input, size_t length, bool from32BitProcess,
                              tBufferMapping& mapping)
{
    if (from32BitProcess)
    {
        if (input == nullptr || length != sizeof(tBufferMapping32))
        {
            return false;
        }
        tBufferMapping32 narrow;
        std::memcpy(&narrow, input, sizeof(narrow));
        mapping.size = narrow.size;
        mapping.address = narrow.address;
        return true;
    }
    if (input == nullptr || length != sizeof(tBufferMapping))
    {
        return false;
    }
    std::memcpy(&mapping, input, sizeof(mapping));
    return true;
}

// Reset reasons, read and cleared per client by IOCTL_AUDIO_GET_RESET_REASON.
inline constexpr uint32_t RESET_REASON_NONE = 0;
inline constexpr uint32_t RESET_REASON_BUFFER_SIZE = 2;
inline constexpr uint32_t RESET_REASON_ALL = 255;
// How clients read a reason.
inline constexpr uint32_t RESET_REASON_BIT_RATE_CHANGED = 0x1;
inline constexpr uint32_t RESET_REASON_BIT_RESET_REQUEST = 0x2;

// Input flags of IOCTL_AUDIO_RESET_STATISTICS.
inline constexpr uint32_t STATISTICS_INPUT_ERRORS = 0x1;
inline constexpr uint32_t STATISTICS_OUTPUT_ERRORS = 0x2;
inline constexpr uint32_t STATISTICS_STREAM_ERRORS = 0x4;
inline constexpr uint32_t STATISTICS_CLIENT_UNDERRUNS = 0x8;
inline constexpr uint32_t STATISTICS_ALL_COUNTERS = 0xF;
inline constexpr uint32_t STATISTICS_RECOVER_NOW = 0x100;

// Output of IOCTL_DPC_LATENCY_READ: 32 bytes of header, then count per-second maxima.
inline constexpr uint16_t LATENCY_REPORT_VERSION = 1;
inline constexpr uint32_t LATENCY_REPORT_MAX_SECONDS = 20;
inline constexpr uint32_t LATENCY_REPORT_HEADER_SIZE = 32;
inline constexpr uint32_t LATENCY_REPORT_MIN_SIZE = 40;

#pragma pack(push, 1)
struct tLatencyReport
{
    uint16_t version;
    uint8_t running;
    uint8_t reserved0;
    uint64_t overallMaxUs; // unaligned
    uint8_t reserved1[16];
    uint32_t count;
    uint64_t secondMaxUs[LATENCY_REPORT_MAX_SECONDS]; // oldest first
};
#pragma pack(pop)
static_assert(offsetof(tLatencyReport, version) == 0);
static_assert(offsetof(tLatencyReport, running) == 2);
static_assert(offsetof(tLatencyReport, reserved0) == 3);
static_assert(offsetof(tLatencyReport, overallMaxUs) == 4);
static_assert(offsetof(tLatencyReport, reserved1) == 12);
static_assert(offsetof(tLatencyReport, count) == 28);
static_assert(offsetof(tLatencyReport, secondMaxUs) == LATENCY_REPORT_HEADER_SIZE);
static_assert(sizeof(tLatencyReport) ==
              LATENCY_REPORT_HEADER_SIZE + 8 * LATENCY_REPORT_MAX_SECONDS);

// Bytes a report with count per-second maxima occupies.
constexpr uint32_t latencyReportSize(uint32_t count)
{
    return LATENCY_REPORT_HEADER_SIZE + 8 * count;
}

// Input of IOCTL_USB_GET_DESCRIPTOR.
struct tDescriptorRequest
{
    uint32_t recipient; // 0 device, 1 interface, 2 endpoint
    uint8_t descriptorType;
    uint8_t index;
    uint16_t languageId;
};
static_assert(sizeof(tDescriptorRequest) == 8);
static_assert(offsetof(tDescriptorRequest, recipient) == 0);
static_assert(offsetof(tDescriptorRequest, descriptorType) == 4);
static_assert(offsetof(tDescriptorRequest, index) == 5);
static_assert(offsetof(tDescriptorRequest, languageId) == 6);

#pragma pack(push, 1)
// Input header of IOCTL_USB_CONTROL_TRANSFER; host-to-device data follows it.
struct tControlTransferHeader
{
    uint8_t directionIn;  // non-zero: device to host
    uint32_t requestType; // 1 class, 2 vendor
    uint32_t recipient;   // 0 device, 1 interface, 2 endpoint, 3 other
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};
#pragma pack(pop)
static_assert(sizeof(tControlTransferHeader) == 16);
static_assert(offsetof(tControlTransferHeader, directionIn) == 0);
static_assert(offsetof(tControlTransferHeader, requestType) == 1);
static_assert(offsetof(tControlTransferHeader, recipient) == 5);
static_assert(offsetof(tControlTransferHeader, request) == 9);
static_assert(offsetof(tControlTransferHeader, value) == 10);
static_assert(offsetof(tControlTransferHeader, index) == 12);
static_assert(offsetof(tControlTransferHeader, length) == 14);

// Output of IOCTL_USB_GET_DRIVER_VERSION; readers use major, minor and patch.
struct tDriverVersion
{
    uint8_t lead[2]; // 2, 0
    uint8_t major;
    uint8_t minor;
    uint8_t patch;
    uint8_t reserved[7];
};
static_assert(sizeof(tDriverVersion) == 12);
static_assert(offsetof(tDriverVersion, major) == 2);
static_assert(offsetof(tDriverVersion, minor) == 3);
static_assert(offsetof(tDriverVersion, patch) == 4);
static_assert(offsetof(tDriverVersion, reserved) == 5);

// The version this driver reports: 4.2.0.
inline constexpr tDriverVersion DRIVER_VERSION = {{2, 0}, 4, 2, 0, {}};

// Output of IOCTL_USB_GET_DEVICE_INFO.
inline constexpr uint32_t DEVICE_INFO_SERIAL_CHARS = 31; // without the NUL
struct tDeviceInfo
{
    uint32_t productId; // idProduct of the device descriptor
    uint8_t reserved0[40];
    char serialNumber[DEVICE_INFO_SERIAL_CHARS + 1]; // 8-bit text, NUL-terminated
    uint8_t reserved1[344];
};
static_assert(sizeof(tDeviceInfo) == 420);
static_assert(offsetof(tDeviceInfo, productId) == 0);
static_assert(offsetof(tDeviceInfo, serialNumber) == 44);
static_assert(offsetof(tDeviceInfo, reserved1) == 76);

// Input of IOCTL_USB_SEND_MESSAGE: the command id, then its payload.
struct tDeviceMessage
{
    uint8_t commandId;
    uint8_t payload[1]; // variable length
};
static_assert(offsetof(tDeviceMessage, payload) == 1);

// Input of IOCTL_USB_MIDI_OUT and IOCTL_USB_MIDI_TO_CLIENT.
inline constexpr uint32_t MIDI_PACKET_MAX_DATA = 61;
inline constexpr uint32_t MIDI_PACKET_HEADER_SIZE = 2;
struct tMIDIPacket
{
    uint8_t port;
    uint8_t length; // at most MIDI_PACKET_MAX_DATA
    uint8_t data[MIDI_PACKET_MAX_DATA];
};
static_assert(sizeof(tMIDIPacket) == MIDI_PACKET_HEADER_SIZE + MIDI_PACKET_MAX_DATA);
static_assert(offsetof(tMIDIPacket, port) == 0);
static_assert(offsetof(tMIDIPacket, length) == 1);
static_assert(offsetof(tMIDIPacket, data) == MIDI_PACKET_HEADER_SIZE);

// Prefix of the output of IOCTL_USB_READ_EVENT_TIMESTAMPED; the event follows it.
inline constexpr uint32_t EVENT_HEADER_TAG = 1;
inline constexpr uint8_t EVENT_ID_WITH_VALUE = 0xE0; // this event carries a u32 value
struct tEventHeader
{
    uint32_t tag;         // EVENT_HEADER_TAG
    uint32_t eventSize;   // 1 + 4 when the event carries a value + payload length
    uint64_t arrivalTime; // performance-counter ticks
};
static_assert(sizeof(tEventHeader) == 16);
static_assert(offsetof(tEventHeader, tag) == 0);
static_assert(offsetof(tEventHeader, eventSize) == 4);
static_assert(offsetof(tEventHeader, arrivalTime) == 8);
