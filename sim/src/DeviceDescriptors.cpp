/*
 * Builds the byte images of a simulated USB device's device, configuration and string descriptors
 * from a tDescriptorLayout. The standard layout has two bulk message endpoints and two isochronous
 * audio endpoints. The configuration holds interface 0 twice: alternate setting 0 with no
 * endpoints, and a streaming alternate setting that lists the layout's endpoints. A string index
 * appears in the device descriptor only when its string is non-empty, and buildStringDescriptor
 * answers those same indexes.
 */
#include "sim/DeviceDescriptors.h"

namespace QX::SIM
{

namespace
{

// Little-endian, as USB descriptor fields are: 0x0200 becomes 00 02.
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

tDescriptorLayout tDescriptorLayout::standard()
{
    tDescriptorLayout layout;
    layout.streamingEndpoints = {
        {kEndpointMessagesIn, USB::eTransferType::eBulk, 512, 0},
        {kEndpointMessagesOut, USB::eTransferType::eBulk, 512, 0},
        {kEndpointAudioIn, USB::eTransferType::eIsochronous, 512, 1},
        {kEndpointAudioOut, USB::eTransferType::eIsochronous, 512, 1},
    };
    return layout;
}

std::vector<uint8_t> buildDeviceDescriptor(const tDescriptorLayout& layout)
{
    std::vector<uint8_t> d = {18, USB::kDescriptorDevice};
    put16(d, 0x0200);  // USB 2.0
    d.push_back(0xFF); // vendor-specific class
    d.push_back(0);
    d.push_back(0);
    d.push_back(64); // default pipe packet size
    put16(d, layout.vendorId);
    put16(d, layout.productId);
    put16(d, layout.bcdDevice);
    // Index 0 means no string, so an empty name advertises none.
    d.push_back(layout.manufacturer.empty() ? 0 : kStringManufacturer);
    d.push_back(layout.product.empty() ? 0 : kStringProduct);
    d.push_back(layout.serialNumber.empty() ? 0 : kStringSerialNumber);
    d.push_back(1); // one configuration
    return d;
}

std::vector<uint8_t> buildConfigurationDescriptor(const tDescriptorLayout& layout)
{
    // Bytes 2 and 3, the total length, stay zero until every descriptor is appended. One
    // interface, configuration value 1, attributes 0x80 with the self-powered bit clear, and 250 ×
    // 2 mA = 500 mA.
    std::vector<uint8_t> c = {9, USB::kDescriptorConfiguration, 0, 0, 1, 1, 0, 0x80, 250};
    const std::vector<uint8_t> idle = {9, USB::kDescriptorInterface, 0, 0, 0, 0xFF, 0, 0, 0};
    c.insert(c.end(), idle.begin(), idle.end());
    const std::vector<uint8_t> streaming = {9,
                                            USB::kDescriptorInterface,
                                            0,
                                            kStreamingAlternateSetting,
                                            static_cast<uint8_t>(layout.streamingEndpoints.size()),
                                            0xFF,
                                            0,
                                            0,
                                            0};
    c.insert(c.end(), streaming.begin(), streaming.end());
    for (const tEndpointSpec& ep : layout.streamingEndpoints)
    {
        // The transfer type's value goes in as it is. Isochronous endpoints add 0x04,
        // synchronisation type asynchronous.
        uint8_t attributes = static_cast<uint8_t>(ep.type);
        if (ep.type == USB::eTransferType::eIsochronous)
            attributes |= 0x04; // asynchronous
        c.push_back(7);
        c.push_back(USB::kDescriptorEndpoint);
        c.push_back(ep.address);
        c.push_back(attributes);
        put16(c, ep.maxPacketSize);
        c.push_back(ep.interval);
    }
    // wTotalLength covers the whole block: with the four standard endpoints it is 9 + 9 + 9 + 4 ×
    // 7 = 55, stored as bytes 55 and 0.
    c[2] = static_cast<uint8_t>(c.size() & 0xFF);
    c[3] = static_cast<uint8_t>(c.size() >> 8);
    return c;
}

std::vector<uint8_t> buildStringDescriptor(const tDescriptorLayout& layout, uint8_t index)
{
    switch (index)
    {
    case 0:
        // String index 0 lists the supported language IDs instead of text: here one ID,
        // little-endian.
        return {4, USB::kDescriptorString, kLanguageEnglishUS & 0xFF, kLanguageEnglishUS >> 8};
    case kStringManufacturer:
        return layout.manufacturer.empty() ? std::vector<uint8_t>{}
                                           : USB::makeStringDescriptor(layout.manufacturer);
    case kStringProduct:
        return layout.product.empty() ? std::vector<uint8_t>{}
                                      : USB::makeStringDescriptor(layout.product);
    case kStringSerialNumber:
        return layout.serialNumber.empty() ? std::vector<uint8_t>{}
                                           : USB::makeStringDescriptor(layout.serialNumber);
    // An unknown index gives an empty vector, as an index whose string is empty does.
    default:
        return {};
    }
}

} // namespace QX::SIM
