/*
 * Implements HID queries over device-file handles. Each query resolves the handle to a DeviceFile,
 * holds its connection, and reads the connection's HID description. Preparsed data is a heap block
 * holding a snapshot of the capabilities. Every block handed out is recorded in a mutex-guarded
 * set, so HidP_GetCaps and HidD_FreePreparsedData accept only pointers that were returned and not
 * yet freed.
 */
#include "../devio/DeviceFile.h"

#include "win/Errors.h"
#include "win/Hid.h"

#include <cstring>
#include <mutex>
#include <set>

// Preparsed data: the capabilities of the device at the time it was asked for.
struct _HIDP_PREPARSED_DATA
{
    // Only the fields filled in HidD_GetPreparsedData are set; the rest stay zero.
    HIDP_CAPS caps;
};

namespace
{
// {4D1E55B2-F16F-11CF-88CB-001111000030}
constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

struct tPreparsedBlocks
{
    std::mutex lock;
    std::set<const _HIDP_PREPARSED_DATA*> live;
};

tPreparsedBlocks& preparsedBlocks()
{
    static tPreparsedBlocks* instance = new tPreparsedBlocks; // lives until the process ends
    return *instance;
}

// The description of the HID device a handle names; null with the last error set otherwise.
const qxwin::tHidDeviceDescription* describe(HANDLE device,
                                             std::shared_ptr<qxwin::DeviceConnection>& keep)
{
    const std::shared_ptr<qxwin::detail::DeviceFile> file =
        qxwin::detail::referenceDeviceFile(device);
    if (!file)
    {
        // A valid handle of another kind gives ERROR_INVALID_FUNCTION; an unknown one gives
        // ERROR_INVALID_HANDLE.
        SetLastError(qxwin::detail::referenceHandle(device) ? ERROR_INVALID_FUNCTION
                                                            : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The description comes from this connection, so callers keep keep alive for as long as they
    // read it.
    keep = file->connection();
    const qxwin::tHidDeviceDescription* description = keep->hidDescription();
    if (!description)
        SetLastError(ERROR_INVALID_FUNCTION);
    return description;
}

BOOLEAN copyString(HANDLE device, std::u16string qxwin::tHidDeviceDescription::*field, PVOID buffer,
                   ULONG bufferLength)
{
    std::shared_ptr<qxwin::DeviceConnection> keep;
    const qxwin::tHidDeviceDescription* description = describe(device, keep);
    if (!description)
        return FALSE;
    // The member pointer selects the manufacturer, product or serial-number string.
    const std::u16string& text = description->*field;
    if (text.empty())
    {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // The terminator is copied too. Example: "ABC" needs (3 + 1) × 2 = 8 bytes, and bufferLength
    // counts bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    // Nothing is copied when the buffer is null or too small.
    if (!buffer || bufferLength < bytes)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), bytes);
    return TRUE;
}
} // namespace

void HidD_GetHidGuid(LPGUID hidGuid)
{
    // A null pointer is ignored.
    if (hidGuid)
        *hidGuid = kHidInterfaceClass;
}

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes)
{
    if (!attributes)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<qxwin::DeviceConnection> keep;
    const qxwin::tHidDeviceDescription* description = describe(device, keep);
    if (!description)
        return FALSE;
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    attributes->VendorID = description->vendorId;
    attributes->ProductID = description->productId;
    attributes->VersionNumber = description->versionNumber;
    return TRUE;
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG bufferLength)
{
    return copyString(device, &qxwin::tHidDeviceDescription::manufacturer, buffer, bufferLength);
}

BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG bufferLength)
{
    return copyString(device, &qxwin::tHidDeviceDescription::product, buffer, bufferLength);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG bufferLength)
{
    return copyString(device, &qxwin::tHidDeviceDescription::serialNumber, buffer, bufferLength);
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsedData)
{
    if (!preparsedData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<qxwin::DeviceConnection> keep;
    const qxwin::tHidDeviceDescription* description = describe(device, keep);
    if (!description)
        return FALSE;
    // Value-initialized, so capability fields not set below are zero. The block is owned by the
    // caller until HidD_FreePreparsedData.
    auto* block = new _HIDP_PREPARSED_DATA{};
    block->caps.Usage = description->usage;
    block->caps.UsagePage = description->usagePage;
    block->caps.InputReportByteLength = description->inputReportByteLength;
    block->caps.OutputReportByteLength = description->outputReportByteLength;
    block->caps.FeatureReportByteLength = description->featureReportByteLength;
    {
        tPreparsedBlocks& blocks = preparsedBlocks();
        std::lock_guard guard(blocks.lock);
        blocks.live.insert(block);
    }
    *preparsedData = block;
    return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData)
{
    {
        tPreparsedBlocks& blocks = preparsedBlocks();
        std::lock_guard guard(blocks.lock);
        // An unknown or already-freed pointer is refused before delete, so a double free returns
        // FALSE instead of deleting twice.
        if (blocks.live.erase(preparsedData) == 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    delete preparsedData;
    return TRUE;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities)
{
    tPreparsedBlocks& blocks = preparsedBlocks();
    // The lock stays held during the copy, so a concurrent free cannot delete the block mid-read.
    std::lock_guard guard(blocks.lock);
    if (!capabilities || blocks.live.count(preparsedData) == 0)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    *capabilities = preparsedData->caps;
    return HIDP_STATUS_SUCCESS;
}
