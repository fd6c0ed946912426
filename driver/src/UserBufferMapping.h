// A range of a user process's memory, locked and mapped into the kernel.
#pragma once

#include <km/Nt.h>

class UserBufferMapping
{
public:
    UserBufferMapping() = default;
    ~UserBufferMapping() { unmap(); }
    UserBufferMapping(const UserBufferMapping&) = delete;
    UserBufferMapping& operator=(const UserBufferMapping&) = delete;

    // Unmaps any earlier mapping, then locks [address, address + size) of the calling process
    // for the operation and maps it (PASSIVE_LEVEL). STATUS_INVALID_PARAMETER for a null
    // address or no bytes, STATUS_INVALID_USER_BUFFER when the process cannot access the range
    // so, STATUS_INSUFFICIENT_RESOURCES when no descriptor or mapping can be had.
    NTSTATUS map(PVOID address, SIZE_T size, LOCK_OPERATION operation);
    void unmap();

    PVOID getMappedAddress() const { return m_pMappedAddress; }
    bool isMapped() const { return m_pMdl != nullptr; }

private:
    PMDL m_pMdl = nullptr;
    PVOID m_pMappedAddress = nullptr;
};
