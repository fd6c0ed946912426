/*
 * Locks a range of the calling process's memory through a memory descriptor list and maps it into
 * system space, and unmap undoes both. map unmaps first, so a failure leaves the object empty.
 */
#include "UserBufferMapping.h"

NTSTATUS UserBufferMapping::map(PVOID address, SIZE_T size, LOCK_OPERATION operation)
{
    unmap();
    // A descriptor covers at most 4 GB; a larger size would be cut short, so it is refused.
    if (address == nullptr || size == 0 || size > 0xFFFFFFFFull)
    {
        return STATUS_INVALID_PARAMETER;
    }
    PMDL mdl = IoAllocateMdl(address, static_cast<ULONG>(size), FALSE, FALSE, nullptr);
    if (mdl == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    try
    {
        // A failed probe arrives as NtStatusException; the descriptor is freed there because no
        // field owns it yet.
        MmProbeAndLockPages(mdl, UserMode, operation);
    }
    catch (const NtStatusException&)
    {
        IoFreeMdl(mdl);
        return STATUS_INVALID_USER_BUFFER;
    }
    PVOID mapped;
    // Pages that already have a system address are not mapped again.
    if ((mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0)
    {
        mapped = mdl->MappedSystemVa;
    }
    else
    {
        mapped = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE,
                                              NormalPagePriority);
    }
    if (mapped == nullptr)
    {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    m_pMdl = mdl;
    m_pMappedAddress = mapped;
    return STATUS_SUCCESS;
}

void UserBufferMapping::unmap()
{
    if (m_pMdl != nullptr)
    {
        MmUnlockPages(m_pMdl);
        IoFreeMdl(m_pMdl);
    }
    // Cleared unconditionally, so unmap may be called again.
    m_pMdl = nullptr;
    m_pMappedAddress = nullptr;
}
