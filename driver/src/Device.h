// The base of every device object: one virtual operation per framework callback, in slot
// order, which the class layers above override.
#pragma once

#include "DPCLatencyCheck.h"
#include "PoolObject.h"

#include <km/Wdf.h>
#include <km/wdf/ChildDevice.h>

class Device : public PoolObject
{
public:
    Device();
    // Gives back any timer resolution the device asked for.
    virtual ~Device();                                 // 0
    virtual NTSTATUS init(PWDFDEVICE_INIT deviceInit); // 1
    virtual NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw,
                                     WDFCMRESLIST resourcesTranslated);        // 2
    virtual NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated);        // 3
    virtual NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState);      // 4
    virtual NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState);         // 5
    virtual void setupRequestAttributes(WDF_OBJECT_ATTRIBUTES& attributes);    // 6
    virtual void setupFileObjectAttributes(WDF_OBJECT_ATTRIBUTES& attributes); // 7
    virtual void ioDeviceControl(WDFREQUEST request, size_t outputBufferLength,
                                 size_t inputBufferLength, ULONG ioControlCode); // 8
    virtual void ioStop(WDFREQUEST request, ULONG actionFlags);                  // 9
    virtual GUID getDeviceInterfaceGUID();                                       // 10
    virtual void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject);       // 11
    virtual void fileCleanup(WDFFILEOBJECT fileObject);                          // 12
    virtual void fileClose(WDFFILEOBJECT fileObject);                            // 13
    virtual NTSTATUS selfManagedIoInit();                                        // 14
    virtual NTSTATUS selfManagedIoSuspend();                                     // 15
    virtual NTSTATUS selfManagedIoRestart();                                     // 16
    virtual void selfManagedIoFlush();                                           // 17
    virtual void selfManagedIoCleanup();                                         // 18

    static const char* statusName(NTSTATUS status);

    // Creates a static child of this device (a bus-extender device object of its own) with
    // the device id, hardware id and compatible id enumerator + "\\" + hardwareId, the
    // instance id, and the description and location in locale 1033 (PASSIVE_LEVEL).
    NTSTATUS createChildDevice(PCWSTR enumerator, PCWSTR hardwareId, PCWSTR location,
                               PCWSTR description, PCWSTR instance, WDFDEVICE* child);
    // Offers record, whose standard head is filled here (size, version, no context, reference
    // routines that do nothing), as the query interface type on device.
    static NTSTATUS registerInterface(WDFDEVICE device, PINTERFACE record, USHORT size,
                                      USHORT version, const GUID& type);

    WDFDEVICE getDevice() const { return m_hDevice; }

protected:
    WDFDEVICE m_hDevice = nullptr;
    DPCLatencyCheck m_dpcLatencyCheck;
};

// Context of the framework device: the driver's object for it.
struct tDevicePtr
{
    Device* pDevice;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tDevicePtr, getDevicePtr)
