// The host probe driver as a client process uses it: discovery, opening and buffered calls
// through the Win32 stand-in.
#pragma once

#include "HostProbeCodes.h"

#include "win/DeviceErrors.h"
#include "win/DeviceIoControl.h"
#include "win/Files.h"
#include "win/Guid.h"
#include "win/Handles.h"
#include "win/OverlappedIo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace probeclient
{
GUID probeClass();

// The interface paths of a class, as SetupAPI lists them now.
std::vector<std::u16string> listInterfaces(const GUID& interfaceClass);

// Opens a path (INVALID_HANDLE_VALUE with the last error on failure).
HANDLE open(const std::u16string& path, bool overlapped = false);
// Opens the first probe interface.
HANDLE openProbe(bool overlapped = false);

struct tCall
{
    bool ok = false;
    DWORD error = 0; // GetLastError after a failure
    DWORD bytes = 0;
    std::vector<std::uint8_t> output; // the first bytes returned
};

// One synchronous DeviceIoControl with an output buffer of outputLength bytes.
tCall call(HANDLE device, DWORD code, const std::vector<std::uint8_t>& input = {},
           DWORD outputLength = 0);

// The probe's counters, read on the handle given.
hostprobe::tProbeStats stats(HANDLE device);

template <class T> std::vector<std::uint8_t> bytesOf(const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    return std::vector<std::uint8_t>(p, p + sizeof(T));
}
} // namespace probeclient
