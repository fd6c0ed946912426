#pragma once
// Faults a test can inject into the host controller. Each rule matches events of one pipe (or of
// every pipe), lets `skip` of them pass and then acts on the next `count` of them.

#include "usb/IoStatus.h"
#include "usb/Urb.h"

#include <cstdint>

namespace QX::USB
{

constexpr uint8_t kAnyEndpoint = 0xFF;

enum class eFault
{
    eCompletionStatus,   // the transfer takes place but completes with ioStatus (and usbdStatus)
    eUrbStatus,          // the request completes with usbdStatus while its I/O status stays success
    ePacketStatus,       // packet packetIndex of an isochronous request fails with usbdStatus
    eRefuseSubmit,       // submitUrb refuses the request with ioStatus; no completion follows
    eDelayCompletion,    // the completion is delivered delayMicroframes later than due
    eReorderCompletion,  // the completion is delivered after the next completion of its pipe
    eFrameNumberFailure, // getCurrentFrameNumber fails with ioStatus
    eResetFailure,       // resetPipe fails with ioStatus
};

struct tFault
{
    eFault kind = eFault::eCompletionStatus;
    uint8_t endpoint = kAnyEndpoint; // endpoint address; 0 is the default pipe
    uint32_t skip = 0;
    uint32_t count = 1;
    int32_t ioStatus = kIoUnsuccessful;
    USBD_STATUS usbdStatus = USBD_STATUS_DEV_NOT_RESPONDING;
    uint32_t packetIndex = 0;
    uint32_t delayMicroframes = 8;
};

} // namespace QX::USB
