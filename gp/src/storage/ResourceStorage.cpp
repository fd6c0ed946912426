/*
 * Presents caller-supplied bytes as a read-only storage. open closes any previous storage, wraps
 * the bytes in a MemoryStorage and takes that memory's state. Every later read, write, position or
 * seek call goes to the memory and copies its state back into m_nState.
 */
#include "qx/gp/ResourceStorage.h"

namespace QX::GP
{
ResourceStorage::ResourceStorage() = default;

ResourceStorage::~ResourceStorage() = default;

bool ResourceStorage::open(const void* data, u32 size)
{
    // Closing first means a failed open leaves no earlier memory attached.
    close();
    if (!data)
    {
        m_nState = eState_Error;
        return false;
    }
    m_pMemory = std::make_unique<MemoryStorage>();
    m_pMemory->attachReadOnly(data, size);
    m_nMode = eMode_Read;
    m_nState = m_pMemory->getState();
    return isGood();
}

void ResourceStorage::close()
{
    m_pMemory.reset();
    m_nMode = eMode_Closed;
    m_nState = eState_Closed;
}

int ResourceStorage::read(void* buffer, int size)
{
    if (!m_pMemory || !canTransfer())
        return 0;
    const int count = m_pMemory->read(buffer, size);
    m_nState = m_pMemory->getState();
    return count;
}

int ResourceStorage::write(const void* data, int size)
{
    if (!m_pMemory || !canTransfer())
        return 0;
    const int count = m_pMemory->write(data, size); // read-only: refused
    m_nState = m_pMemory->getState();
    return count;
}

s64 ResourceStorage::getPosition64()
{
    // With nothing open the position is -1, and m_nState is left as close or open set it.
    if (!m_pMemory)
        return -1;
    const s64 position = m_pMemory->getPosition64();
    m_nState = m_pMemory->getState();
    return position;
}

void ResourceStorage::seek64(s64 offset, int whence)
{
    if (!m_pMemory)
        return;
    m_pMemory->seek64(offset, whence);
    m_nState = m_pMemory->getState();
}
} // namespace QX::GP
