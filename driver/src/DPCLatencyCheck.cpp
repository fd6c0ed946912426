/*
 * Measures DPC latency with a WDF timer that re-arms itself. START asks for 1 ms resolution, keeps
 * the granted resolution in nanoseconds as the expected interval, and arms the timer. Each run,
 * under the spin lock, compares the time since the previous run with that interval and folds the
 * lateness into per-second, overall and ring maxima. STOP clears the running flag under the lock
 * and then stops the timer, waiting for any callback in progress. READ copies a snapshot taken
 * under the lock.
 */
#include "DPCLatencyCheck.h"

#include "Diagnostics.h"
#include "StatusNames.h"

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

// Timer resolution the meter asks for: 1 ms in 100 ns units.
constexpr ULONG REQUESTED_RESOLUTION = 10000;
// A granted resolution this coarse (over 2 ms) means another component keeps the clock coarse,
// so a late run says nothing about DPC latency.
constexpr ULONG COARSEST_TRUSTED_RESOLUTION = 20001;
// Lateness above which the meter checks whether the resolution is still granted.
constexpr LONGLONG RECHECK_LATENESS_US = 10000;
// Due times, relative, in 100 ns units.
constexpr LONGLONG FIRST_RUN_DUE = -10000; // 1 ms
constexpr LONGLONG NEXT_RUN_DUE = -5000;   // 500 us

constexpr LONGLONG NANOSECONDS_PER_SECOND = 1000000000;
constexpr ULONG RESOLUTION_UNIT_NS = 100;

// Multiplies in 64 bits and clamps to ULONG; for example, 10000 gives 1,000,000 ns.
ULONG resolutionInNanoseconds(ULONG granted)
{
    ULONGLONG nanoseconds = static_cast<ULONGLONG>(granted) * RESOLUTION_UNIT_NS;
    return static_cast<ULONG>(std::min<ULONGLONG>(nanoseconds, std::numeric_limits<ULONG>::max()));
}

} // namespace

DPCLatencyCheck::DPCLatencyCheck()
{
    // The event is auto-reset and starts signalled. Each wait takes the gate and closes it again,
    // so only one START or STOP runs between enter and leave.
    KeInitializeEvent(&m_controlGate, SynchronizationEvent, TRUE);
}

NTSTATUS DPCLatencyCheck::init(WDFDEVICE device)
{
    // The lock is created first so that the framework deletes the timer, and with it any run
    // of the callback, before the lock.
    WDF_OBJECT_ATTRIBUTES lockAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&lockAttributes);
    lockAttributes.ParentObject = device;
    NTSTATUS status = WdfSpinLockCreate(&lockAttributes, &m_hLock);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("DPCLatencyCheck::init: WdfSpinLockCreate() failed with status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusNameOf(status));
        m_hLock = nullptr;
        return status;
    }

    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT(&config, onTimer);
    config.AutomaticSerialization = TRUE;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tDPCLatencyCheckPtr);
    attributes.ParentObject = device;
    status = WdfTimerCreate(&config, &attributes, &m_hTimer);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("DPCLatencyCheck::init: WdfTimerCreate() failed with status status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusNameOf(status));
        m_hTimer = nullptr;
        return status;
    }
    // The timer context carries the back pointer that onTimer uses to reach this meter.
    getDPCLatencyCheckPtr(m_hTimer)->pCheck = this;
    return STATUS_SUCCESS;
}

