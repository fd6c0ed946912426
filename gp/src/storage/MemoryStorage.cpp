/*
 * Gives IStorage access to a memory block: either one it allocates and may grow, or a caller's
 * block attached at a fixed size. Reads and writes move m_nPosition, which stays between 0 and
 * m_nSize. Writes past the end grow an owned block by a fixed step or a growth factor; otherwise
 * they stop at the end and set the error state. close frees only an owned block.
 */
#include "qx/gp/MemoryStorage.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace QX::GP
{
MemoryStorage::MemoryStorage() = default;

MemoryStorage::~MemoryStorage()
{
    close();
}

// The block is zero-filled. An initial size of 0 allocates nothing and leaves growth to the first
// write.
bool MemoryStorage::create(u32 initialSize, u32 growthStep, float growthFactor, bool fixedSize)
{
    close();
    u8* data = nullptr;
    if (initialSize > 0)
    {
        data = static_cast<u8*>(std::calloc(initialSize, 1));
        if (!data)
        {
            m_nState = eState_Error;
            return false;
        }
    }
    m_pData = data;
    m_nSize = initialSize;
    m_bOwnsBlock = true;
    m_bFixedSize = fixedSize;
    m_nGrowthStep = growthStep;
    m_fGrowthFactor = growthFactor;
    m_nPosition = 0;
    m_nMode = eMode_ReadWrite;
    m_nState = eState_Good;
    return true;
}

bool MemoryStorage::attach(void* data, u32 size, int mode)
{
    close();
    // A null block is accepted only with size 0, and the mode must lie between read and
    // read-write.
    if ((!data && size > 0) || mode < eMode_Read || mode > eMode_ReadWrite)
    {
        m_nState = eState_Error;
        return false;
    }
    m_pData = static_cast<u8*>(data);
    m_nSize = size;
    m_bOwnsBlock = false;
    // An attached block is never resized or freed, since the storage does not own it.
    m_bFixedSize = true;
    m_nPosition = 0;
    m_nMode = mode;
    m_nState = eState_Good;
    return true;
}

bool MemoryStorage::attachReadOnly(const void* data, u32 size)
{
    // Never written through: mode 1 refuses every write.
    return attach(const_cast<void*>(data), size, eMode_Read);
}

void MemoryStorage::close()
{
    if (m_bOwnsBlock)
        std::free(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
    m_bOwnsBlock = false;
    m_bFixedSize = false;
    m_nGrowthStep = 0;
    m_fGrowthFactor = 0.0f;
    m_nPosition = 0;
    m_nMode = eMode_Closed;
    m_nState = eState_Closed;
}

int MemoryStorage::read(void* buffer, int size)
{
    if (!canTransfer() || size < 0 || (size > 0 && !buffer))
        return 0;
    // Example: with size 10 and position 8, a read of 5 copies 2 bytes, moves to 10 and sets the
    // error state; a read of exactly 2 would set End instead.
    const u32 available = m_nSize - m_nPosition;
    const u32 count = static_cast<u32>(size) < available ? static_cast<u32>(size) : available;
    if (count > 0)
        std::memcpy(buffer, m_pData + m_nPosition, count);
    m_nPosition += count;
    if (count < static_cast<u32>(size))
        m_nState = eState_Error;
    else if (m_nPosition == m_nSize)
        m_nState = eState_End;
    return static_cast<int>(count);
}

bool MemoryStorage::grow(u64 needed)
{
    // Attached or fixed-size blocks never grow, and no block grows beyond 32 bits.
    if (!m_bOwnsBlock || m_bFixedSize || needed > UINT32_MAX)
        return false;
    u64 newSize = 0;
    if (m_nGrowthStep > 0)
    {
        // Rounds up to a multiple of the step, e.g. needed 10 with step 8 gives 16. If that
        // multiple does not fit in 32 bits, exactly the needed size is used.
        newSize = (needed + m_nGrowthStep - 1) / m_nGrowthStep * m_nGrowthStep;
        if (newSize > UINT32_MAX)
            newSize = needed; // the last step would not fit: exactly what is needed
    }
    else
    {
        if (!(m_fGrowthFactor > 0.0f))
            return false;
        // From an empty block the growth starts at what is needed; each step grows by at least
        // one byte, so the loop ends.
        double size = m_nSize > 0 ? static_cast<double>(m_nSize) : static_cast<double>(needed);
        while (size < static_cast<double>(needed))
        {
            // Example: size 100 with factor 0.5 grows to 150, then 225, and so on until it reaches
            // needed.
            const double next = std::ceil(size * (1.0 + static_cast<double>(m_fGrowthFactor)));
            size = next > size ? next : size + 1.0;
        }
        // Growth that overshoots 32 bits falls back to the needed size.
        newSize = size > static_cast<double>(UINT32_MAX) ? needed : static_cast<u64>(size);
    }
    u8* data = static_cast<u8*>(std::realloc(m_pData, static_cast<std::size_t>(newSize)));
    if (!data)
        return false;
    // The new tail is zeroed, so a block grown past the position reads as zeros.
    std::memset(data + m_nSize, 0, static_cast<std::size_t>(newSize - m_nSize));
    m_pData = data;
    m_nSize = static_cast<u32>(newSize);
    return true;
}

int MemoryStorage::write(const void* data, int size)
{
    if (!canTransfer() || size < 0 || (size > 0 && !data))
        return 0;
    if (!(m_nMode & eMode_Write))
    {
        m_nState = eState_Error;
        return 0;
    }
    const u64 needed = static_cast<u64>(m_nPosition) + static_cast<u64>(size);
    bool complete = true;
    // When growing fails, the write still copies what fits before the end of the block, returns
    // that count and sets the error state.
    if (needed > m_nSize && !grow(needed))
        complete = false;
    const u32 room = m_nSize - m_nPosition;
    const u32 count = static_cast<u32>(size) < room ? static_cast<u32>(size) : room;
    if (count > 0)
        std::memcpy(m_pData + m_nPosition, data, count);
    m_nPosition += count;
    m_nState = complete ? eState_Good : eState_Error;
    return static_cast<int>(count);
}

s64 MemoryStorage::getPosition64()
{
    // Returns -1 only when closed.
    return m_nState == eState_Closed ? -1 : static_cast<s64>(m_nPosition);
}

void MemoryStorage::seek64(s64 offset, int whence)
{
    if (m_nState == eState_Closed)
        return;
    if (whence == eWhence_Current && !isGood())
        return;
    s64 target = m_nPosition;
    switch (whence)
    {
    case eWhence_Start:
        target = offset;
        break;
    case eWhence_Current:
        if (__builtin_add_overflow(static_cast<s64>(m_nPosition), offset, &target))
            target = -1;
        break;
    case eWhence_End:
        if (__builtin_add_overflow(static_cast<s64>(m_nSize), offset, &target))
            target = -1;
        break;
    default:
        break;
    }
    // Targets past the end of the block are refused, so seeking never extends it; a later write
    // grows it instead. An overflowing sum becomes -1 and fails the same way.
    if (target < 0 || target > static_cast<s64>(UINT32_MAX) || target > static_cast<s64>(m_nSize))
    {
        m_nState = eState_Error;
        return;
    }
    m_nPosition = static_cast<u32>(target);
    m_nState = m_nPosition == m_nSize ? eState_End : eState_Good;
}
} // namespace QX::GP
