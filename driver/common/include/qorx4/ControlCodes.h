// Device interface identifier and device I/O control codes of the qorx4usb control interface.
// Shared by the kernel driver and every user-mode caller; plain C++ with no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>

// Layout-compatible with the platform's 16-byte interface identifier (Data1 to Data4).
struct tDeviceInterfaceGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    // The defaulted comparison goes field by field and compares Data4 element by element, so two
    // identifiers are equal only when all 16 bytes match.
    friend constexpr bool operator==(const tDeviceInterfaceGuid&,
                                     const tDeviceInterfaceGuid&) = default;
};
// The fields take 4 + 2 + 2 + 8 bytes, so this assert holds only when the compiler adds no padding
// between or after them.
static_assert(sizeof(tDeviceInterfaceGuid) == 16);
// Data4 begins right after the eight bytes of Data1 to Data3, the offset the platform's identifier
// uses.
static_assert(offsetof(tDeviceInterfaceGuid, Data4) == 8);

// {3054FEFA-4748-4CF0-8C3C-8DB887DE379F}
inline constexpr tDeviceInterfaceGuid GUID_DEVINTERFACE_AUDIO_DRIVER = {
    0x3054FEFA, 0x4748, 0x4CF0, {0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F}};

// Code construction: device type in the high word, then access, function and transfer method.
inline constexpr uint32_t QX_METHOD_BUFFERED = 0;
inline constexpr uint32_t QX_FILE_ANY_ACCESS = 0;

