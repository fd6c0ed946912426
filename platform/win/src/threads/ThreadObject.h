// The kernel object behind a thread handle.
#pragma once

#include "../handles/KernelObject.h"
#include "../synch/EventFd.h"

#include <atomic>

namespace qxwin::detail
{
class ThreadObject : public Waitable
{
public:
    explicit ThreadObject(DWORD threadId);

    DWORD threadId() const { return m_nThreadId.load(); }
    void setThreadId(DWORD id) { m_nThreadId.store(id); }

    DWORD exitCode() const { return m_nExitCode.load(); }
    // Records the exit code and signals the object; later calls change nothing.
    void finish(DWORD exitCode);

    int priority() const { return m_nPriority.load(); }
    // Records the priority and gives the thread the scheduling it maps to.
    void setPriority(int priority);
    // Set by the scheduler service for the thread itself when it joins or leaves its task.
    void setInRealTimeTask(bool joined);

    int pollFd() const override { return m_ended.fd(); }
    bool tryAcquire() override { return m_ended.isSignalled(); }

private:
    void applyScheduling();

    EventFd m_ended;
    std::atomic<DWORD> m_nThreadId;
    std::atomic<DWORD> m_nExitCode;
    std::atomic<bool> m_bFinished{false};
    std::atomic<int> m_nPriority{0};
    std::atomic<bool> m_bInRealTimeTask{false};
};

// The calling thread's object, made on first use for threads not started by CreateThread.
std::shared_ptr<ThreadObject> currentThreadObject();
} // namespace qxwin::detail
