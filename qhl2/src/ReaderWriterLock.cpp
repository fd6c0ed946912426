/*
 * A reader-writer lock over one atomic word that holds the reader count, a writer bit and a count
 * of readers waiting for the writer to leave. A mutex lets in one writer at a time. The writer
 * sets the bit so that no new reader enters, then waits on an auto-reset event that the last
 * leaving reader sets. A leaving writer clears the bit and releases the semaphore once per waiting
 * reader, and each of those readers then retries.
 */
#include "qx/qhl2/detail/ReaderWriterLock.h"

#include "qx/gp/Assert.h"
#include "qx/gp/Semaphore.h"

#include "win/Handles.h"

namespace QX::QHL2::DETAIL
{
ReaderWriterLock::ReaderWriterLock()
{
    m_hWriterWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hReaderWait = CreateSemaphoreW(nullptr, 0, GP::Semaphore::kMaximumCount, nullptr);
    m_writerMutex.create();
}

ReaderWriterLock::~ReaderWriterLock()
{
    if (m_hWriterWake)
        CloseHandle(m_hWriterWake);
    if (m_hReaderWait)
        CloseHandle(m_hReaderWait);
    m_writerMutex.destroy();
}

void ReaderWriterLock::lockShared()
{
    GP::u32 state = m_nState.load();
    for (;;)
    {
        if (state & kWriterBit)
        {
            // Counted as waiting before the wait, so the writer's exit releases this reader.
            if (m_nState.compare_exchange_weak(state, state + kWaitingReaderUnit))
            {
                WaitForSingleObject(m_hReaderWait, INFINITE);
                state = m_nState.load();
            }
            continue;
        }
        if (m_nState.compare_exchange_weak(state, state + 1))
            return;
    }
}

void ReaderWriterLock::unlockShared()
{
    const GP::u32 previous = m_nState.fetch_sub(1);
    // Only the last reader to leave while a writer is waiting wakes that writer.
    if ((previous & kReaderMask) == 1 && (previous & kWriterBit))
        SetEvent(m_hWriterWake);
}

void ReaderWriterLock::lockExclusive()
{
    QX_GP_ASSERT(m_writerMutex.isCreated());
    m_writerMutex.lock();
    m_nState.fetch_or(kWriterBit);
    // The count is checked again after each wake, because readers that entered before the bit was
    // set may still be leaving.
    while (m_nState.load() & kReaderMask)
        WaitForSingleObject(m_hWriterWake, INFINITE);
}

void ReaderWriterLock::unlockExclusive()
{
    const GP::u32 previous = m_nState.fetch_and(~kWriterBit);
    const GP::u32 waiting = (previous & kWaitingReaderMask) / kWaitingReaderUnit;
    if (waiting > 0)
    {
        // The waiting count is removed before the release, so the woken readers retry against a
        // state that no longer counts them.
        m_nState.fetch_sub(waiting * kWaitingReaderUnit);
        ReleaseSemaphore(m_hReaderWait, static_cast<LONG>(waiting), nullptr);
    }
    m_writerMutex.unlock();
}
} // namespace QX::QHL2::DETAIL
