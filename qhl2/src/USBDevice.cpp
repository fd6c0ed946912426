/*
 * A device opens its path through an implementation object that owns the overlapped handle and the
 * per-thread request blocks, then reads its identity. The FX2, HID and XMOS kinds each install an
 * implementation of their own, which adds to opening, closing or reading. Requests go through
 * deviceIoControl, which waits with a time-out. The driver version is fetched once with a blocking
 * request and then cached.
 */
#include "qx/qhl2/USBDevice.h"

#include "qx/qhl2/USBDeviceFactoryOSImpl.h"
#include "qx/qhl2/USBDeviceOSImpl.h"

#include <qorx4/ControlCodes.h>

#include "win/Files.h"
#include "win/Handles.h"
#include "win/OverlappedIo.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace QX::QHL2
{
namespace
{
constexpr GP::u32 kDriverVersionLength = 12;
} // namespace

// Delegates with no implementation first, because the implementation takes a reference to this
// finished object.
USBDevice::USBDevice() : USBDevice(eDeviceType_USB, nullptr)
{
    m_pOSImpl.reset(new OSImpl(*this));
}

// The device takes ownership of osImpl.
USBDevice::USBDevice(GP::u32 kind, OSImpl* osImpl) : m_pOSImpl(osImpl), m_nKind(kind) {}

USBDevice::~USBDevice() = default;

void USBDevice::onOpened() {}

bool USBDevice::open(const GP::String& path)
{
    if (!m_pOSImpl->open(path))
        return false;
    // Marked open and given its path before the identity is read, since the implementation falls
    // back to that path for the ids of plain USB devices.
    m_bOpen = true;
    m_strPath = path;
    if (m_pOSImpl->readDeviceInfo(m_info))
    {
        onOpened();
        return true;
    }
    // A device whose identity can't be read is closed again and reported as not opened.
    m_pOSImpl->close();
    m_bOpen = false;
    return false;
}

void USBDevice::close()
{
    m_strPath.clear();
    m_bOpen = false;
    m_pOSImpl->close();
}

GP::u32 USBDevice::deviceIoControl(GP::u32 code, void* in, GP::u32 inSize, void* out,
                                   GP::u32 outSize, GP::u32* bytesReturned, GP::u32 timeoutMs,
                                   HANDLE* abortEvent)
{
    return m_pOSImpl->deviceIoControl(code, in, inSize, out, outSize, bytesReturned, timeoutMs,
                                      abortEvent);
}

bool USBDevice::getDriverVersionString(GP::String& text)
{
    GP::u32 version = 0;
    if (!m_pOSImpl->getDriverVersion(version))
        return false;
    char narrow[32];
    // Formats the top three bytes of the cached word, highest first, and ignores the low byte; for
    // example, 0x01020300 gives "1.2.3".
    std::snprintf(narrow, sizeof narrow, "%d.%d.%d", static_cast<int>((version >> 24) & 0xFF),
                  static_cast<int>((version >> 16) & 0xFF),
                  static_cast<int>((version >> 8) & 0xFF));
    text = GP::String::fromAscii(narrow);
    return true;
}

// Only the second event of each thread's block is created, which is the one deviceIoControl resets
// and waits on.
USBDevice::OSImpl::OSImpl(USBDevice& owner)
    : m_owner(owner), m_overlappedCache(DETAIL::OverlappedCache::kEventB)
{
}

USBDevice::OSImpl::~OSImpl()
{
    // Closes the handle before teardown closes the per-thread events; the qualified call runs this
    // class's close.
    OSImpl::close();
    m_overlappedCache.teardown();
}

bool USBDevice::OSImpl::open(const GP::String& path)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        // A failed open leaves a null handle, not INVALID_HANDLE_VALUE.
        m_hFile.store(nullptr);
        return false;
    }
    m_hFile.store(file);
    return true;
}

void USBDevice::OSImpl::close()
{
    // The exchange means a given handle is closed by just one caller.
    if (const HANDLE file = m_hFile.exchange(nullptr))
        CloseHandle(file);
}

bool USBDevice::OSImpl::readDeviceInfo(USBDeviceInfo& info)
{
    // Only devices of the plain USB kind fall back to ids parsed from the path when the descriptor
    // can't be read.
    if (USBDeviceFactory::OSImpl::readDeviceDescriptor(getHandle(), info, true))
        return true;
    if (m_owner.getKind() != eDeviceType_USB)
        return false;
    return USBDeviceFactory::OSImpl::parseDevicePath(m_owner.getPath(), info);
}

