#pragma once
// The descriptors of the simulated audio interface: a vendor-specific device with one
// configuration and one interface, whose alternate setting 0 has no endpoints and whose alternate
// setting 1 has the streaming endpoints. Tests may change any part before plugging the device in.

#include "usb/Descriptors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QX::SIM
{

constexpr uint8_t kEndpointMessagesIn = 0x81;  // bulk: replies and events
constexpr uint8_t kEndpointMessagesOut = 0x01; // bulk: commands and MIDI
constexpr uint8_t kEndpointAudioIn = 0x82;     // isochronous: paces the output
constexpr uint8_t kEndpointAudioOut = 0x06;    // isochronous: the four outputs
constexpr uint8_t kStreamingAlternateSetting = 1;

constexpr uint8_t kStringManufacturer = 1;
constexpr uint8_t kStringProduct = 2;
constexpr uint8_t kStringSerialNumber = 3;
constexpr uint16_t kLanguageEnglishUS = 0x0409;

struct tEndpointSpec
{
    uint8_t address = 0;
    USB::eTransferType type = USB::eTransferType::eBulk;
    uint16_t maxPacketSize = 512;
    uint8_t interval = 0;
};

struct tDescriptorLayout
{
    uint16_t vendorId = 0x2F1A; // stands in for the build setting
    uint16_t productId = 0x1100;
    uint16_t bcdDevice = 0x0107;
    std::u16string manufacturer = u"Mirolan";
    std::u16string product = u"Kelvane Audio 2";
    std::u16string serialNumber = u"KA2S00012345"; // empty: no serial number string
    std::vector<tEndpointSpec> streamingEndpoints; // of alternate setting 1

    static tDescriptorLayout standard();
};

std::vector<uint8_t> buildDeviceDescriptor(const tDescriptorLayout& layout);
std::vector<uint8_t> buildConfigurationDescriptor(const tDescriptorLayout& layout);
// Index 0 lists the languages; empty for an index without a string.
std::vector<uint8_t> buildStringDescriptor(const tDescriptorLayout& layout, uint8_t index);

} // namespace QX::SIM
