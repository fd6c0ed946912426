// The driver object: created at driver entry, one per loaded driver; the framework's driver
// callbacks reach it through the single instance.
#pragma once

#include "PoolObject.h"

#include <km/Wdf.h>

class Device;

class Driver : public PoolObject
{
public:
    Driver();
    virtual ~Driver(); // 0
    // Creates the framework driver and becomes the single instance.
    virtual NTSTATUS entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath); // 1
    // The device object for a new device, or null when it cannot be allocated.
    virtual Device* createDevice() = 0; // 2
    // Forgets the single instance.
    virtual void unload(); // 3
    // Creates and initialises the device object of a device arrival.
    virtual NTSTATUS addDevice(PWDFDEVICE_INIT deviceInit); // 4

    static Driver* getInstance();
    WDFDRIVER getDriver() const { return m_hDriver; }

protected:
    WDFDRIVER m_hDriver = nullptr;
};

// The driver of this system.
class AudioDriver : public Driver
{
public:
    Device* createDevice() override;
};
