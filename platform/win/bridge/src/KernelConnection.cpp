/*
 * Forwards one connection's device requests to a kernel device file asynchronously. Each request
 * is recorded in a map keyed by its address and counted in the shared running total until it is
 * forgotten, either by its completion callback or by abandon. Whichever erases the entry first
 * completes the request, and the other finds it gone. A cancel that arrives before the kernel has
 * handed back the pending I/O is remembered and applied right after submit stores it.
 */
#include "KernelConnection.h"

namespace winkm
{
KernelConnection::KernelConnection(std::shared_ptr<km::DeviceFile> file,
                                   std::shared_ptr<tState> state)
    : m_file(std::move(file)), m_state(std::move(state))
{
}

KernelConnection::~KernelConnection()
{
    // Entries still in the map leave the shared count here; their completions find no connection
    // and complete on their own.
    m_state->running -= m_running.size();
}

bool KernelConnection::forget(const qxwin::DeviceRequest* request)
{
    std::lock_guard guard(m_lock);
    // The erase decides which caller completes a request, so the completion callback and abandon
    // never both complete it.
    if (m_running.erase(request) == 0)
        return false;
    --m_state->running;
    return true;
}

void KernelConnection::submit(const std::shared_ptr<qxwin::DeviceRequest>& request)
{
    {
        std::lock_guard guard(m_lock);
        // Recorded before the kernel sees the request, so a completion that runs inside
        // deviceIoControlAsync still finds its entry.
        m_running[request.get()] = tRunning{request, nullptr, false};
        ++m_state->running;
    }
    KernelEntry entry(*m_state);
    // On a dead state the record is dropped and the request still completes, as an invalid handle.
    if (!m_state->isAlive())
    {
        forget(request.get());
        request->complete(qxwin::kStatusInvalidHandle, 0);
        return;
    }
    prepareCarriedObjects(*m_state, request->controlCode(), request->systemBuffer(),
                          request->inputLength());
    std::weak_ptr<KernelConnection> self = weak_from_this();
    // The system buffer is the request's own: the kernel copies the input from it when the
    // request starts and the reply into it when the request completes.
    std::uint8_t* buffer = request->systemBuffer();
    std::shared_ptr<km::PendingIo> pending = m_file->deviceIoControlAsync(
        request->controlCode(), buffer, request->inputLength(), buffer, request->outputLength(),
        [self, request](const km::IoResult& result)
        {
            const std::shared_ptr<KernelConnection> connection = self.lock();
            // With the connection gone the request is completed anyway; with it alive, only the
            // caller that erased the entry completes it.
            if (connection && !connection->forget(request.get()))
                return; // abandoned: completed as cancelled already
            request->complete(result.status, result.information);
        });
    bool cancelNow = false;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_running.find(request.get());
        // The entry is missing when the request already completed, possibly during the call above.
        if (it != m_running.end())
        {
            it->second.pending = pending;
            cancelNow = it->second.bCancelAsked;
        }
    }
    // The cancel asked for before the kernel had the request runs now, outside the lock.
    if (cancelNow)
        pending->cancel();
}

void KernelConnection::cancel(const std::shared_ptr<qxwin::DeviceRequest>& request)
{
    std::shared_ptr<km::PendingIo> pending;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_running.find(request.get());
        if (it == m_running.end())
            return;
        if (!it->second.pending)
        {
            it->second.bCancelAsked = true; // cancelled as soon as the kernel has it
            return;
        }
        pending = it->second.pending;
    }
    KernelEntry entry(*m_state);
    if (m_state->isAlive())
        pending->cancel();
}

void KernelConnection::close()
{
    KernelEntry entry(*m_state);
    if (m_state->isAlive())
        m_file->close();
}

void KernelConnection::abandon()
{
    std::map<const qxwin::DeviceRequest*, tRunning> left;
    {
        std::lock_guard guard(m_lock);
        // Swapping empties the map under the lock, so completions arriving later find nothing to
        // forget and return.
        left.swap(m_running);
        m_state->running -= left.size();
    }
    for (auto& [key, running] : left)
        running.request->complete(qxwin::kStatusCancelled, 0);
}
} // namespace winkm
