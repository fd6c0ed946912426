#include "qx/qhl2/detail/OverlappedCache.h"

#include "win/Handles.h"

#include <cstring>

namespace QX::QHL2::DETAIL
{
namespace
{
// A zeroed block with a new manual-reset event; a failed creation leaves the event null, which
// the request then reports through ResetEvent.
void prepareBlock(OVERLAPPED& overlapped, HANDLE& event)
{
    std::memset(&overlapped, 0, sizeof overlapped);
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped.hEvent = event;
}
} // namespace

OverlappedCache::OverlappedCache(GP::u32 eventFlags) : m_nEventFlags(eventFlags) {}

OverlappedCache::tEntry* OverlappedCache::get(GP::u32 threadId)
{
    tEntry* entry = nullptr;
    m_lock.lockShared();
    if (const auto it = m_entries.find(threadId); it != m_entries.end())
        entry = &it->second;
    m_lock.unlockShared();
    if (entry)
        return entry;

    m_lock.lockExclusive();
    const auto [it, inserted] = m_entries.try_emplace(threadId);
    entry = &it->second;
    if (inserted)
    {
        std::memset(entry, 0, sizeof *entry);
        if (m_nEventFlags & kEventA)
            prepareBlock(entry->overlappedA, entry->hEventA);
        if (m_nEventFlags & kEventB)
            prepareBlock(entry->overlappedB, entry->hEventB);
    }
    m_lock.unlockExclusive();
    return entry;
}

// Runs once no thread sends requests through the cache any more.
void OverlappedCache::teardown()
{
    for (auto& [thread, entry] : m_entries)
    {
        if (entry.hEventA)
            CloseHandle(entry.hEventA);
        if (entry.hEventB)
            CloseHandle(entry.hEventB);
    }
    m_entries.clear();
}

std::size_t OverlappedCache::getEntryCount()
{
    m_lock.lockShared();
    const std::size_t count = m_entries.size();
    m_lock.unlockShared();
    return count;
}
} // namespace QX::QHL2::DETAIL
