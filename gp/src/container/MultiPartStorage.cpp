/*
 * Presents a list of part storages as one continuous stream. The logical position is the current
 * part's start, which is the summed size of all earlier parts, plus the position within that part.
 * Reads and writes cross part boundaries by asking the derived openPart for the next part and
 * entering it at offset 0. Seeks find their part through locatePosition. Reading stops at each
 * part's size, while writing stops at each part's capacity, which is the maximum part size while
 * writing. Sizes are summed with saturation so they never wrap.
 */
#include "qx/gp/MultiPartStorage.h"

#include "qx/gp/FileStorage.h"

#include <algorithm>

namespace QX::GP
{
namespace
{
// Returns INT64_MAX instead of wrapping when the sum overflows.
s64 saturatingAdd(s64 a, s64 b)
{
    s64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}
} // namespace

template <class TPart> MultiPartStorage<TPart>::MultiPartStorage() = default;

template <class TPart> MultiPartStorage<TPart>::~MultiPartStorage() = default;

// Returns null for indexes out of range and for slots not yet opened.
template <class TPart> TPart* MultiPartStorage<TPart>::part(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_arrParts.size()))
        return nullptr;
    return m_arrParts[index].get();
}

// Makes a part current only if the seek landed exactly on the requested offset, so an offset the
// part cannot reach fails instead of leaving a wrong current part.
template <class TPart> bool MultiPartStorage<TPart>::enterPart(int index, s64 offsetInPart)
{
    TPart* p = part(index);
    if (!p)
        return false;
    p->seek64(offsetInPart, eWhence_Start);
    if (p->getState() == eState_Error || p->getPosition64() != offsetInPart)
        return false;
    m_nCurrentPart = index;
    m_nCurrentPartStart = getPartsSize(index);
    return true;
}

// Reads across parts until size bytes are read. End is set when the request finishes exactly at
// the end of the last part; Error is set on a short read or when the next part is missing.
// Example: with parts of 100 and 50 bytes at position 90, a 30-byte read takes 10 bytes from part
// 0, enters part 1, and reads 20 more.
template <class TPart> int MultiPartStorage<TPart>::read(void* buffer, int size)
{
    if (!canTransfer() || size < 0 || (size > 0 && !buffer))
        return 0;
    // The first transfer after open starts at offset 0 of part 0.
    if (m_nCurrentPart < 0 && !(openPart(0) && enterPart(0, 0)))
    {
        m_nState = eState_Error;
        return 0;
    }
    u8* out = static_cast<u8*>(buffer);
    int total = 0;
    while (true)
    {
        TPart* p = part(m_nCurrentPart);
        const s64 position = p ? p->getPosition64() : -1;
        if (position < 0)
        {
            m_nState = eState_Error;
            return total;
        }
        const s64 left = getPartSize(m_nCurrentPart) - position;
        // This is checked before any read, so a zero-size read only reports Good or End for the
        // current position.
        if (total == size)
        {
            const bool lastPart = m_nCurrentPart + 1 >= getPartCount();
            m_nState = (lastPart && left <= 0) ? eState_End : eState_Good;
            return total;
        }
        if (left > 0)
        {
            const int wanted =
                static_cast<s64>(size - total) < left ? size - total : static_cast<int>(left);
            const int count = p->read(out + total, wanted);
            total += count > 0 ? count : 0;
            if (count < wanted)
            {
                m_nState = eState_Error;
                return total;
            }
            continue;
        }
        // This part is used up: on into the next, if there is one.
        const int next = m_nCurrentPart + 1;
        // Running out of parts before size bytes have been read is an error, not End.
        if (next >= getPartCount() || !openPart(next) || !enterPart(next, 0))
        {
            m_nState = eState_Error;
            return total;
        }
    }
}