bool USBDevice::OSImpl::getDriverVersion(GP::u32& version)
{
    // Zero means the version has not been read yet, so a version that reads as zero is asked for
    // again on each call; this request waits without a time-out.
    if (m_nDriverVersion.load() == 0)
    {
        GP::u8 reply[kDriverVersionLength] = {};
        GP::u32 returned = 0;
        if (DETAIL::sendBlockingRequest(getHandle(), IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0,
                                        reply, sizeof reply, returned) != 0 ||
            returned < kDriverVersionLength)
            return false;
        // Reply bytes 2, 3 and 4 become the top three bytes of the word; the low byte stays 0.
        m_nDriverVersion.store(static_cast<GP::u32>(reply[2]) << 24 |
                               static_cast<GP::u32>(reply[3]) << 16 |
                               static_cast<GP::u32>(reply[4]) << 8);
    }
    version = m_nDriverVersion.load();
    return true;
}

// FX2 devices.

FX2Device::FX2Device() : USBDevice(eDeviceType_FX2, new OSImpl(*this)) {}

bool FX2Device::OSImpl::open(const GP::String& path)
{
    // A failed feature read still leaves the device open, and its features keep their previous
    // values.
    if (!USBDevice::OSImpl::open(path))
        return false;
    readDeviceFeatures();
    return true;
}

void FX2Device::OSImpl::readDeviceFeatures()
{
    constexpr GP::u32 kReplyLength = 15;
    // The record reads the reply up to byte 13; a shorter reply fills nothing.
    constexpr GP::u32 kBytesRead = 14;
    GP::u8 command[2] = {1, 0};
    GP::u8 reply[kReplyLength] = {};
    GP::u32 returned = 0;
    // A time-out of 0 selects the default one inside deviceIoControl.
    if (m_owner.deviceIoControl(IOCTL_USB_SEND_MESSAGE, command, sizeof command, reply,
                                sizeof reply, &returned, 0, nullptr) != 0 ||
        returned < kBytesRead)
        return;
    FX2Device::tDeviceFeatures& features = m_fx2.m_features;
    features.value = reply[3];
    features.text.clear();
    // The record mixes reply bytes with fixed values, and three pairs of reply bytes are copied in
    // swapped order.
    const GP::u8 bytes[13] = {reply[4], 5,        reply[5],  2,         reply[6],  reply[7], 0,
                              reply[9], reply[8], reply[11], reply[10], reply[13], reply[12]};
    std::copy(std::begin(bytes), std::end(bytes), features.bytes);
}

// HID devices.

HIDDevice::HIDDevice() : USBDevice(eDeviceType_HID, new OSImpl(*this)) {}

GP::u16 HIDDevice::getOutputReportLength() const
{
    // The cast holds because the HIDDevice constructor always installs a HIDDevice::OSImpl.
    return static_cast<const OSImpl&>(getOSImpl()).getOutputReportLength();
}

HIDDevice::OSImpl::~OSImpl()
{
    // This class's own close runs here so that the preparsed data is freed; the base destructor's
    // qualified call would only close the handle.
    close();
}

bool HIDDevice::OSImpl::open(const GP::String& path)
{
    if (!USBDevice::OSImpl::open(path))
        return false;
    PHIDP_PREPARSED_DATA data = nullptr;
    // Opening needs the preparsed data, and without it the handle is closed again; if reading the
    // capabilities fails, the device still opens and the output report length is left as it was.
    if (HidD_GetPreparsedData(getHandle(), &data) && data)
    {
        m_pPreparsedData = data;
        HIDP_CAPS caps{};
        if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS)
            m_nOutputReportLength = caps.OutputReportByteLength;
        return true;
    }
    m_pPreparsedData = nullptr;
    USBDevice::OSImpl::close();
    return false;
}

void HIDDevice::OSImpl::close()
{
    if (m_pPreparsedData)
    {
        HidD_FreePreparsedData(m_pPreparsedData);
        m_pPreparsedData = nullptr;
    }
    USBDevice::OSImpl::close();
}

bool HIDDevice::OSImpl::readDeviceInfo(USBDeviceInfo& info)
{
    return USBDeviceFactory::OSImpl::readHIDAttributes(getHandle(), info, true);
}

// HID devices report no driver version, so getDriverVersionString fails for them.
bool HIDDevice::OSImpl::getDriverVersion(GP::u32& version)
{
    return false;
}

// XMOS devices.

XMOSDevice::XMOSDevice() : USBDevice(eDeviceType_XMOS, new OSImpl(*this)) {}

XMOSDevice::OSImpl::OSImpl(XMOSDevice& owner) : USBDevice::OSImpl(owner)
{
    // The mutex is created and destroyed together with the implementation.
    m_mutex.create();
}

XMOSDevice::OSImpl::~OSImpl()
{
    m_mutex.destroy();
}
} // namespace QX::QHL2
