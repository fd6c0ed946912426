#pragma once
// What the controller's files share about URB records: how a USBD status maps to an I/O status,
// which functions go to the default pipe, and where every transfer record keeps its buffer.

#include "usb/Urb.h"

#include <cstdint>

namespace QX::USB::detail
{

inline constexpr uint32_t kMicroframesPerFrame = 8;

int32_t ioStatusFor(USBD_STATUS status);
bool isControlFunction(uint16_t function);

// The fields every transfer record keeps at the same offsets.
struct TransferFields
{
    uint32_t* transferBufferLength;
    void* transferBuffer;
    void* transferBufferMdl;
};

TransferFields transferFields(URB* urb);

} // namespace QX::USB::detail
