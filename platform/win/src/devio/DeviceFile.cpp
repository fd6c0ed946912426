#include "DeviceFile.h"
#include "OverlappedRecordLock.h"

#include "win/NtStatus.h"
#include "win/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qxwin::detail
{
DeviceIoRequest::DeviceIoRequest(DWORD code, const void* input, DWORD inputLength,
                                 DWORD outputLength, tTarget target,
                                 std::shared_ptr<FileRequests> file)
    : m_nCode(code), m_nInputLength(inputLength), m_nOutputLength(outputLength),
      m_nThreadId(GetCurrentThreadId()), m_systemBuffer(std::max(inputLength, outputLength)),
      m_target(std::move(target)), m_file(std::move(file))
{
    if (inputLength > 0)
        std::memcpy(m_systemBuffer.data(), input, inputLength);
}

void DeviceIoRequest::complete(std::int32_t status, std::uint64_t information)
{
    {
        std::lock_guard guard(m_lock);
        if (m_bCompleting)
            return;
        m_bCompleting = true;
    }
    // A failed request brings nothing back; otherwise what the driver put in the system buffer,
    // never more than the caller's buffer holds.
    const DWORD returned =
        NT_ERROR(status)
            ? 0
            : static_cast<DWORD>(std::min<std::uint64_t>(information, m_nOutputLength));
    if (returned > 0 && m_target.output)
        std::memcpy(m_target.output, m_systemBuffer.data(), returned);
    if (m_target.overlapped)
    {
        // The status and the event's set go together: a caller that sees the status may start
        // its next request on the record at once, and that request must not get this set.
        std::lock_guard record(overlappedRecordLock(m_target.overlapped));
        m_target.overlapped->InternalHigh = returned;
        // The status goes before the set: whoever the event wakes also sees the data and count.
        std::atomic_ref<ULONG_PTR>(m_target.overlapped->Internal)
            .store(static_cast<ULONG_PTR>(static_cast<ULONG>(status)), std::memory_order_release);
        if (m_target.event)
            m_target.event->set();
    }
    else if (m_target.event)
    {
        m_target.event->set();
    }
    // Last, so that a caller that finds the request complete may reuse its record at once.
    {
        std::lock_guard guard(m_lock);
        m_bComplete = true;
        m_nStatus = status;
        m_nBytesReturned = returned;
    }
    if (m_target.done)
        m_target.done->set();
    m_file->finished(this);
}

void DeviceIoRequest::attachReplyPump(const std::shared_ptr<ReplyPump>& pump)
{
    if (m_target.event)
        m_target.event->setReplyPump(pump);
    if (m_target.done)
        m_target.done->setReplyPump(pump);
    m_file->setReplyPump(pump);
}

bool DeviceIoRequest::isComplete() const
{
    std::lock_guard guard(m_lock);
    return m_bComplete;
}

std::int32_t DeviceIoRequest::status() const
{
    std::lock_guard guard(m_lock);
    return m_nStatus;
}

DWORD DeviceIoRequest::bytesReturned() const
{
    std::lock_guard guard(m_lock);
    return m_nBytesReturned;
}

FileRequests::FileRequests() : m_signal(1, false) {}

void FileRequests::started(const std::shared_ptr<DeviceIoRequest>& request)
{
    std::lock_guard guard(m_lock);
    m_running.push_back(request);
    m_signal.take(); // the whole counter: the signal is not in semaphore mode
}

void FileRequests::finished(const DeviceIoRequest* request)
{
    std::shared_ptr<DeviceIoRequest> released; // dropped after the lock is left
    {
        std::lock_guard guard(m_lock);
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [request](const auto& r) { return r.get() == request; });
        if (it != m_running.end())
        {
            released = std::move(*it);
            m_running.erase(it);
        }
        m_signal.add(1);
    }
}

std::vector<std::shared_ptr<DeviceIoRequest>> FileRequests::running(const DWORD* threadId,
                                                                    const OVERLAPPED* overlapped)
{
    std::vector<std::shared_ptr<DeviceIoRequest>> result;
    std::lock_guard guard(m_lock);
    for (const auto& request : m_running)
    {
        if (threadId && request->threadId() != *threadId)
            continue;
        if (overlapped && request->overlapped() != overlapped)
            continue;
        result.push_back(request);
    }
    return result;
}

DeviceFile::DeviceFile(std::shared_ptr<DeviceConnection> connection, bool overlapped)
    : m_connection(std::move(connection)), m_requests(std::make_shared<FileRequests>()),
      m_bOverlapped(overlapped)
{
}

DeviceFile::~DeviceFile()
{
    m_connection->close();
}

std::shared_ptr<DeviceIoRequest> DeviceFile::start(DWORD code, const void* input, DWORD inputLength,
                                                   DWORD outputLength,
                                                   DeviceIoRequest::tTarget target)
{
    auto request = std::make_shared<DeviceIoRequest>(code, input, inputLength, outputLength,
                                                     std::move(target), m_requests);
    m_requests->started(request);
    m_connection->submit(request);
    return request;
}

std::size_t DeviceFile::cancel(const DWORD* threadId, const OVERLAPPED* overlapped)
{
    const std::vector<std::shared_ptr<DeviceIoRequest>> matching =
        m_requests->running(threadId, overlapped);
    // Outside every lock of ours: the driver may complete the request right here.
    for (const auto& request : matching)
        m_connection->cancel(request);
    return matching.size();
}

std::shared_ptr<DeviceFile> referenceDeviceFile(HANDLE handle)
{
    return referenceHandleAs<DeviceFile>(handle);
}
} // namespace qxwin::detail
