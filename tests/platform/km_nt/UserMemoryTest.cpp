/*
 * Checks how the emulated kernel handles user memory described by MDLs. Each test boots a
 * VirtualKernel, maps host buffers into a UserProcess and locks them through probe. It then
 * exercises kernel mappings, unlocking and misuse. An MDL from a successful probe is unlocked
 * before IoFreeMdl, and the tests check that no locked range, pool block or stop is left behind.
 */
#include <km/Kernel.h>
#include <km/MemoryAudit.h>
#include <km/Nt.h>
#include <km/PoolAudit.h>
#include <km/UserProcess.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Probes and locks [address, address + length) on behalf of process; returns the raised
// status or STATUS_SUCCESS with the MDL locked.
NTSTATUS probe(km::UserProcess& process, uint64_t address, ULONG length, LOCK_OPERATION operation,
               PMDL* out)
{
    // The MDL is freed here when the probe fails, so a caller gets either a locked MDL or null and
    // never an unlocked MDL to clean up.
    PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(address), length, FALSE, FALSE, nullptr);
    NTSTATUS status = STATUS_SUCCESS;
    process.enter(
        [&]
        {
            try
            {
                // A failed probe surfaces as an NtStatusException, which becomes the returned
                // status instead of escaping the process callback.
                MmProbeAndLockPages(mdl, UserMode, operation);
            }
            catch (const NtStatusException& e)
            {
                status = e.status();
            }
        });
    if (!NT_SUCCESS(status))
    {
        IoFreeMdl(mdl);
        mdl = nullptr;
    }
    *out = mdl;
    return status;
}

TEST(UserMemoryTest, ProbesSucceedOnlyInsideRangesWithTheRightAccess)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    std::vector<uint8_t> writable(8192);
    std::vector<uint8_t> readOnly(4096);
    const uint64_t writableAt = 0x7FF000010000;
    const uint64_t readOnlyAt = 0x7FF000020000;
    process.mapMemory(writableAt, writable.data(), writable.size(), true);
    process.mapMemory(readOnlyAt, readOnly.data(), readOnly.size(), false);

    struct Case
    {
        uint64_t address;
        ULONG length;
        LOCK_OPERATION operation;
        NTSTATUS expected;
    };
    // For example, writableAt + 8000 with 193 bytes ends at offset 8193, one byte past the
    // 8192-byte buffer, so the probe fails although it starts inside. The read-only buffer accepts
    // reads but refuses modify access.
    const std::vector<Case> cases = {
        {writableAt, 8192, IoModifyAccess, STATUS_SUCCESS},
        {writableAt + 100, 16, IoWriteAccess, STATUS_SUCCESS},
        {writableAt + 8000, 193, IoReadAccess, STATUS_ACCESS_VIOLATION}, // runs past the end
        {readOnlyAt, 4096, IoReadAccess, STATUS_SUCCESS},
        {readOnlyAt, 16, IoModifyAccess, STATUS_ACCESS_VIOLATION},
        {0x1000, 16, IoReadAccess, STATUS_ACCESS_VIOLATION}, // never mapped
    };
    for (const Case& c : cases)
    {
        PMDL mdl = nullptr;
        EXPECT_EQ(probe(process, c.address, c.length, c.operation, &mdl), c.expected)
            << std::hex << c.address;
        // Only successful probes hand back an MDL, because probe has already freed the failed
        // ones.
        if (mdl != nullptr)
        {
            MmUnlockPages(mdl);
            IoFreeMdl(mdl);
        }
    }
    // With every locked MDL unlocked and freed, no user range may stay locked, no pool may remain
    // and nothing may have stopped the system.
    EXPECT_EQ(km::lockedUserRangeCount(), 0u);
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(UserMemoryTest, TheKernelMappingReachesTheProcessMemory)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    std::vector<uint8_t> memory(64, 0);
    const uint64_t at = 0x90000000; // as a 32-bit process would see it
    process.mapMemory(at, memory.data(), memory.size(), true);

    PMDL mdl = nullptr;
    ASSERT_EQ(probe(process, at + 8, 32, IoModifyAccess, &mdl), STATUS_SUCCESS);
    // The MDL keeps the unaligned start, at + 8, rather than the page base.
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), reinterpret_cast<PVOID>(at + 8));
    auto* mapped = static_cast<uint8_t*>(MmMapLockedPagesSpecifyCache(
        mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority));
    ASSERT_NE(mapped, nullptr);
    // The kernel mapping begins at the MDL's start, so its first byte is memory[8].
    mapped[0] = 0x5A;
    EXPECT_EQ(memory[8], 0x5A);
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