bool DPCLatencyCheck::ioDeviceControl(WDFREQUEST request, size_t outputLength, size_t inputLength,
                                      ULONG ioControlCode)
{
    switch (ioControlCode)
    {
    case IOCTL_DPC_LATENCY_START:
    case IOCTL_DPC_LATENCY_STOP:
    case IOCTL_DPC_LATENCY_READ:
    case IOCTL_DPC_LATENCY_RESET:
        break;
    default:
        return false;
    }
    // If init failed, the meter's codes are still answered, with STATUS_INVALID_DEVICE_STATE.
    if (m_hTimer == nullptr || m_hLock == nullptr)
    {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return true;
    }
    switch (ioControlCode)
    {
    case IOCTL_DPC_LATENCY_START:
        WdfRequestComplete(request, start());
        break;
    case IOCTL_DPC_LATENCY_STOP:
        // A client's STOP also gives back the resolution that START requested; stop() keeps it.
        stopMeasurement(true);
        WdfRequestComplete(request, STATUS_SUCCESS);
        break;
    case IOCTL_DPC_LATENCY_READ:
        completeRead(request);
        break;
    case IOCTL_DPC_LATENCY_RESET:
        reset();
        WdfRequestComplete(request, STATUS_SUCCESS);
        break;
    }
    return true;
}

void DPCLatencyCheck::stop()
{
    if (m_hTimer != nullptr && m_hLock != nullptr)
    {
        stopMeasurement(false);
    }
}

LONGLONG DPCLatencyCheck::latenessMicroseconds(LONGLONG elapsedTicks, LONGLONG frequency,
                                               ULONG expectedNanoseconds)
{
    if (frequency <= 0)
    {
        return 0;
    }
    // The counter never runs backwards; a negative difference can only come from a torn
    // value and is read as no time at all.
    __int128 elapsed = std::max<LONGLONG>(elapsedTicks, 0);
    // 128-bit math keeps elapsed × 10^9 from overflowing. For example, 30,000 ticks at 10 MHz are
    // 3,000,000 ns; less an expected 1,000,000 ns, that leaves 2,000 us. A run that comes early
    // gives a negative value.
    __int128 nanoseconds = elapsed * NANOSECONDS_PER_SECOND / frequency;
    __int128 microseconds = (nanoseconds - expectedNanoseconds) / 1000;
    return static_cast<LONGLONG>(
        std::min<__int128>(microseconds, std::numeric_limits<LONGLONG>::max()));
}

VOID DPCLatencyCheck::onTimer(WDFTIMER timer)
{
    tDPCLatencyCheckPtr* context = getDPCLatencyCheckPtr(timer);
    if (context == nullptr || context->pCheck == nullptr)
    {
        return;
    }
    context->pCheck->measure();
}

void DPCLatencyCheck::measure()
{
    WdfSpinLockAcquire(m_hLock);
    if (m_bRunning == 0)
    {
        WdfSpinLockRelease(m_hLock);
        return;
    }
    LARGE_INTEGER frequency;
    LARGE_INTEGER now = KeQueryPerformanceCounter(&frequency);
    // A zero start means no window is open, so this run opens a new one-second window.
    if (m_nSecondStart == 0)
    {
        m_nSecondStart = now.QuadPart;
    }
    // If there has been no previous run since START or STOP, this run only records its tick.
    if (m_nLastTick != 0)
    {
        LONGLONG lateness =
            latenessMicroseconds(now.QuadPart - m_nLastTick, frequency.QuadPart, m_nResolutionNs);
        // A lateness over 10 ms prompts a fresh request for 1 ms resolution. If the resolution
        // then reported is 20001 or more in 100 ns units, the sample counts as 0.
        if (lateness > RECHECK_LATENESS_US &&
            ExSetTimerResolution(REQUESTED_RESOLUTION, TRUE) >= COARSEST_TRUSTED_RESOLUTION)
        {
            lateness = 0;
        }
        m_nCurrentMaxUs = std::max(m_nCurrentMaxUs, lateness);
        // After more than a second of ticks, the window maximum goes into the overall maximum and
        // into the ring slot LATENCY_REPORT_MAX_SECONDS ahead of the counter. The counter then
        // advances.
        if (now.QuadPart - m_nSecondStart > frequency.QuadPart)
        {
            m_nOverallMaxUs = std::max(m_nOverallMaxUs, m_nCurrentMaxUs);
            m_aHistoryUs[(m_nHistoryCounter + LATENCY_REPORT_MAX_SECONDS) % HISTORY_SIZE] =
                m_nCurrentMaxUs;
            m_nSecondStart = 0;
            m_nCurrentMaxUs = 0;
            m_nHistoryCounter = (m_nHistoryCounter + 1) % HISTORY_SIZE;
        }
    }
    m_nLastTick = now.QuadPart;
    // Re-armed under the lock, so that a stop that has cleared the running flag and then stops
    // the timer cannot be overtaken by this run.
    WdfTimerStart(m_hTimer, NEXT_RUN_DUE);
    WdfSpinLockRelease(m_hLock);
}

