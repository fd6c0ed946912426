// The object behind a handle opened on a device interface, and the requests started on it.
#pragma once

#include "../handles/KernelObject.h"
#include "../synch/EventFd.h"
#include "../synch/EventObject.h"
#include "../synch/ReplyPumpSlot.h"
#include "win/DeviceTransport.h"
#include "win/Overlapped.h"

#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace qxwin::detail
{
class FileRequests;

// One control request from its start to its completion. It owns the system buffer; when it
// completes it copies the reply into the caller's output buffer, fills the caller's OVERLAPPED
// record and signals the record's event, as the I/O manager does.
class DeviceIoRequest final : public DeviceRequest
{
public:
    struct tTarget
    {
        void* output = nullptr;             // the caller's output buffer
        OVERLAPPED* overlapped = nullptr;   // filled at completion
        std::shared_ptr<EventObject> event; // the record's event, set at completion
        std::shared_ptr<EventObject> done;  // set at completion (synchronous handles)
    };

    DeviceIoRequest(DWORD code, const void* input, DWORD inputLength, DWORD outputLength,
                    tTarget target, std::shared_ptr<FileRequests> file);

    std::uint32_t controlCode() const override { return m_nCode; }
    std::uint32_t inputLength() const override { return m_nInputLength; }
    std::uint32_t outputLength() const override { return m_nOutputLength; }
    std::uint8_t* systemBuffer() override { return m_systemBuffer.data(); }
    void complete(std::int32_t status, std::uint64_t information) override;
    // Handed to the record's event, the done event and the file, which are what callers wait on.
    void attachReplyPump(const std::shared_ptr<ReplyPump>& pump) override;

    bool isComplete() const;
    // Valid once complete: the status and the bytes that came back.
    std::int32_t status() const;
    DWORD bytesReturned() const;

    DWORD threadId() const { return m_nThreadId; }
    const OVERLAPPED* overlapped() const { return m_target.overlapped; }

private:
    const DWORD m_nCode;
    const DWORD m_nInputLength;
    const DWORD m_nOutputLength;
    const DWORD m_nThreadId;
    std::vector<std::uint8_t> m_systemBuffer;
    tTarget m_target;
    std::shared_ptr<FileRequests> m_file;

    mutable std::mutex m_lock;
    bool m_bCompleting = false;
    bool m_bComplete = false;
    std::int32_t m_nStatus = 0;
    DWORD m_nBytesReturned = 0;
};

// The requests of one device file that have not completed, and the file's own signal: reset
// when a request starts and set when one completes, which is what a wait on the file sees.
// Requests keep it alive, so it outlives the handle while they run.
class FileRequests final : public Waitable
{
public:
    FileRequests();

    void started(const std::shared_ptr<DeviceIoRequest>& request);
    void finished(const DeviceIoRequest* request);
    // The running requests that match: of one thread, of one record, or all (null filters).
    std::vector<std::shared_ptr<DeviceIoRequest>> running(const DWORD* threadId,
                                                          const OVERLAPPED* overlapped);

    int pollFd() const override { return m_signal.fd(); }
    bool tryAcquire() override { return m_signal.isSignalled(); }

    void setReplyPump(const std::shared_ptr<ReplyPump>& pump) { m_pump.set(pump); }
    std::shared_ptr<ReplyPump> replyPump() const override { return m_pump.get(); }

private:
    std::mutex m_lock;
    std::list<std::shared_ptr<DeviceIoRequest>> m_running;
    EventFd m_signal;
    ReplyPumpSlot m_pump;
};

class DeviceFile final : public KernelObject
{
public:
    DeviceFile(std::shared_ptr<DeviceConnection> connection, bool overlapped);
    // The last handle is gone: the driver cleans the handle up and closes it.
    ~DeviceFile() override;

    bool isOverlapped() const { return m_bOverlapped; }
    const std::shared_ptr<FileRequests>& requests() const { return m_requests; }
    const std::shared_ptr<DeviceConnection>& connection() const { return m_connection; }

    // Starts a request: null with the last error set when it cannot be started.
    std::shared_ptr<DeviceIoRequest> start(DWORD code, const void* input, DWORD inputLength,
                                           DWORD outputLength, DeviceIoRequest::tTarget target);

    // Asks the driver to cancel the running requests that match (see FileRequests::running);
    // returns how many there were.
    std::size_t cancel(const DWORD* threadId, const OVERLAPPED* overlapped);

private:
    std::shared_ptr<DeviceConnection> m_connection;
    std::shared_ptr<FileRequests> m_requests;
    bool m_bOverlapped;
};

// The device file a handle names, or null.
std::shared_ptr<DeviceFile> referenceDeviceFile(HANDLE handle);

// DeviceIoControl on a device file. The reference is dropped before the call waits, so closing
// the last handle meanwhile still cleans the handle up.
BOOL deviceFileIoControl(std::shared_ptr<DeviceFile> file, DWORD ioControlCode, LPVOID inBuffer,
                         DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                         DWORD* bytesReturned, OVERLAPPED* overlapped);
} // namespace qxwin::detail
