// Objects that answer DeviceIoControl. Each kind of device the stand-in opens derives from
// IoControlTarget; DeviceIoControl finds it through the handle.
#pragma once

#include "../handles/KernelObject.h"
#include "win/DeviceIoControl.h"

namespace qxwin::detail
{
class IoControlTarget : public KernelObject
{
public:
    // Serves one request and sets the last error on failure. bytesReturned is what the request
    // gives back in outBuffer.
    virtual BOOL ioControl(DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                           LPVOID outBuffer, DWORD outBufferSize, DWORD& bytesReturned) = 0;
};
} // namespace qxwin::detail