// Fills each part up to its capacity, then opens the next part, which while writing may be a new
// file.
template <class TPart> int MultiPartStorage<TPart>::write(const void* data, int size)
{
    if (!canTransfer() || size < 0 || (size > 0 && !data))
        return 0;
    if (!isWriting())
    {
        m_nState = eState_Error;
        return 0;
    }
    if (m_nCurrentPart < 0 && !(openPart(0) && enterPart(0, 0)))
    {
        m_nState = eState_Error;
        return 0;
    }
    const u8* in = static_cast<const u8*>(data);
    int total = 0;
    while (total < size)
    {
        TPart* p = part(m_nCurrentPart);
        const s64 position = p ? p->getPosition64() : -1;
        if (position < 0)
        {
            m_nState = eState_Error;
            return total;
        }
        const s64 room = getPartCapacity(m_nCurrentPart) - position;
        if (room > 0)
        {
            const int wanted =
                static_cast<s64>(size - total) < room ? size - total : static_cast<int>(room);
            const int count = p->write(in + total, wanted);
            // A write that makes no progress ends the loop, which would otherwise keep retrying
            // the same part.
            if (count <= 0)
            {
                m_nState = eState_Error;
                return total;
            }
            total += count;
            continue;
        }
        const int next = m_nCurrentPart + 1;
        if (!openPart(next) || !enterPart(next, 0))
        {
            m_nState = eState_Error;
            return total;
        }
    }
    m_nState = eState_Good;
    return total;
}

// Returns -1 and sets Error when no part is current.
template <class TPart> s64 MultiPartStorage<TPart>::getPosition64()
{
    TPart* p = part(m_nCurrentPart);
    const s64 position = p ? p->getPosition64() : -1;
    if (position < 0)
    {
        m_nState = eState_Error;
        return -1;
    }
    return saturatingAdd(m_nCurrentPartStart, position);
}

// Relative seeks require a good state. End-relative offsets count backwards: offset 10 on 150
// bytes goes to 140.
template <class TPart> void MultiPartStorage<TPart>::seek64(s64 offset, int whence)
{
    if (!isOpen())
        return;
    if (whence == eWhence_Current && !isGood())
        return;
    s64 target = 0;
    switch (whence)
    {
    case eWhence_Start:
        target = offset;
        break;
    case eWhence_Current:
    {
        const s64 position = getPosition64();
        if (position < 0 || __builtin_add_overflow(position, offset, &target))
        {
            m_nState = eState_Error;
            return;
        }
        break;
    }
    case eWhence_End:
        if (__builtin_sub_overflow(getTotalSize(), offset, &target))
        {
            m_nState = eState_Error;
            return;
        }
        break;
    default:
        return;
    }
    int index = -1;
    s64 partStart = 0;
    if (target < 0 || !locatePosition(target, &index, &partStart) || !openPart(index) ||
        !enterPart(index, target - partStart))
    {
        m_nState = eState_Error;
        return;
    }
    // While reading, landing exactly at the end sets End; a writer is never at End.
    m_nState = (!isWriting() && target == getTotalSize()) ? eState_End : eState_Good;
}

// Frees one part's slot and keeps the table length; if that part was current, no part is current
// afterwards.
template <class TPart> void MultiPartStorage<TPart>::closePart(int index)
{
    if (index < 0 || index >= static_cast<int>(m_arrParts.size()))
        return;
    m_arrParts[index].reset();
    if (m_nCurrentPart == index)
    {
        m_nCurrentPart = -1;
        m_nCurrentPartStart = 0;
    }
}

template <class TPart> void MultiPartStorage<TPart>::close()
{
    m_arrParts.clear();
    m_nCurrentPart = -1;
    m_nCurrentPartStart = 0;
    m_nFlags = 0;
    m_nMode = eMode_Closed;
    m_nState = eState_Closed;
}

// Also clears flag bit 0.
template <class TPart> s64 MultiPartStorage<TPart>::getTotalSize()
{
    m_nFlags &= ~1u;
    return getPartsSize(getPartCount());
}

// While writing, a part may grow to the maximum size; while reading, it holds only what it already
// contains.
template <class TPart> s64 MultiPartStorage<TPart>::getPartCapacity(int index)
{
    return isWriting() ? m_nMaxPartSize : getPartSize(index);
}

template <class TPart> s64 MultiPartStorage<TPart>::getPartSize(int index)
{
    TPart* p = part(index);
    return p ? p->getSize() : 0;
}

// Sums the sizes of the first count parts, counting negative sizes as 0 and stopping at INT64_MAX.
template <class TPart> s64 MultiPartStorage<TPart>::getPartsSize(int count)
{
    s64 total = 0;
    for (int i = 0; i < count; ++i)
        total = saturatingAdd(total, std::max<s64>(getPartSize(i), 0));
    return total;
}

// Explicit instantiation, so these template bodies can be used from other files with FileStorage
// parts.
template class MultiPartStorage<FileStorage>;
} // namespace QX::GP
