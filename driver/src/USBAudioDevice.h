// The streaming engine: the class layer that turns the USB device into a shared, low-latency
// output for several clients at once. It keeps the stream format and the buffer configuration,
// the clients (shared-buffer clients of open handles and the kernel-streaming client of the
// child device), the start and stop state machine, the panic state with its recovery, the
// status counters and the reset reasons that tell clients to rebuild their buffers.
//
// Locking: the client list and its counts are guarded by the client-list spin lock, which the
// output step holds for its whole walk; the state word, the counters, the period counters of the
// shared buffers and the reset reasons change by interlocked operations; the passive operations
// (register, unregister, map, unmap, cleanup, rate and configuration changes, start, stop,
// recovery, suspend and restart) are serialised by one passive lock, each to its end.
#pragma once

#include "ClientList.h"
#include "IsocUSBRequestQueue.h"
#include "PassiveLock.h"
#include "StatusCounters.h"
#include "StreamTiming.h"
#include "StreamingState.h"
#include "USBDevice.h"

#include <km/Wdf.h>

#include <qorx4/AudioBuffer.h>
#include <qorx4/ControlRecords.h>

// The stream's sample rate, format code (255 = not set), input and output channel counts.
struct tStreamFormat
{
    ULONG sampleRate;
    ULONG format;
    ULONG inputs;
    ULONG outputs;
};

inline constexpr ULONG STREAM_FORMAT_NOT_SET = 255;
// Frames per channel of the mix ring and of the kernel-streaming client's out ring.
inline constexpr ULONG MIX_RING_FRAMES = 5632;
inline constexpr ULONG KERNEL_STREAMING_IN_FRAMES = 1920;
// Kind-1 clients notified of one reset, at most.
inline constexpr ULONG MAX_NOTIFIED_CLIENTS = 32;
// Panic recovery: the timer's period, the delay after a pipe that could not be restarted, and
// the ticks after which recovery gives up and leaves the engine idle.
inline constexpr LONGLONG PANIC_RECOVERY_DELAY_MS = 100;
inline constexpr LONGLONG PANIC_RECOVERY_RESTART_FAILURE_DELAY_MS = 1000;
inline constexpr ULONG PANIC_RECOVERY_MAX_TICKS = 20;

// The class layer below the engine.
using USBAudioDeviceBase = USBDevice;

// Slots of every request ring, in requests always under way on the in pipe, and the USB frames
// between the frame number read at start and the first in request.
inline constexpr ULONG ISOC_QUEUE_SLOTS = 32;
inline constexpr ULONG ISOC_IN_REQUESTS_UNDER_WAY = 7;
inline constexpr ULONG ISOC_FIRST_FRAME_LEAD = 100;
// In requests that complete after a start before out requests carry client audio.
inline constexpr ULONG ISOC_SETTLING_REQUESTS = 32;
// Out requests start this many USB frames after their in request beyond the USB buffer length.
inline constexpr ULONG ISOC_OUT_FRAME_LEAD = 2;

