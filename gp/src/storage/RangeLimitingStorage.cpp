/*
 * Shows a window of an inner storage that starts at m_nStart and runs for m_nLength bytes, with
 * positions counted from the window start. A length of 0 means no upper bound, and reads and
 * writes then pass straight to the inner storage. Only the inner storage's position is kept, and
 * each call checks through innerPositionInWindow that it still lies in the window. When attached
 * with ownsInner, the window deletes the inner storage on detach, and also when attach fails.
 */
#include "qx/gp/RangeLimitingStorage.h"

namespace QX::GP
{
RangeLimitingStorage::RangeLimitingStorage() = default;

RangeLimitingStorage::~RangeLimitingStorage()
{
    detach();
}

bool RangeLimitingStorage::attach(s64 start, s64 length, IStorage* inner, bool ownsInner)
{
    detach();
    s64 end = 0;
    // start + length must not overflow, so the window end can always be represented.
    if (!inner || start < 0 || length < 0 || __builtin_add_overflow(start, length, &end))
    {
        if (ownsInner)
            delete inner;
        return false;
    }
    m_pInner = inner;
    m_bOwnsInner = ownsInner;
    m_nStart = start;
    m_nLength = length;
    m_nMode = inner->getMode();
    m_nState = eState_Good;
    // The inner storage must already stand inside the window. attach does not seek it there, so
    // callers position it first.
    if (innerPositionInWindow() < 0)
    {
        detach();
        return false;
    }
    return true;
}

void RangeLimitingStorage::detach()
{
    if (m_bOwnsInner)
        delete m_pInner;
    m_pInner = nullptr;
    m_bOwnsInner = false;
    m_nStart = 0;
    m_nLength = 0;
    m_nMode = eMode_Closed;
    m_nState = eState_Closed;
}

s64 RangeLimitingStorage::innerPositionInWindow()
{
    if (!m_pInner)
        return -1;
    const s64 position = m_pInner->getPosition64();
    // The window end itself counts as inside, so a position of exactly start + length is valid.
    if (position < m_nStart || (m_nLength > 0 && position > m_nStart + m_nLength))
        return -1;
    return position;
}

int RangeLimitingStorage::read(void* buffer, int size)
{
    if (!m_pInner || !canTransfer() || size < 0)
        return 0;
    if (m_nLength == 0)
    {
        const int count = m_pInner->read(buffer, size);
        m_nState = m_pInner->getState();
        return count;
    }
    const s64 position = innerPositionInWindow();
    if (position < 0)
    {
        m_nState = eState_Error;
        return 0;
    }
    // Example: with start 100, length 50 and inner position 140, a read of 20 finds 10 bytes left.
    // It reads those 10 and sets the error state, because fewer than 20 arrived.
    const s64 left = m_nStart + m_nLength - position;
    const int wanted = static_cast<s64>(size) < left ? size : static_cast<int>(left);
    const int count = wanted > 0 ? m_pInner->read(buffer, wanted) : 0;
    // A request that runs past the window end counts as an error even when every byte inside the
    // window was read. End is set only when the request ends exactly at the window end.
    if (m_pInner->getState() == eState_Error || count < size)
        m_nState = eState_Error;
    else
        m_nState = position + count == m_nStart + m_nLength ? eState_End : eState_Good;
    return count;
}

int RangeLimitingStorage::write(const void* data, int size)
{
    if (!m_pInner || !canTransfer() || size < 0)
        return 0;
    if (m_nLength == 0)
    {
        const int count = m_pInner->write(data, size);
        m_nState = m_pInner->getState() == eState_Error ? eState_Error : eState_Good;
        return count;
    }
    // Never past the window: the bytes behind it belong to someone else.
    const s64 position = innerPositionInWindow();
    if (position < 0)
    {
        m_nState = eState_Error;
        return 0;
    }
    const s64 left = m_nStart + m_nLength - position;
    const int wanted = static_cast<s64>(size) < left ? size : static_cast<int>(left);
    const int count = wanted > 0 ? m_pInner->write(data, wanted) : 0;
    // As with reads, a write cut short at the window end sets the error state.
    m_nState = (m_pInner->getState() == eState_Error || count < size) ? eState_Error : eState_Good;
    return count;
}

s64 RangeLimitingStorage::getPosition64()
{
    const s64 position = innerPositionInWindow();
    // Outside the window the position is -1; otherwise it is relative, so inner 120 with start 100
    // gives 20.
    return position < 0 ? -1 : position - m_nStart;
}

void RangeLimitingStorage::seek64(s64 offset, int whence)
{
    if (!m_pInner)
        return;
    // Negative offsets are allowed only relative to the current position.
    if (offset < 0 && whence != eWhence_Current)
    {
        m_nState = eState_Error;
        return;
    }
    s64 target = 0;
    switch (whence)
    {
    case eWhence_Start:
        if (__builtin_add_overflow(m_nStart, offset, &target))
        {
            m_nState = eState_Error;
            return;
        }
        m_pInner->seek64(target, eWhence_Start);
        break;
    case eWhence_Current:
        if (!isGood())
            return;
        m_pInner->seek64(offset, eWhence_Current);
        break;
    case eWhence_End:
        if (m_nLength > 0)
        {
            if (offset > m_nLength)
            {
                m_nState = eState_Error;
                return;
            }
            // From the end, a positive offset moves back into the window: start 100, length 50 and
            // offset 10 land at inner 140. An offset beyond the length is refused.
            m_pInner->seek64(m_nStart + m_nLength - offset, eWhence_Start);
        }
        else
        {
            // With no upper bound, the end is the inner storage's end.
            m_pInner->seek64(offset, eWhence_End);
        }
        break;
    default:
        return;
    }
    const int innerState = m_pInner->getState();
    // An inner closed, end or error state is taken over as it is, without checking the window.
    if (innerState == eState_Closed || innerState == eState_End || innerState == eState_Error)
    {
        m_nState = innerState;
        return;
    }
    // A seek that left the window gives the error state, and landing exactly on the window end
    // gives End.
    const s64 position = innerPositionInWindow();
    if (position < 0)
        m_nState = eState_Error;
    else
        m_nState = (m_nLength > 0 && position == m_nStart + m_nLength) ? eState_End : eState_Good;
}
} // namespace QX::GP
