#pragma once
// Standard USB descriptor codes and a parser for a configuration descriptor set, used by the
// controller to learn a plugged device's interfaces and endpoints as a host does at enumeration.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace QX::USB
{

// Descriptor types.
constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorString = 3;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;

// Standard requests.
constexpr uint8_t kRequestGetStatus = 0;
constexpr uint8_t kRequestClearFeature = 1;
constexpr uint8_t kRequestSetFeature = 3;
constexpr uint8_t kRequestGetDescriptor = 6;
constexpr uint8_t kRequestGetConfiguration = 8;
constexpr uint8_t kRequestSetConfiguration = 9;
constexpr uint8_t kRequestGetInterface = 10;
constexpr uint8_t kRequestSetInterface = 11;

constexpr uint16_t kFeatureEndpointHalt = 0;
constexpr uint8_t kDeviceDescriptorLength = 18;

// Endpoint transfer types (bmAttributes bits 0-1).
enum class eTransferType : uint8_t
{
    eControl = 0,
    eIsochronous = 1,
    eBulk = 2,
    eInterrupt = 3,
};

struct tEndpoint
{
    uint8_t address = 0; // bit 7 set for an in endpoint
    eTransferType type = eTransferType::eControl;
    uint16_t maxPacketSize = 0;            // bits 0-10 of wMaxPacketSize
    uint8_t transactionsPerMicroframe = 1; // 1 + bits 11-12 of wMaxPacketSize
    uint8_t interval = 0;

    bool isIn() const { return (address & 0x80) != 0; }
};

struct tAlternateSetting
{
    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
    uint8_t interfaceClass = 0;
    std::vector<tEndpoint> endpoints;
};

struct tInterface
{
    uint8_t number = 0;
    std::vector<tAlternateSetting> settings;

    const tAlternateSetting* find(uint8_t alternate) const;
};

struct tConfiguration
{
    uint8_t value = 0; // bConfigurationValue
    uint16_t totalLength = 0;
    std::vector<tInterface> interfaces;

    const tInterface* find(uint8_t interfaceNumber) const;
};

// Parses a whole configuration descriptor set; nothing when it is malformed (a descriptor that runs
// past the set, a bad first descriptor, an endpoint outside an interface, endpoint 0 listed).
std::optional<tConfiguration> parseConfiguration(std::span<const uint8_t> bytes);

// A string descriptor holding the given UTF-16 text.
std::vector<uint8_t> makeStringDescriptor(const std::u16string& text);

} // namespace QX::USB
