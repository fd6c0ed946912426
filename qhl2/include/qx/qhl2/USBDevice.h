// Device objects: one opened device interface each. USBDevice is the generic kind; FX2Device,
// HIDDevice and XMOSDevice add what their devices need. The Windows side of each lives in its
// owned OS part.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"
#include "qx/qhl2/USBDeviceInfo.h"

#include "win/Types.h"

#include <memory>

namespace QX::QHL2
{
class USBDevice
{
public:
    class OSImpl;

    USBDevice();
    virtual ~USBDevice();
    // Called after a successful open; empty in every kind.
    virtual void onOpened();

    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    // Opens the interface path and reads the device's information; false when either fails.
    bool open(const GP::String& path);
    void close();
    bool isOpen() const { return m_bOpen; }

    GP::u32 getKind() const { return m_nKind; }
    const GP::String& getPath() const { return m_strPath; }
    // Valid while the device is open.
    const USBDeviceInfo& getDeviceInfo() const { return m_info; }

    // One request to the driver: the Win32 error code of the request, 0 on success.
    // bytesReturned may be null; a timeoutMs of 0 means 500 ms; abortEvent may be null, else it
    // points to an event whose signal ends the wait. A request on a closed device fails with
    // ERROR_INVALID_HANDLE. Any thread may call it, also while another thread closes the device.
    GP::u32 deviceIoControl(GP::u32 code, void* in, GP::u32 inSize, void* out, GP::u32 outSize,
                            GP::u32* bytesReturned, GP::u32 timeoutMs, HANDLE* abortEvent);

    // "major.minor.patch" of the driver's version; false when it cannot be read.
    bool getDriverVersionString(GP::String& text);

    OSImpl& getOSImpl() { return *m_pOSImpl; }
    const OSImpl& getOSImpl() const { return *m_pOSImpl; }

protected:
    // For the kinds: the kind's number and its OS part, made for this object.
    USBDevice(GP::u32 kind, OSImpl* osImpl);

private:
    std::unique_ptr<OSImpl> m_pOSImpl;
    bool m_bOpen = false;
    GP::u32 m_nKind;
    GP::String m_strPath;
    USBDeviceInfo m_info;
};

// An FX2 device: its open also reads the device-features record.
class FX2Device : public USBDevice
{
public:
    class OSImpl;

    // The record built from the reply to device command 1.
    struct tDeviceFeatures
    {
        GP::u16 value = 0;
        GP::String text;
        GP::u8 bytes[13] = {};
    };

    FX2Device();

    const tDeviceFeatures& getDeviceFeatures() const { return m_features; }

private:
    friend class OSImpl;
    tDeviceFeatures m_features;
};

// A HID device: information from its HID attributes, no driver version.
class HIDDevice : public USBDevice
{
public:
    class OSImpl;

    HIDDevice();

    // OutputReportByteLength of the device's capabilities (0 when unknown).
    GP::u16 getOutputReportLength() const;
};

// An XMOS device: the generic device with a mutex of its own.
class XMOSDevice : public USBDevice
{
public:
    class OSImpl;

    XMOSDevice();
};
} // namespace QX::QHL2