TEST(UserMemoryTest, LockedRangesOutliveTheProcessMapping)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    std::vector<uint8_t> memory(64);
    bool released = false;
    process.mapMemory(0x5000, memory.data(), memory.size(), true, [&] { released = true; });
    PMDL mdl = nullptr;
    ASSERT_EQ(probe(process, 0x5000, 64, IoModifyAccess, &mdl), STATUS_SUCCESS);

    // The release callback waits for the lock, so unmapping leaves the locked pages alive until
    // MmUnlockPages.
    process.unmapMemory(0x5000);
    EXPECT_FALSE(released);
    MmUnlockPages(mdl);
    EXPECT_TRUE(released);
    IoFreeMdl(mdl);
}

TEST(UserMemoryTest, MappingFailureIsReportedAsANullAddress)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    std::vector<uint8_t> memory(64);
    // Mapped without an address, the buffer is seen at its own host address, which is why the
    // probe passes memory.data().
    process.mapMemory(memory.data(), memory.size(), true);
    PMDL mdl = nullptr;
    ASSERT_EQ(probe(process, reinterpret_cast<uintptr_t>(memory.data()), 64, IoModifyAccess, &mdl),
              STATUS_SUCCESS);
    // One system mapping is made to fail: the first call returns null and the next maps again.
    km::failSystemMappings(1);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), nullptr);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), memory.data());
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

TEST(UserMemoryTest, MisusedDescriptorsStopTheSystem)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    std::vector<uint8_t> memory(64);
    process.mapMemory(memory.data(), memory.size(), true);

    PMDL locked = nullptr;
    ASSERT_EQ(probe(process, reinterpret_cast<uintptr_t>(memory.data()), 64, IoReadAccess, &locked),
              STATUS_SUCCESS);
    IoFreeMdl(locked); // pages still locked
    // Freeing a still locked MDL is recorded as a stop, and the range is released anyway.
    EXPECT_TRUE(km::bugCheckSeen(km::DRIVER_LEFT_LOCKED_PAGES));
    EXPECT_EQ(km::lockedUserRangeCount(), 0u);

    km::clearBugChecks();
    PMDL overStack = IoAllocateMdl(memory.data(), 64, FALSE, FALSE, nullptr);
    MmBuildMdlForNonPagedPool(overStack); // not pool memory
    EXPECT_TRUE(km::bugCheckSeen(km::DRIVER_VERIFIER_DETECTED_VIOLATION));
    IoFreeMdl(overStack);

    km::clearBugChecks();
    void* pool = ExAllocatePoolWithTag(NonPagedPoolNx, 256, km::makePoolTag("QXKC"));
    PMDL overPool = IoAllocateMdl(static_cast<uint8_t*>(pool) + 16, 128, FALSE, FALSE, nullptr);
    // Over real pool memory the build succeeds without a stop, and the system address is the MDL's
    // own start, 16 bytes into the block.
    MmBuildMdlForNonPagedPool(overPool);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(overPool, NormalPagePriority),
              static_cast<uint8_t*>(pool) + 16);
    EXPECT_EQ(km::bugCheckCount(), 0u);
    IoFreeMdl(overPool);
    ExFreePool(pool);
    EXPECT_TRUE(km::outstandingPool().empty());
}

} // namespace
