/*
 * Pins the numeric value of each driver control code and tests the helpers built around them.
 * kCodes lists every code with its device type, function and published value.
 * bufferedAnyAccessCode rebuilds each code from those parts with plain arithmetic, apart from the
 * header's makeControlCode. The codes must be distinct, and isAudioStreamingControlCode must
 * accept only the audio-family codes while refusing unassigned functions, the other device type
 * and a changed method. The interface identifier is compared byte for byte as it lies in memory.
 */
#include <qorx4/ControlCodes.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

namespace
{
// One row of kCodes; code is the header's constant, and published is the literal it must equal.
struct tCodeCase
{
    const char* name;
    uint32_t code;       // the constant under test
    uint32_t deviceType; // family
    uint32_t function;
    uint32_t published; // the value callers hard-code
};

// Device types of the two families; the audio family holds the streaming codes.
constexpr uint32_t kAudio = 0x8087;
constexpr uint32_t kUsb = 0x8089;

// Every code of both families with its device type, function and published value.
const tCodeCase kCodes[] = {
    {"IOCTL_AUDIO_REGISTER_CLIENT", IOCTL_AUDIO_REGISTER_CLIENT, kAudio, 0x900, 0x80872400},
    {"IOCTL_AUDIO_UNREGISTER_CLIENT", IOCTL_AUDIO_UNREGISTER_CLIENT, kAudio, 0x901, 0x80872404},
    {"IOCTL_AUDIO_GET_STREAM_INFO", IOCTL_AUDIO_GET_STREAM_INFO, kAudio, 0x902, 0x80872408},
    {"IOCTL_AUDIO_GET_CHANNEL_INFO", IOCTL_AUDIO_GET_CHANNEL_INFO, kAudio, 0x903, 0x8087240C},
    {"IOCTL_AUDIO_SET_SAMPLE_RATE", IOCTL_AUDIO_SET_SAMPLE_RATE, kAudio, 0x910, 0x80872440},
    {"IOCTL_AUDIO_GET_BUFFER_CONFIG", IOCTL_AUDIO_GET_BUFFER_CONFIG, kAudio, 0x911, 0x80872444},
    {"IOCTL_AUDIO_SET_BUFFER_CONFIG", IOCTL_AUDIO_SET_BUFFER_CONFIG, kAudio, 0x912, 0x80872448},
    {"IOCTL_AUDIO_GET_RESET_REASON", IOCTL_AUDIO_GET_RESET_REASON, kAudio, 0x914, 0x80872450},
    {"IOCTL_AUDIO_GET_STATUS", IOCTL_AUDIO_GET_STATUS, kAudio, 0x915, 0x80872454},
    {"IOCTL_AUDIO_RESET_STATISTICS", IOCTL_AUDIO_RESET_STATISTICS, kAudio, 0x916, 0x80872458},
    {"IOCTL_AUDIO_MAP_BUFFER", IOCTL_AUDIO_MAP_BUFFER, kAudio, 0x920, 0x80872480},
    {"IOCTL_AUDIO_UNMAP_BUFFER", IOCTL_AUDIO_UNMAP_BUFFER, kAudio, 0x921, 0x80872484},
    {"IOCTL_USB_GET_DESCRIPTOR", IOCTL_USB_GET_DESCRIPTOR, kUsb, 0x801, 0x80892004},
    {"IOCTL_USB_SET_EVENT_QUEUE_DEPTH", IOCTL_USB_SET_EVENT_QUEUE_DEPTH, kUsb, 0x802, 0x80892008},
    {"IOCTL_USB_READ_EVENT", IOCTL_USB_READ_EVENT, kUsb, 0x803, 0x8089200C},
    {"IOCTL_USB_ABORT_EVENT_READS", IOCTL_USB_ABORT_EVENT_READS, kUsb, 0x804, 0x80892010},
    {"IOCTL_USB_CONTROL_TRANSFER", IOCTL_USB_CONTROL_TRANSFER, kUsb, 0x805, 0x80892014},
    {"IOCTL_USB_SEND_MESSAGE", IOCTL_USB_SEND_MESSAGE, kUsb, 0x806, 0x80892018},
    {"IOCTL_USB_RESERVED_807", IOCTL_USB_RESERVED_807, kUsb, 0x807, 0x8089201C},
    {"IOCTL_USB_MIDI_OUT", IOCTL_USB_MIDI_OUT, kUsb, 0x809, 0x80892024},
    {"IOCTL_USB_MIDI_TO_CLIENT", IOCTL_USB_MIDI_TO_CLIENT, kUsb, 0x810, 0x80892040},
    {"IOCTL_USB_READ_EVENT_TIMESTAMPED", IOCTL_USB_READ_EVENT_TIMESTAMPED, kUsb, 0x811, 0x80892044},
    {"IOCTL_USB_GET_DRIVER_VERSION", IOCTL_USB_GET_DRIVER_VERSION, kUsb, 0xA01, 0x80892804},
    {"IOCTL_DPC_LATENCY_START", IOCTL_DPC_LATENCY_START, kUsb, 0xA11, 0x80892844},
    {"IOCTL_DPC_LATENCY_STOP", IOCTL_DPC_LATENCY_STOP, kUsb, 0xA12, 0x80892848},
    {"IOCTL_DPC_LATENCY_READ", IOCTL_DPC_LATENCY_READ, kUsb, 0xA13, 0x8089284C},
    {"IOCTL_DPC_LATENCY_RESET", IOCTL_DPC_LATENCY_RESET, kUsb, 0xA14, 0x80892850},
    {"IOCTL_USB_GET_DEVICE_VALUE", IOCTL_USB_GET_DEVICE_VALUE, kUsb, 0xA21, 0x80892884},
    {"IOCTL_USB_GET_DEVICE_INFO", IOCTL_USB_GET_DEVICE_INFO, kUsb, 0xAC0, 0x80892B00},
};

// Buffered transfer (method 0) with any access (0): device type in bits 16-31, function in bits
// 2-13, access in bits 14-15 and method in bits 0-1.
uint32_t bufferedAnyAccessCode(uint32_t deviceType, uint32_t function)
{
    const uint32_t method = 0;
    const uint32_t access = 0;
    // For example, 0x8087 x 0x10000 = 0x80870000, plus 0x900 x 4 = 0x2400, gives 0x80872400, the
    // published value of IOCTL_AUDIO_REGISTER_CLIENT.
    return deviceType * 0x10000u + access * 0x4000u + function * 4u + method;
}
} // namespace

