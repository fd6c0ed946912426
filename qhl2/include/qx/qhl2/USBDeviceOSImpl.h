// The Windows side of the device objects: the file handle, the per-thread OVERLAPPED cache and
// what each kind adds.
#pragma once

#include "qx/gp/CriticalSection.h"
#include "qx/qhl2/USBDevice.h"
#include "qx/qhl2/detail/OverlappedCache.h"

#include "win/Hid.h"

#include <atomic>

namespace QX::QHL2
{
class USBDevice::OSImpl
{
public:
    explicit OSImpl(USBDevice& owner);
    // Closes the handle and tears the OVERLAPPED cache down.
    virtual ~OSImpl();

    // CreateFileW for reading and writing, shared, overlapped; false when it fails.
    virtual bool open(const GP::String& path);
    virtual void close();
    // The device descriptor with its strings; a generic device falls back to the path's fields.
    virtual bool readDeviceInfo(USBDeviceInfo& info);
    // The driver's version word (cached after the first read).
    virtual bool getDriverVersion(GP::u32& version);

    // The request of USBDevice::deviceIoControl.
    GP::u32 deviceIoControl(GP::u32 code, void* in, GP::u32 inSize, void* out, GP::u32 outSize,
                            GP::u32* bytesReturned, GP::u32 timeoutMs, HANDLE* abortEvent);

    HANDLE getHandle() const { return m_hFile.load(); }
    DETAIL::OverlappedCache& getOverlappedCache() { return m_overlappedCache; }

protected:
    USBDevice& m_owner;

private:
    // Read once per request; close swaps it out before closing it, so a request that runs
    // meanwhile uses either the old handle (then failing with ERROR_INVALID_HANDLE or as
    // cancelled) or none.
    std::atomic<HANDLE> m_hFile{nullptr};
    std::atomic<GP::u32> m_nDriverVersion{0};
    DETAIL::OverlappedCache m_overlappedCache;
};

class FX2Device::OSImpl : public USBDevice::OSImpl
{
public:
    explicit OSImpl(FX2Device& owner) : USBDevice::OSImpl(owner), m_fx2(owner) {}

    // Also reads the device features; the open succeeds whatever that read gives.
    bool open(const GP::String& path) override;

private:
    void readDeviceFeatures();

    FX2Device& m_fx2;
};

class HIDDevice::OSImpl : public USBDevice::OSImpl
{
public:
    explicit OSImpl(HIDDevice& owner) : USBDevice::OSImpl(owner) {}
    ~OSImpl() override;

    // Also takes the preparsed data and the output report length; false without them.
    bool open(const GP::String& path) override;
    void close() override;
    bool readDeviceInfo(USBDeviceInfo& info) override;
    bool getDriverVersion(GP::u32& version) override;

    GP::u16 getOutputReportLength() const { return m_nOutputReportLength; }

private:
    PHIDP_PREPARSED_DATA m_pPreparsedData = nullptr;
    GP::u16 m_nOutputReportLength = 0;
};

class XMOSDevice::OSImpl : public USBDevice::OSImpl
{
public:
    explicit OSImpl(XMOSDevice& owner);
    ~OSImpl() override;

    GP::CriticalSection& getMutex() { return m_mutex; }

private:
    GP::CriticalSection m_mutex;
};

namespace DETAIL
{
// A request without a caller's OVERLAPPED block that waits for its result, on a handle opened
// with or without FILE_FLAG_OVERLAPPED: it brings a block and event of its own. The Win32 error
// code, 0 on success.
GP::u32 sendBlockingRequest(HANDLE file, GP::u32 code, const void* in, GP::u32 inSize, void* out,
                            GP::u32 outSize, GP::u32& bytesReturned);
} // namespace DETAIL
} // namespace QX::QHL2
