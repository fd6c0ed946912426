// Memory descriptor lists: describing, probing, locking and mapping a range of memory.
#pragma once

#include <km/nt/Status.h>

struct MDL
{
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID Process;        // the process whose pages are locked (user ranges)
    PVOID MappedSystemVa; // kernel address of the described bytes, when mapped
    PVOID StartVa;        // page-aligned start of the described range
    ULONG ByteCount;
    ULONG ByteOffset;
    PVOID StandInLock; // the locked range's bookkeeping, owned by the memory manager
};
using PMDL = MDL*;

inline constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
inline constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

enum LOCK_OPERATION
{
    IoReadAccess = 0,
    IoWriteAccess = 1,
    IoModifyAccess = 2,
};

enum MEMORY_CACHING_TYPE
{
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
};

enum MM_PAGE_PRIORITY
{
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
};

struct IRP;

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   IRP* irp);
VOID IoFreeMdl(PMDL mdl);
VOID MmBuildMdlForNonPagedPool(PMDL mdl);
// Raises STATUS_ACCESS_VIOLATION when the range cannot be accessed as asked.
VOID MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
VOID MmUnlockPages(PMDL mdl);
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode,
                                   MEMORY_CACHING_TYPE cacheType, PVOID requestedAddress,
                                   ULONG bugCheckOnFailure, ULONG priority);
VOID MmUnmapLockedPages(PVOID baseAddress, PMDL mdl);
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);

inline PVOID MmGetMdlVirtualAddress(PMDL mdl)
{
    return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(PMDL mdl)
{
    return mdl->ByteCount;
}
inline ULONG MmGetMdlByteOffset(PMDL mdl)
{
    return mdl->ByteOffset;
}
