// Memory descriptor lists over pool and over the memory of user processes.
#include "../Internal.h"
#include "Process.h"

#include <km/MemoryAudit.h>
#include <km/PoolAudit.h>

#include <atomic>

namespace km
{
namespace
{
constexpr ULONG MDL_TAG = makePoolTag("Mdl ");
// Offset-within-page bits; address 0x12345 splits into page start 0x12000 and byte offset 0x345.
constexpr uintptr_t PAGE_MASK = 0xFFF;

// Counts user ranges currently locked; kernel-mode locks hold no region and are not counted.
std::atomic<size_t> g_lockedRanges{0};
// Pending mapping failures, set by failSystemMappings and consumed one per mapping attempt.
std::atomic<uint32_t> g_failMappings{0};

// What a lock holds: the user range (kept alive while locked) and the kernel view of the bytes.
struct LockRecord
{
    // Null for kernel-mode locks; for user locks it shares ownership of the region, so the
    // region's release routine cannot run while the pages stay locked.
    std::shared_ptr<detail::UserRegion> region;
    // Kernel view of the bytes: the region's backing memory for user locks, the MDL's own address
    // otherwise.
    uint8_t* systemAddress;
};
} // namespace

size_t lockedUserRangeCount()
{
    return g_lockedRanges.load();
}

// With count 2 the next two MmMapLockedPagesSpecifyCache calls fail and the third succeeds; zero
// stops the failures.
void failSystemMappings(uint32_t count)
{
    g_failMappings = count;
}

namespace detail
{

namespace
{
thread_local ProcessContext* t_process = nullptr;
} // namespace

std::shared_ptr<UserRegion> ProcessContext::findRegion(uint64_t address, size_t length)
{
    std::lock_guard lock(regionMutex);
    // upper_bound gives the first region based above address, so only its predecessor can hold the
    // range.
    auto it = regions.upper_bound(address);
    if (it == regions.begin())
    {
        return nullptr;
    }
    --it;
    const UserRegion& region = *it->second;
    // Subtracting instead of adding keeps address + length from wrapping: base 0x1000, size
    // 0x2000, address 0x2800 and length 0x1000 give offset 0x1800, above 0x1000, so the range is
    // refused.
    if (address < region.base || length > region.size ||
        address - region.base > region.size - length)
    {
        return nullptr;
    }
    return it->second;
}

ProcessContext* currentProcess()
{
    return t_process;
}

// Nested scopes each restore the process that was current before them, so they must end in reverse
// order on the same thread.
ProcessScope::ProcessScope(ProcessContext* process) : m_saved(t_process)
{
    t_process = process;
}

ProcessScope::~ProcessScope()
{
    t_process = m_saved;
}

} // namespace detail
} // namespace km

using namespace km;
using namespace km::detail;

// Describes the buffer without locking it; only standalone MDLs are built, and the header is
// nonpaged pool so this works up to DISPATCH_LEVEL.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   IRP* irp)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "IoAllocateMdl"))
    {
        return nullptr;
    }
    if (irp != nullptr || secondaryBuffer)
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION,
                 "IoAllocateMdl: chaining MDLs to an IRP is not supported here");
        return nullptr;
    }
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MDL), MDL_TAG));
    if (mdl == nullptr)
    {
        return nullptr;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(virtualAddress);
    mdl->Next = nullptr;
    mdl->Size = sizeof(MDL);
    mdl->MdlFlags = 0;
    mdl->Process = nullptr;
    mdl->MappedSystemVa = nullptr;
    mdl->StartVa = reinterpret_cast<PVOID>(address & ~PAGE_MASK);
    mdl->ByteOffset = static_cast<ULONG>(address & PAGE_MASK);
    mdl->ByteCount = length;
    mdl->StandInLock = nullptr;
    return mdl;
}

VOID IoFreeMdl(PMDL mdl)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "IoFreeMdl"))
    {
        return;
    }
    // If bugCheck returns, the pages are unlocked anyway so the lock record and the locked-range
    // count are released before the header.
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0)
    {
        bugCheck(DRIVER_LEFT_LOCKED_PAGES, "IoFreeMdl of an MDL whose pages are still locked");
        MmUnlockPages(mdl);
    }
    ExFreePoolWithTag(mdl, MDL_TAG);
}