class USBAudioDevice : public USBAudioDeviceBase
{
public:
    USBAudioDevice();
    // Frees the mix ring and every client left.
    ~USBAudioDevice() override;

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;                    // 1
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override; // 4
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;    // 5
    void ioDeviceControl(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override; // 8
    NTSTATUS selfManagedIoSuspend() override;           // 15
    NTSTATUS selfManagedIoRestart() override;           // 16
    // Starts and stops streaming on the device with its own commands, and runs the
    // kernel-streaming client's audio for one period; the protocol device supplies them.
    virtual NTSTATUS startAudioStreamingOnDevice(const tStreamFormat& format) = 0; // 20
    virtual NTSTATUS stopAudioStreamingOnDevice() = 0;                             // 21
    virtual bool processKSClient(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG rate,
                                 ULONG frames) = 0; // 22

    // Whether the code is one of the twelve streaming codes this layer answers.
    static bool isStreamingControlCode(ULONG ioControlCode);
    // Answers a streaming code (completing the request); false for any other code.
    bool dispatchStreamingControl(WDFREQUEST request, size_t outputBufferLength,
                                  size_t inputBufferLength, ULONG ioControlCode);

    // Forgets the handle's shared-buffer client (unregister and every handle's cleanup).
    void removeClient(WDFFILEOBJECT fileObject);
    // rate non-zero registers or reactivates the kernel-streaming client at that rate; 0
    // removes it (PASSIVE_LEVEL).
    NTSTATUS registerKSClient(ULONG rate);

    void getStreamInfo(tStreamInfo& info) const;
    void resetErrorCounters(ULONG flags) { m_counters.reset(flags); }

    // The stream format is only taken while the engine is idle.
    bool setStreamFormat(const tStreamFormat& format);
    const tStreamFormat& getStreamFormat() const { return m_streamFormat; }
    const tBufferConfig& getBufferConfig() const { return m_bufferConfig; }
    ULONG getStateWord() const { return m_state.word(); }
    bool inPanic() const { return m_state.inPanic(); }
    const StatusCounters& counters() const { return m_counters; }

protected:
    // Builds the request queues and the mix ring (at hardware preparation, after the settings
    // are loaded); false when the stream format is not set or a queue cannot be built.
    bool initUSBAudioStreaming(WDFUSBPIPE inPipe, WDFUSBPIPE outPipe, WDFUSBPIPE feedbackPipe);
    // At hardware release: saves the settings, releases the queues and every client.
    void releaseUSBAudioStreaming();
    // The output step: decodes the in request into every client, takes each client's finished
    // periods, mixes and encodes frames into the out request, and runs the clients' period
    // clocks. False when the in data cannot be decoded.
    bool processClients(const USBAudioFormat::tIsocRequest& out, ULONG frames,
                        const USBAudioFormat::tIsocRequest* in);

    // Passive operations, called with the passive lock held.
    NTSTATUS startAudioStreaming(ULONG rate);
    NTSTATUS stopAudioStreaming(bool deactivateClients);
    void notifyClients(ULONG reason);
    void prepareClient(KSClient* client);
    void recoverFromPanic();
    void loadSettings();
    void saveSettings();

    // Stops streaming with the panic flag set and arms the recovery timer.
    void enterPanic(LONGLONG recoveryDelayMs = PANIC_RECOVERY_DELAY_MS);
    void startRecoveryTimer(LONGLONG delayMs);
    // A request that failed or could not be sent: panic first, so that no other completion
    // builds on it, then its slot goes back to the ring and recovery is armed.
    void panicReturningRequest(IsocUSBRequestQueue& queue, ULONG slot);

    // Control-code handlers.
    void ioctlRegisterClient(WDFREQUEST request, size_t inputLength);
    void ioctlUnregisterClient(WDFREQUEST request);
    void ioctlGetStreamInfo(WDFREQUEST request);
    void ioctlGetChannelInfo(WDFREQUEST request);
    void ioctlSetSampleRate(WDFREQUEST request, size_t outputLength, size_t inputLength);
    void ioctlGetBufferConfig(WDFREQUEST request);
    void ioctlSetBufferConfig(WDFREQUEST request, size_t inputLength);
    void ioctlGetResetReason(WDFREQUEST request);
    void ioctlGetStatus(WDFREQUEST request);
    void ioctlResetStatistics(WDFREQUEST request, size_t inputLength);
    void ioctlMapBuffer(WDFREQUEST request, size_t inputLength);
    void ioctlUnmapBuffer(WDFREQUEST request);
    // The work of the handlers above that change clients or settings, done under the passive
    // lock; their requests complete after it (no request completes under a lock of ours).
    NTSTATUS registerClient(WDFFILEOBJECT fileObject, const tClientEvents& events);
    NTSTATUS mapBuffer(WDFFILEOBJECT fileObject, const tBufferMapping& mapping);
    void unmapBuffer(WDFFILEOBJECT fileObject);
    bool changeSampleRate(ULONG rate, tStreamInfo& info);
    NTSTATUS changeBufferConfig(tBufferConfig config, ULONG& reason);
    void announceSettings(ULONG reason);

    // Frees a record and everything it holds (PASSIVE_LEVEL, list lock not held).
    static void freeClient(KSClient* client);
    // Frees every record; without lockList only where nothing else can reach the list any
    // more (the destructor runs after the framework deleted the list's lock with the device).
    void releaseAllClients(bool lockList = true);

    static VOID DispatchUSBAudioPanicRecoveryTimer(WDFTIMER timer);
    static VOID onRecoveryWorkItem(WDFWORKITEM workItem);
    // The recovery timer's step; true when it is to be re-armed.
    bool onRecoveryTick();
    // The isochronous cycle.
    void queueUSBAudioReadRequests(ULONG count);
    bool queueUSBAudioWriteRequestFor(ULONG inSlot);
    void onUSBAudioReceived(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    void onUSBAudioSent(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    void queueUSBAudioFeedbackRequests(ULONG count);
    void onUSBAudioFeedback(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    static void dispatchReceived(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params, void* owner);
    static void dispatchSent(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params, void* owner);
    static void dispatchFeedback(ULONG slot, PWDF_REQUEST_COMPLETION_PARAMS params, void* owner);
    // Waits a little for the in and out queues to get back what they sent.
    void waitForPendingRequests();
    bool queuesIdle() const;
    void clearIdleQueues();
    void clearQueueCounters();
    // Sends a slot's request to its pipe with the one-second time-out.
    static bool sendIsocRequest(IsocUSBRequestQueue& queue, ULONG slot);
    NTSTATUS initQueueLock();
    // Brings a word left at stopping by a panic back to idle once nothing is under way.
    void leavePanicState();
    // The tail of a start that failed after the pipes were restarted.
    NTSTATUS abandonStart(NTSTATUS status, bool deviceStarted);
    void retireClientsForNewSettings();
    void takeKernelStreamingRate(ULONG rate);

    tStreamFormat m_streamFormat;
    tBufferConfig m_bufferConfig{};
    StreamingState m_state;
    StatusCounters m_counters;
    ClientList m_clients;
    PassiveLock m_passiveLock;
    AudioBuffer m_mixBuffer;
    WDFTIMER m_hRecoveryTimer = nullptr;
    volatile ULONG m_nRecoveryTicks = 0;

    IsocPipe audioIn;
    IsocPipe audioOut;
    IsocPipe audioFB;
    WDFSPINLOCK m_hQueueLock = nullptr;
    volatile ULONG m_nInCompletions = 0;
    volatile ULONG m_nOutCompletions = 0;
    volatile ULONG m_nFBCompletions = 0;
    volatile ULONG m_nNextInStartFrame = 0;
    volatile ULONG m_nFeedback = 0;
    volatile ULONG m_nFeedbackRequestIndex = 0;
};

// Context of the panic recovery timer and its work item.
struct tUSBAudioDevicePtr
{
    USBAudioDevice* pDevice;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tUSBAudioDevicePtr, getUSBAudioDevicePtr)