// The fields are shifted but not masked. The function must fit in 12 bits and the method and
// access in 2 bits each, or they spill into the neighbouring fields, and only the low 16 bits of
// deviceType survive the shift.
constexpr uint32_t makeControlCode(uint32_t deviceType, uint32_t function,
                                   uint32_t method = QX_METHOD_BUFFERED,
                                   uint32_t access = QX_FILE_ANY_ACCESS)
{
    // Example: deviceType 0x8087, function 0x900, method 0 and access 0 give 0x80870000 | 0x2400 =
    // 0x80872400, the value of IOCTL_AUDIO_REGISTER_CLIENT.
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// The two code families.
inline constexpr uint32_t QX_DEVICE_TYPE_AUDIO = 0x8087; // streaming control
// Both device types are above 0x7FFF, so bit 31 is set in every code built from them, and the high
// word alone tells the two families apart.
inline constexpr uint32_t QX_DEVICE_TYPE_USB = 0x8089;   // device, USB and latency test

constexpr uint32_t audioControlCode(uint32_t function)
{
    return makeControlCode(QX_DEVICE_TYPE_AUDIO, function);
}
constexpr uint32_t usbControlCode(uint32_t function)
{
    return makeControlCode(QX_DEVICE_TYPE_USB, function);
}

// Streaming family.
inline constexpr uint32_t IOCTL_AUDIO_REGISTER_CLIENT = audioControlCode(0x900);
inline constexpr uint32_t IOCTL_AUDIO_UNREGISTER_CLIENT = audioControlCode(0x901);
inline constexpr uint32_t IOCTL_AUDIO_GET_STREAM_INFO = audioControlCode(0x902);
inline constexpr uint32_t IOCTL_AUDIO_GET_CHANNEL_INFO = audioControlCode(0x903);
// Function numbers jump from 0x903 to 0x910 and from 0x916 to 0x920; only the values listed here
// are codes of this family.
inline constexpr uint32_t IOCTL_AUDIO_SET_SAMPLE_RATE = audioControlCode(0x910);
inline constexpr uint32_t IOCTL_AUDIO_GET_BUFFER_CONFIG = audioControlCode(0x911);
inline constexpr uint32_t IOCTL_AUDIO_SET_BUFFER_CONFIG = audioControlCode(0x912);
inline constexpr uint32_t IOCTL_AUDIO_GET_RESET_REASON = audioControlCode(0x914);
inline constexpr uint32_t IOCTL_AUDIO_GET_STATUS = audioControlCode(0x915);
inline constexpr uint32_t IOCTL_AUDIO_RESET_STATISTICS = audioControlCode(0x916);
inline constexpr uint32_t IOCTL_AUDIO_MAP_BUFFER = audioControlCode(0x920);
inline constexpr uint32_t IOCTL_AUDIO_UNMAP_BUFFER = audioControlCode(0x921);

// Device family.
inline constexpr uint32_t IOCTL_USB_GET_DESCRIPTOR = usbControlCode(0x801);
inline constexpr uint32_t IOCTL_USB_SET_EVENT_QUEUE_DEPTH = usbControlCode(0x802);
inline constexpr uint32_t IOCTL_USB_READ_EVENT = usbControlCode(0x803);
inline constexpr uint32_t IOCTL_USB_ABORT_EVENT_READS = usbControlCode(0x804);
inline constexpr uint32_t IOCTL_USB_CONTROL_TRANSFER = usbControlCode(0x805);
inline constexpr uint32_t IOCTL_USB_SEND_MESSAGE = usbControlCode(0x806);
inline constexpr uint32_t IOCTL_USB_RESERVED_807 = usbControlCode(0x807);
inline constexpr uint32_t IOCTL_USB_MIDI_OUT = usbControlCode(0x809);
inline constexpr uint32_t IOCTL_USB_MIDI_TO_CLIENT = usbControlCode(0x810);
inline constexpr uint32_t IOCTL_USB_READ_EVENT_TIMESTAMPED = usbControlCode(0x811);
// Example: 0x80890000 | (0xA01 << 2) = 0x80892804.
inline constexpr uint32_t IOCTL_USB_GET_DRIVER_VERSION = usbControlCode(0xA01);
inline constexpr uint32_t IOCTL_DPC_LATENCY_START = usbControlCode(0xA11);
inline constexpr uint32_t IOCTL_DPC_LATENCY_STOP = usbControlCode(0xA12);
inline constexpr uint32_t IOCTL_DPC_LATENCY_READ = usbControlCode(0xA13);
inline constexpr uint32_t IOCTL_DPC_LATENCY_RESET = usbControlCode(0xA14);
inline constexpr uint32_t IOCTL_USB_GET_DEVICE_VALUE = usbControlCode(0xA21);
inline constexpr uint32_t IOCTL_USB_GET_DEVICE_INFO = usbControlCode(0xAC0);

// The twelve codes the streaming engine handles, in function order.
inline constexpr uint32_t AUDIO_STREAMING_CONTROL_CODES[] = {
    IOCTL_AUDIO_REGISTER_CLIENT,   IOCTL_AUDIO_UNREGISTER_CLIENT, IOCTL_AUDIO_GET_STREAM_INFO,
    IOCTL_AUDIO_GET_CHANNEL_INFO,  IOCTL_AUDIO_SET_SAMPLE_RATE,   IOCTL_AUDIO_GET_BUFFER_CONFIG,
    IOCTL_AUDIO_SET_BUFFER_CONFIG, IOCTL_AUDIO_GET_RESET_REASON,  IOCTL_AUDIO_GET_STATUS,
    IOCTL_AUDIO_RESET_STATISTICS,  IOCTL_AUDIO_MAP_BUFFER,        IOCTL_AUDIO_UNMAP_BUFFER};

// A linear search over the twelve entries, usable at compile time or at run time. A device-family
// code never matches because its high word differs; for example, IOCTL_USB_GET_DESCRIPTOR,
// 0x80892004, gives false.
constexpr bool isAudioStreamingControlCode(uint32_t code)
{
    for (uint32_t known : AUDIO_STREAMING_CONTROL_CODES)
    {
        if (known == code)
        {
            return true;
        }
    }
    // Reached for every code not in the table, including 0.
    return false;
}