TEST(ControlCodes, EveryCodeIsBuiltFromItsDeviceTypeAndFunction)
{
    for (const tCodeCase& c : kCodes)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, bufferedAnyAccessCode(c.deviceType, c.function));
        // Checking against a literal as well as the formula catches a wrong row in kCodes, not
        // only a wrong header constant.
        EXPECT_EQ(c.code, c.published);
        // The low two bits hold the transfer method, and 0 there means buffered.
        EXPECT_EQ(c.code & 3u, 0u) << "every code is buffered";
    }
}

TEST(ControlCodes, CodeBuilderPlacesMethodAndAccessInTheirBits)
{
    struct
    {
        uint32_t deviceType, function, method, access, expected;
    } const cases[] = {
        {0x8087, 0x900, 0, 0, 0x80872400}, {0x8089, 0xAC0, 0, 0, 0x80892B00},
        {0x0022, 0x001, 3, 0, 0x00220007}, // method in bits 0-1
        {0x0022, 0x001, 0, 3, 0x0022C004}, // access in bits 14-15
        {0xFFFF, 0xFFF, 3, 3, 0xFFFFFFFF},
    };
    for (const auto& c : cases)
    {
        // With device 0x0022, function 1 and access 3, the code is 0x220000 + 0xC000 + 4 =
        // 0x22C004; with every field at its maximum, all 32 bits are set.
        EXPECT_EQ(makeControlCode(c.deviceType, c.function, c.method, c.access), c.expected);
    }
}

TEST(ControlCodes, CodesAreDistinctAndOnlyTheStreamingFamilyGoesToTheEngine)
{
    std::set<uint32_t> seen;
    for (const tCodeCase& c : kCodes)
    {
        SCOPED_TRACE(c.name);
        // std::set::insert sets .second to false when the value is already present.
        EXPECT_TRUE(seen.insert(c.code).second) << "duplicate code";
        // Only the family decides membership: each audio code is a streaming code, and no
        // USB-family code is.
        EXPECT_EQ(isAudioStreamingControlCode(c.code), c.deviceType == kAudio);
    }
    // kCodes holds twelve audio-family codes, so this size shows that the list has none missing
    // and none extra.
    EXPECT_EQ(std::size(AUDIO_STREAMING_CONTROL_CODES), 12u);

    // Unassigned functions of the streaming family and other device types are not engine codes.
    for (uint32_t unassigned : {0x904u, 0x913u, 0x917u, 0x922u, 0x8FFu})
    {
        // Functions in the gaps between and around the assigned audio functions, built with the
        // audio device type.
        EXPECT_FALSE(isAudioStreamingControlCode(bufferedAnyAccessCode(kAudio, unassigned)));
    }
    // Function 0x900 is the same as the first audio code's, so only the device type differs.
    EXPECT_FALSE(isAudioStreamingControlCode(bufferedAnyAccessCode(kUsb, 0x900)));
    // OR-ing in 1 changes only the method bits, which shows that the check compares the whole
    // code, not just the device type and function.
    EXPECT_FALSE(isAudioStreamingControlCode(IOCTL_AUDIO_GET_STATUS | 1u)); // other method
}

TEST(ControlCodes, InterfaceIdentifierHasTheStandardByteLayout)
{
    // {3054FEFA-4748-4CF0-8C3C-8DB887DE379F}: the first three groups little-endian, the last
    // eight bytes in order.
    const std::array<uint8_t, 16> expected = {0xFA, 0xFE, 0x54, 0x30, 0x48, 0x47, 0xF0, 0x4C,
                                              0x8C, 0x3C, 0x8D, 0xB8, 0x87, 0xDE, 0x37, 0x9F};
    std::array<uint8_t, 16> bytes{};
    // Copies the object's raw 16 bytes, so the test checks field order and byte order in memory,
    // not just the field values.
    std::memcpy(bytes.data(), &GUID_DEVINTERFACE_AUDIO_DRIVER, bytes.size());
    EXPECT_EQ(bytes, expected);
}
