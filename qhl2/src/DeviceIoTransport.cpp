// Every request to the kernel driver's control interface: an overlapped request on the device
// handle with the calling thread's OVERLAPPED block, a wait with a time-out and an optional
// abort event, and cancellation when the wait ends early.
#include "LogText.h"

#include "qx/qhl2/USBDeviceOSImpl.h"

#include <qorx4/ControlCodes.h>

#include "win/DeviceIoControl.h"
#include "win/Handles.h"
#include "win/OverlappedIo.h"
#include "win/Synch.h"
#include "win/Threads.h"

namespace QX::QHL2
{
namespace
{
constexpr GP::u32 kDefaultTimeoutMs = 500;
} // namespace

GP::u32 USBDevice::OSImpl::deviceIoControl(GP::u32 code, void* in, GP::u32 inSize, void* out,
                                           GP::u32 outSize, GP::u32* bytesReturned,
                                           GP::u32 timeoutMs, HANDLE* abortEvent)
{
    const GP::u32 timeout = timeoutMs != 0 ? timeoutMs : kDefaultTimeoutMs;
    // One handle for the whole request, even when another thread closes the device meanwhile.
    const HANDLE file = m_hFile.load();
    DETAIL::OverlappedCache::tEntry* entry = m_overlappedCache.get(GetCurrentThreadId());
    OVERLAPPED& overlapped = entry->overlappedB;
    if (!ResetEvent(entry->hEventB))
        return GetLastError();

    DWORD localCount = 0;
    DWORD* count = bytesReturned ? bytesReturned : &localCount;
    if (DeviceIoControl(file, code, in, inSize, out, outSize, count, &overlapped))
        return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_GEN_FAILURE && code == IOCTL_USB_MIDI_TO_CLIENT)
        return 0;
    if (error != ERROR_IO_PENDING)
        return error;

    DWORD result;
    if (abortEvent)
    {
        const HANDLE handles[2] = {entry->hEventB, *abortEvent};
        result = WaitForMultipleObjects(2, handles, FALSE, timeout);
    }
    else
    {
        result = WaitForSingleObject(entry->hEventB, timeout);
    }

    if (result != WAIT_OBJECT_0)
    {
        if (result == WAIT_OBJECT_0 + 1)
        {
            result = ERROR_CANCELLED;
        }
        else
        {
            DETAIL::logUSBDevice(DETAIL::formatLogText("deviceIoControl timed out after %1% ms)",
                                                       {std::to_string(timeout)}));
        }
        if (!CancelIo(file))
        {
            DETAIL::logUSBDevice(
                DETAIL::formatLogText("CancelIo (deviceIoControl) failed (GetLastError() == %1%L)",
                                      {std::to_string(GetLastError())}));
        }
        // The cancelled request may still be completing: until it has, it may write the
        // caller's buffers and this thread's block and event, which the caller and this
        // thread's next request are about to use. Wait for it.
        DWORD ignored = 0;
        GetOverlappedResult(file, &overlapped, &ignored, TRUE);
        return result;
    }

    if (!GetOverlappedResult(file, &overlapped, count, FALSE))
        return GetLastError();
    return 0;
}

namespace DETAIL
{
GP::u32 sendBlockingRequest(HANDLE file, GP::u32 code, const void* in, GP::u32 inSize, void* out,
                            GP::u32 outSize, GP::u32& bytesReturned)
{
    bytesReturned = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return GetLastError();
    DWORD count = 0;
    GP::u32 error = 0;
    if (!DeviceIoControl(file, code, const_cast<void*>(in), inSize, out, outSize, &count,
                         &overlapped))
    {
        error = GetLastError();
        if (error == ERROR_IO_PENDING)
            error = GetOverlappedResult(file, &overlapped, &count, TRUE) ? 0 : GetLastError();
    }
    CloseHandle(overlapped.hEvent);
    if (error == 0)
        bytesReturned = count;
    return error;
}
} // namespace DETAIL
} // namespace QX::QHL2
