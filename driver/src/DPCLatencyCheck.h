// The DPC latency meter embedded in every device object: its timer and its running state.
// Its control codes are not answered yet (ioDeviceControl takes none), so they reach the end
// of the device's dispatch chain.
#pragma once

#include <km/Wdf.h>

class DPCLatencyCheck
{
public:
    // Creates the meter's one-shot timer, parented to the device.
    NTSTATUS init(WDFDEVICE device);
    // Takes the meter's control codes and completes their requests; false for any other code.
    bool ioDeviceControl(WDFREQUEST request, size_t outputLength, size_t inputLength,
                         ULONG ioControlCode);
    // Stops the measurement and waits for a running timer callback.
    void stop();

private:
    static VOID onTimer(WDFTIMER timer);

    UCHAR m_bRunning = 0;
    WDFTIMER m_hTimer = nullptr;
};

struct tDPCLatencyCheckPtr
{
    DPCLatencyCheck* pCheck;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tDPCLatencyCheckPtr, getDPCLatencyCheckPtr)