VOID MmBuildMdlForNonPagedPool(PMDL mdl)
{
    // The whole range must lie inside one live pool block; the MDL then points at its own memory
    // and needs no lock or mapping step.
    if (!isPoolRange(MmGetMdlVirtualAddress(mdl), mdl->ByteCount))
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION,
                 "MmBuildMdlForNonPagedPool over memory that is not a pool block");
        return;
    }
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

VOID MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation)
{
    // User addresses lock only at APC_LEVEL or below. Every failure in this routine throws through
    // ExRaiseStatus instead of returning.
    if (!checkIrqlAtMost(accessMode == UserMode ? APC_LEVEL : DISPATCH_LEVEL,
                         "MmProbeAndLockPages"))
    {
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    }
    if ((mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)) != 0)
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION,
                 "MmProbeAndLockPages of an MDL that is already locked or built for pool");
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    }
    uint64_t address = reinterpret_cast<uintptr_t>(MmGetMdlVirtualAddress(mdl));
    auto* record = new LockRecord{nullptr, reinterpret_cast<uint8_t*>(address)};
    if (accessMode == UserMode)
    {
        ProcessContext* process = currentProcess();
        std::shared_ptr<UserRegion> region =
            process == nullptr ? nullptr : process->findRegion(address, mdl->ByteCount);
        // Fails with no current process, a range not wholly inside one region, or any access other
        // than read on a read-only region; the record is deleted first since the raise leaves the
        // function.
        if (region == nullptr || (operation != IoReadAccess && !region->writable))
        {
            delete record;
            ExRaiseStatus(STATUS_ACCESS_VIOLATION);
        }
        // Same offset into the backing memory: an address 0x40 past the region base maps to
        // backing + 0x40.
        record->systemAddress = region->backing + (address - region->base);
        record->region = std::move(region);
        mdl->Process = process;
        ++g_lockedRanges;
    }
    mdl->StandInLock = record;
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode,
                                   MEMORY_CACHING_TYPE cacheType, PVOID requestedAddress,
                                   ULONG bugCheckOnFailure, ULONG priority)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "MmMapLockedPagesSpecifyCache"))
    {
        return nullptr;
    }
    // Pool-built MDLs are returned before the lock and mode checks, since they were never locked.
    if ((mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) != 0)
    {
        return mdl->MappedSystemVa;
    }
    if (accessMode != KernelMode || requestedAddress != nullptr ||
        (mdl->MdlFlags & MDL_PAGES_LOCKED) == 0)
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION,
                 "MmMapLockedPagesSpecifyCache needs locked pages and a kernel mapping");
        return nullptr;
    }
    uint32_t failures = g_failMappings.load();
    // Compare-exchange takes one pending failure so two mappers cannot both consume the last one;
    // at zero the loop ends at once and the mapping proceeds.
    while (failures > 0 && !g_failMappings.compare_exchange_weak(failures, failures - 1))
    {
    }
    if (failures > 0)
    {
        if (bugCheckOnFailure)
        {
            bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION, "kernel mapping of locked pages failed");
        }
        return nullptr;
    }
    auto* record = static_cast<LockRecord*>(mdl->StandInLock);
    mdl->MappedSystemVa = record->systemAddress;
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority)
{
    if ((mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0)
    {
        return mdl->MappedSystemVa;
    }
    // bugCheckOnFailure is FALSE, so a failed mapping yields null rather than a bug check.
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

VOID MmUnmapLockedPages(PVOID baseAddress, PMDL mdl)
{
    if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) == 0 || baseAddress != mdl->MappedSystemVa)
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION,
                 "MmUnmapLockedPages of an address that is not this MDL's mapping");
        return;
    }
    mdl->MappedSystemVa = nullptr;
    mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}

VOID MmUnlockPages(PMDL mdl)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "MmUnlockPages"))
    {
        return;
    }
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0)
    {
        bugCheck(DRIVER_VERIFIER_DETECTED_VIOLATION, "MmUnlockPages of pages that are not locked");
        return;
    }
    // Deleting the record drops its hold on the user region. The mapped flag is cleared too, so
    // unmapping before unlocking is not required.
    auto* record = static_cast<LockRecord*>(mdl->StandInLock);
    if (record->region != nullptr)
    {
        --g_lockedRanges;
    }
    delete record;
    mdl->StandInLock = nullptr;
    mdl->MappedSystemVa = nullptr;
    mdl->Process = nullptr;
    mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
}
