// Framework requests: I/O that a process sent to a device, and requests the driver creates to
// send to I/O targets.
#pragma once

#include <km/fx/FxObject.h>

#include <functional>
#include <memory>
#include <vector>

namespace km::detail
{
struct ProcessContext;
}

namespace km::fx
{

class FxDevice;
class FxFileObject;
class FxIoTarget;
struct SynchronousSend;
class FxQueue;

// Who learns the outcome of an I/O request: the port that sent it on behalf of a process.
class IoCompletionSink
{
public:
    virtual ~IoCompletionSink() = default;
    // data holds the bytes that go back to the caller (none on failure).
    virtual void completed(NTSTATUS status, ULONG_PTR information, const uint8_t* data,
                           size_t length) = 0;
};

// How a request is formatted for a target. USB targets keep their URB in targetData.
struct RequestFormat
{
    WDF_REQUEST_TYPE type = WdfRequestTypeNoFormat;
    FxIoTarget* target = nullptr;
    ULONG ioControlCode = 0;
    WDFMEMORY inputMemory = nullptr;
    size_t inputOffset = 0;
    WDFMEMORY outputMemory = nullptr;
    size_t outputOffset = 0;
    void* targetData = nullptr;
};

class FxRequest : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Request;

    enum class Origin
    {
        Io,     // sent by a process, presented by a queue, completed by the driver
        Driver, // created by the driver, sent to targets, deleted by the driver
    };
    enum class Place
    {
        None,      // not yet queued, or a driver's request at rest
        Queued,    // waiting in a queue
        Owned,     // presented to or retrieved by the driver
        Sent,      // with an I/O target
        Completed, // done
    };

    explicit FxRequest(Origin origin);
    ~FxRequest() override;

    bool driverMayDelete() const override { return m_origin == Origin::Driver; }
    Origin origin() const { return m_origin; }

    // An I/O request of a process: one buffered system buffer of the larger of the two
    // lengths, holding the input.
    void setupIo(FxDevice* device, FxFileObject* file,
                 std::shared_ptr<detail::ProcessContext> process, WDF_REQUEST_TYPE type,
                 ULONG ioControlCode, const void* input, size_t inputLength, size_t outputLength,
                 std::shared_ptr<IoCompletionSink> sink);

    WDF_REQUEST_TYPE type() const { return m_type; }
    ULONG ioControlCode() const { return m_ioControlCode; }
    size_t inputLength() const { return m_inputLength; }
    size_t outputLength() const { return m_outputLength; }
    uint8_t* systemBuffer() { return m_systemBuffer.empty() ? nullptr : m_systemBuffer.data(); }
    FxDevice* ioDevice() const { return m_device; }
    FxFileObject* file() const { return m_file; }
    detail::ProcessContext* process() const { return m_process.get(); }
    void fillParameters(WDF_REQUEST_PARAMETERS& parameters) const;

    // State, guarded by frameworkMutex().
    Place place = Place::None;
    FxQueue* queue = nullptr; // the queue it waits in, or that presented it
    bool cancelled = false;
    PFN_WDF_REQUEST_CANCEL cancelRoutine = nullptr;
    bool cancelRoutineCalled = false;
    bool stopNotified = false; // EvtIoStop delivered, acknowledgement awaited
    bool stopAcknowledged = false;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;

    // Sending, guarded by frameworkMutex().
    RequestFormat format;
    PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine = nullptr;
    WDFCONTEXT completionContext = nullptr;
    WDF_REQUEST_COMPLETION_PARAMS completionParams{};
    FxIoTarget* sentTo = nullptr;
    bool timedOut = false;
    // The thread that sent the request synchronously, when it waits for this request alone.
    std::shared_ptr<SynchronousSend> synchronousSend;

    // Completes an I/O request on behalf of the driver (routine names the caller in reports).
    void complete(NTSTATUS completionStatus, ULONG_PTR completionInformation, const char* routine);
    // Completes an I/O request the framework itself ends (refused, cancelled in a queue).
    void completeByFramework(NTSTATUS completionStatus);
    // The originator cancels (a closed handle, a cancelled call).
    void cancelByOriginator();

    // Arms or disarms the send time-out (a DPC that cancels the sent request).
    void armSendTimeout(LONGLONG timeout);
    void disarmSendTimeout();

private:
    void finish(NTSTATUS completionStatus, ULONG_PTR completionInformation);

    const Origin m_origin;
    WDF_REQUEST_TYPE m_type = WdfRequestTypeNoFormat;
    ULONG m_ioControlCode = 0;
    size_t m_inputLength = 0;
    size_t m_outputLength = 0;
    std::vector<uint8_t> m_systemBuffer;
    FxDevice* m_device = nullptr;
    FxFileObject* m_file = nullptr;
    std::shared_ptr<detail::ProcessContext> m_process;
    std::shared_ptr<IoCompletionSink> m_sink;
    struct SendTimer;
    std::unique_ptr<SendTimer> m_sendTimer;
};

} // namespace km::fx
