// One OVERLAPPED block and event per calling thread, so that several threads can send requests
// on one device handle without sharing a block or creating an event per request.
#pragma once

#include "qx/gp/Types.h"
#include "qx/qhl2/detail/ReaderWriterLock.h"

#include "win/Overlapped.h"

#include <cstddef>
#include <map>

namespace QX::QHL2::DETAIL
{
class OverlappedCache
{
public:
    // Which blocks of an entry get an event.
    static constexpr GP::u32 kEventA = 0x1;
    static constexpr GP::u32 kEventB = 0x2;

    struct tEntry
    {
        OVERLAPPED overlappedA;
        HANDLE hEventA;
        OVERLAPPED overlappedB;
        HANDLE hEventB;
    };

    explicit OverlappedCache(GP::u32 eventFlags);
    ~OverlappedCache() { teardown(); }
    OverlappedCache(const OverlappedCache&) = delete;
    OverlappedCache& operator=(const OverlappedCache&) = delete;

    // The entry of a thread, made on its first call; it stays valid until the teardown and only
    // that thread uses it. Events are manual-reset and start non-signalled.
    tEntry* get(GP::u32 threadId);
    // Closes every entry's events and empties the map.
    void teardown();

    std::size_t getEntryCount();
    ReaderWriterLock& getLock() { return m_lock; }

private:
    std::map<GP::u32, tEntry> m_entries;
    GP::u32 m_nEventFlags;
    ReaderWriterLock m_lock;
};
} // namespace QX::QHL2::DETAIL
