/*
 * Turns the bytes of a configuration descriptor into interfaces, their alternate settings and
 * their endpoints, rejecting any layout it cannot walk, and builds string descriptors from UTF-16
 * text. parseConfiguration walks the descriptors one bLength at a time and hangs each endpoint on
 * the alternate setting last seen. The lookups return pointers into the vectors, which hold only
 * while those vectors do not grow.
 */
#include "usb/Descriptors.h"

namespace QX::USB
{

const tAlternateSetting* tInterface::find(uint8_t alternate) const
{
    for (const tAlternateSetting& setting : settings)
    {
        if (setting.alternateSetting == alternate)
            return &setting;
    }
    return nullptr;
}

const tInterface* tConfiguration::find(uint8_t interfaceNumber) const
{
    for (const tInterface& iface : interfaces)
    {
        if (iface.number == interfaceNumber)
            return &iface;
    }
    return nullptr;
}

std::optional<tConfiguration> parseConfiguration(std::span<const uint8_t> bytes)
{
    // The nine-byte header must come first: byte 0 its length, byte 1 the configuration type,
    // bytes 2-3 wTotalLength, byte 5 the configuration value.
    if (bytes.size() < 9 || bytes[0] < 9 || bytes[1] != kDescriptorConfiguration)
        return std::nullopt;
    tConfiguration config;
    config.totalLength = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    config.value = bytes[5];
    // Bytes past wTotalLength are ignored.
    if (config.totalLength < bytes[0] || config.totalLength > bytes.size())
        return std::nullopt;

    tAlternateSetting* current = nullptr;
    size_t pos = bytes[0];
    while (pos < config.totalLength)
    {
        if (config.totalLength - pos < 2)
            return std::nullopt;
        const uint8_t length = bytes[pos];
        const uint8_t type = bytes[pos + 1];
        if (length < 2 || pos + length > config.totalLength)
            return std::nullopt;
        const uint8_t* d = bytes.data() + pos;
        // Descriptors of other types are stepped over.
        if (type == kDescriptorInterface)
        {
            if (length < 9)
                return std::nullopt;
            tInterface* iface = nullptr;
            for (tInterface& existing : config.interfaces)
            {
                if (existing.number == d[2])
                    iface = &existing;
            }
            if (!iface)
            {
                config.interfaces.push_back(tInterface{d[2], {}});
                iface = &config.interfaces.back();
            }
            // Settings of one interface number gather under one tInterface even when not adjacent;
            // a repeated alternate rejects the whole configuration.
            if (iface->find(d[3]))
                return std::nullopt;
            iface->settings.push_back(tAlternateSetting{d[2], d[3], d[5], {}});
            current = &iface->settings.back();
        }
        else if (type == kDescriptorEndpoint)
        {
            // Endpoint number 0 is rejected, as is an endpoint before any interface.
            if (length < 7 || !current || (d[2] & 0x0F) == 0)
                return std::nullopt;
            const uint16_t wMaxPacketSize = static_cast<uint16_t>(d[4] | (d[5] << 8));
            tEndpoint endpoint;
            endpoint.address = d[2];
            endpoint.type = static_cast<eTransferType>(d[3] & 3);
            endpoint.maxPacketSize = wMaxPacketSize & 0x7FF;
            // wMaxPacketSize 0x1400 gives 1024 bytes and 1 + 2 = 3 transactions per microframe.
            endpoint.transactionsPerMicroframe =
                static_cast<uint8_t>(1 + ((wMaxPacketSize >> 11) & 3));
            endpoint.interval = d[6];
            for (const tEndpoint& other : current->endpoints)
            {
                if (other.address == endpoint.address)
                    return std::nullopt;
            }
            current->endpoints.push_back(endpoint);
        }
        pos += length;
    }
    return config;
}

std::vector<uint8_t> makeStringDescriptor(const std::u16string& text)
{
    // 126 UTF-16 units keep bLength at most 2 + 252 = 254, within its byte; "Hi" becomes 6, the
    // string type, 'H', 0, 'i', 0.
    const size_t chars = text.size() > 126 ? 126 : text.size();
    std::vector<uint8_t> d;
    d.reserve(2 + 2 * chars);
    d.push_back(static_cast<uint8_t>(2 + 2 * chars));
    d.push_back(kDescriptorString);
    for (size_t i = 0; i < chars; ++i)
    {
        d.push_back(static_cast<uint8_t>(text[i] & 0xFF));
        d.push_back(static_cast<uint8_t>(text[i] >> 8));
    }
    return d;
}

} // namespace QX::USB