NTSTATUS DPCLatencyCheck::start()
{
    enterControlGate();
    // The granted value, in 100 ns units, becomes the expected interval. m_nLastTick is cleared so
    // the first run measures nothing, while the window, ring and maxima carry over.
    ULONG granted = ExSetTimerResolution(REQUESTED_RESOLUTION, TRUE);
    WdfSpinLockAcquire(m_hLock);
    m_nLastTick = 0;
    m_nResolutionNs = resolutionInNanoseconds(granted);
    m_bRunning = 1;
    WdfTimerStart(m_hTimer, FIRST_RUN_DUE);
    WdfSpinLockRelease(m_hLock);
    leaveControlGate();
    return STATUS_SUCCESS;
}

void DPCLatencyCheck::stopMeasurement(bool giveBackResolution)
{
    enterControlGate();
    WdfSpinLockAcquire(m_hLock);
    m_nLastTick = 0;
    m_bRunning = 0;
    WdfSpinLockRelease(m_hLock);
    // This is called after the lock is released, and it waits, so a callback already in progress
    // finishes first.
    WdfTimerStop(m_hTimer, TRUE);
    if (giveBackResolution)
    {
        ExSetTimerResolution(0, FALSE);
    }
    leaveControlGate();
}

void DPCLatencyCheck::completeRead(WDFREQUEST request)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    NTSTATUS status =
        WdfRequestRetrieveOutputBuffer(request, LATENCY_REPORT_MIN_SIZE, &buffer, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(request, status);
        return;
    }

    tLatencyReport report;
    std::memset(&report, 0, sizeof(report));
    report.version = LATENCY_REPORT_VERSION;
    WdfSpinLockAcquire(m_hLock);
    report.running = m_bRunning;
    report.overallMaxUs = static_cast<uint64_t>(m_nOverallMaxUs);
    if (m_bRunning != 0)
    {
        // Room for whole entries after the header, the most recent ones, oldest first.
        report.count =
            static_cast<uint32_t>(std::min<size_t>(length / 8 - 4, LATENCY_REPORT_MAX_SECONDS));
        for (uint32_t j = 0; j < report.count; ++j)
        {
            // With the write offset used in measure, j = count - 1 reads the second that closed
            // last. Slots that were never written read 0.
            report.secondMaxUs[j] = static_cast<uint64_t>(
                m_aHistoryUs[(m_nHistoryCounter + LATENCY_REPORT_MAX_SECONDS - report.count + j) %
                             HISTORY_SIZE]);
        }
    }
    WdfSpinLockRelease(m_hLock);

    // A stopped meter returns only the minimal report with count 0, which fits the checked buffer.
    size_t bytes = report.running != 0 ? latencyReportSize(report.count) : LATENCY_REPORT_MIN_SIZE;
    std::memcpy(buffer, &report, bytes);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, bytes);
}

void DPCLatencyCheck::reset()
{
    WdfSpinLockAcquire(m_hLock);
    // Only the overall maximum is cleared; the ring and the current window stay.
    m_nOverallMaxUs = 0;
    WdfSpinLockRelease(m_hLock);
}

void DPCLatencyCheck::enterControlGate()
{
    // Waits with no timeout, so START and STOP run at PASSIVE_LEVEL.
    KeWaitForSingleObject(&m_controlGate, Executive, KernelMode, FALSE, nullptr);
}

void DPCLatencyCheck::leaveControlGate()
{
    KeSetEvent(&m_controlGate, 0, FALSE);
}
