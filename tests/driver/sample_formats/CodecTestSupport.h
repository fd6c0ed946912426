// Fixture pieces the sample-format suites share: message capture and codec selection by code.
#pragma once

#include "FormatModel.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>
#include <qorx4/USBAudioFormat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fmtmodel
{

// One vector shared by every test in the process; the fixture clears it in SetUp, so messages from
// one test never reach the next.
inline std::vector<std::string>& capturedMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

// Collects the library's debug messages for the duration of a test.
class CodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capturedMessages().clear();
        // Only the third service slot is set; its captureless lambda appends each message to the
        // shared vector.
        setCommonServices(
            {nullptr, nullptr, [](const char* m) { capturedMessages().push_back(m); }});
    }
    // Clears all three slots, so the collecting callback installed by SetUp is removed after each
    // test.
    void TearDown() override { setCommonServices({nullptr, nullptr, nullptr}); }

    const std::vector<std::string>& messages() const { return capturedMessages(); }
    // The messages since the last call.
    std::vector<std::string> takeMessages()
    {
        // Swapping leaves the shared vector empty, so the next call returns only messages logged
        // after this one.
        std::vector<std::string> taken;
        taken.swap(capturedMessages());
        return taken;
    }
};

// The five codes that formatName, frameLayout and both dispatchers below handle.
inline const uint32_t ALL_FORMATS[] = {USBAudioFormat::FORMAT_VEMBA0, USBAudioFormat::FORMAT_VEMBA2,
                                       USBAudioFormat::FORMAT_VEMBA3, USBAudioFormat::FORMAT_PCM24,
                                       USBAudioFormat::FORMAT_PCM24_PACKED};

// The codec functions by their own names, so each one is called directly.
inline bool decodeWith(uint32_t format, uint32_t channels, const USBAudioFormat::tIsocRequest& r,
                       AudioBuffer& ring)
{
    using namespace USBAudioFormat;
    // Any code other than the first four, an unknown value included, goes to the PCM24Packed
    // codec.
    switch (format)
    {
    case FORMAT_VEMBA0:
        return decodeVemba0(channels, r, ring);
    case FORMAT_VEMBA2:
        return decodeVemba2(channels, r, ring);
    case FORMAT_VEMBA3:
        return decodeVemba3(channels, r, ring);
    case FORMAT_PCM24:
        return decodePCM24(channels, r, ring);
    default:
        return decodePCM24Packed(channels, r, ring);
    }
}

// Same dispatch as decodeWith, with the same default.
inline bool encodeWith(uint32_t format, uint32_t channels, const USBAudioFormat::tIsocRequest& r,
                       AudioBuffer& ring)
{
    using namespace USBAudioFormat;
    switch (format)
    {
    case FORMAT_VEMBA0:
        return encodeVemba0(channels, r, ring);
    case FORMAT_VEMBA2:
        return encodeVemba2(channels, r, ring);
    case FORMAT_VEMBA3:
        return encodeVemba3(channels, r, ring);
    case FORMAT_PCM24:
        return encodePCM24(channels, r, ring);
    default:
        return encodePCM24Packed(channels, r, ring);
    }
}

inline std::string codecName(const char* direction, uint32_t format)
{
    // With formatName, codecName("encode", FORMAT_VEMBA2) gives "USBAudioFormat::encodeVemba2",
    // the function encodeWith calls for that code; an unknown code gives a name ending in
    // "unknown".
    return std::string("USBAudioFormat::") + direction + formatName(format);
}

} // namespace fmtmodel
