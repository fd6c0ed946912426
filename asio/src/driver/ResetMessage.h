// The message that tells a host to rebuild its buffers after the kernel driver asked for a
// reset, chosen by what the host said it understands.
#pragma once

#include "qxasio/AsioTypes.h"

#include <cstdint>

// hostFeatures: 0x02 the host takes kAsioResetRequest, 0x08 kAsioBufferSizeChange. While the
// settings dialog is open, or when the host does not take a reset request, a buffer-size change
// is preferred. 0 when the host takes neither.
constexpr LONG chooseResetMessage(std::uint32_t hostFeatures, bool settingsDialogOpen)
{
    constexpr std::uint32_t kResetRequest = 0x02;
    constexpr std::uint32_t kBufferSizeChange = 0x08;
    if (!settingsDialogOpen && (hostFeatures & kResetRequest))
        return kAsioResetRequest;
    if (hostFeatures & kBufferSizeChange)
        return kAsioBufferSizeChange;
    if (hostFeatures & kResetRequest)
        return kAsioResetRequest;
    return 0;
}
