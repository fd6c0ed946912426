// The DPC latency meter embedded in every device object. While a client has started it, a
// one-shot timer re-arms itself every 500 us and measures by how much each run comes later
// than the granted system timer resolution; the worst lateness of every second goes into a
// ring of per-second maxima that the READ code reports.
//
// The measured values are shared by the timer (DISPATCH_LEVEL) and the control requests, so
// they are only touched under the meter's spin lock; START and STOP, which arm and stop the
// timer and ask for and give back the timer resolution, are serialised with each other by a
// gate they wait for at PASSIVE_LEVEL.
#pragma once

#include <km/Wdf.h>

class DPCLatencyCheck
{
public:
    DPCLatencyCheck();
    DPCLatencyCheck(const DPCLatencyCheck&) = delete;
    DPCLatencyCheck& operator=(const DPCLatencyCheck&) = delete;

    // Creates the meter's lock and its one-shot timer, both parented to the device, so the
    // framework deletes them (the timer first) before it frees the device object.
    NTSTATUS init(WDFDEVICE device);
    // Takes the meter's control codes and completes their requests; false for any other code.
    bool ioDeviceControl(WDFREQUEST request, size_t outputLength, size_t inputLength,
                         ULONG ioControlCode);
    // Stops the measurement and waits for a running timer callback (PASSIVE_LEVEL). The timer
    // resolution stays requested.
    void stop();

    // How many microseconds a timer run came later than expected: the time since the previous
    // run, in performance-counter ticks at frequency, less the expected interval in
    // nanoseconds. Saturates instead of overflowing, whatever the inputs.
    static LONGLONG latenessMicroseconds(LONGLONG elapsedTicks, LONGLONG frequency,
                                         ULONG expectedNanoseconds);

private:
    static constexpr ULONG HISTORY_SIZE = 64;

    static VOID onTimer(WDFTIMER timer);
    void measure();

    NTSTATUS start();
    void stopMeasurement(bool giveBackResolution);
    void completeRead(WDFREQUEST request);
    void reset();

    void enterControlGate();
    void leaveControlGate();

    UCHAR m_bRunning = 0;
    WDFTIMER m_hTimer = nullptr;
    WDFSPINLOCK m_hLock = nullptr;
    KEVENT m_controlGate;
    LONGLONG m_nSecondStart = 0; // performance counter at the start of the window; 0: none
    LONGLONG m_nLastTick = 0;    // performance counter of the previous run; 0: none
    LONGLONG m_nCurrentMaxUs = 0;
    LONGLONG m_nOverallMaxUs = 0;
    LONGLONG m_aHistoryUs[HISTORY_SIZE] = {};
    ULONG m_nResolutionNs = 0;
    ULONG m_nHistoryCounter = 0; // 0 to HISTORY_SIZE - 1
};

struct tDPCLatencyCheckPtr
{
    DPCLatencyCheck* pCheck;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tDPCLatencyCheckPtr, getDPCLatencyCheckPtr)
