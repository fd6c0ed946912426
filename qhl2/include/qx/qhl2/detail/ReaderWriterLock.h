// The small reader-writer lock of the per-thread OVERLAPPED cache: readers never block each
// other, writers are serialised, and a writer that holds or waits for the lock keeps new readers
// out until it has left, so a stream of readers cannot starve it.
#pragma once

#include "qx/gp/CriticalSection.h"
#include "qx/gp/Types.h"

#include "win/Synch.h"

#include <atomic>

namespace QX::QHL2::DETAIL
{
class ReaderWriterLock
{
public:
    // The state word: readers holding the lock, readers waiting for a writer, and the writer.
    static constexpr GP::u32 kReaderMask = 0x0000FFFF;
    static constexpr GP::u32 kWaitingReaderUnit = 0x00010000;
    static constexpr GP::u32 kWaitingReaderMask = 0x3FFF0000;
    static constexpr GP::u32 kWriterBit = 0x40000000;

    // The writer mutex is a foundation lock: the foundation must be started.
    ReaderWriterLock();
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lockShared();
    void unlockShared();
    void lockExclusive();
    void unlockExclusive();

    GP::u32 getState() const { return m_nState.load(); }

private:
    std::atomic<GP::u32> m_nState{0};
    HANDLE m_hWriterWake = nullptr; // auto-reset: the last reader leaving wakes the writer
    HANDLE m_hReaderWait = nullptr; // readers wait here while a writer is in
    GP::CriticalSection m_writerMutex;
};
} // namespace QX::QHL2::DETAIL
