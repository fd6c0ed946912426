/*
 * Checks how a kernel object reference is resolved from a user-mode handle. A handle resolves only
 * inside the owning process's context, for the right object type and with enough granted access. A
 * reference keeps the object alive after its handle closes. Handle values chosen by the caller
 * must be free multiples of four. A driver's signal on a referenced event reaches a wait on the
 * process's handle.
 */
#include <km/Kernel.h>
#include <km/Nt.h>
#include <km/UserProcess.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Runs the lookup inside the process's context so the handle is resolved in that process's table.
// UserMode makes the granted access be checked against the requested access.
NTSTATUS referenceEvent(km::UserProcess& process, HANDLE handle, PVOID* object,
                        ACCESS_MASK access = EVENT_ALL_ACCESS)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    process.enter(
        [&]
        {
            status = ObReferenceObjectByHandle(handle, access, *ExEventObjectType, UserMode, object,
                                               nullptr);
        });
    return status;
}

TEST(ObjectHandleTest, ResolvesOnlyEventsTheCallingProcessHoldsWithEnoughAccess)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    km::UserProcess other;
    HANDLE event = process.createEvent(false, false);
    HANDLE semaphore = process.createSemaphore(0, 1);
    HANDLE waitOnly = process.createEvent(false, false, SYNCHRONIZE);
    HANDLE othersEvent = other.createEvent(false, false, EVENT_ALL_ACCESS, 0x1000);

    struct Case
    {
        HANDLE handle;
        NTSTATUS expected;
    };
    const std::vector<Case> cases = {
        {event, STATUS_SUCCESS},
        {semaphore, STATUS_OBJECT_TYPE_MISMATCH},
        {waitOnly, STATUS_ACCESS_DENIED},
        {reinterpret_cast<HANDLE>(0x1000), STATUS_INVALID_HANDLE}, // another process's value
        {nullptr, STATUS_INVALID_HANDLE},
    };
    for (const Case& c : cases)
    {
        PVOID object = nullptr;
        EXPECT_EQ(referenceEvent(process, c.handle, &object), c.expected) << c.handle;
        // The object pointer is set only on success, and each successful reference is released so
        // that no reference outlives the loop.
        EXPECT_EQ(object != nullptr, NT_SUCCESS(c.expected));
        if (object != nullptr)
        {
            ObDereferenceObject(object);
        }
    }
    EXPECT_NE(othersEvent, nullptr);
    EXPECT_EQ(km::bugCheckCount(), 0u);
}

TEST(ObjectHandleTest, NoProcessContextMeansNoUserHandles)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    HANDLE event = process.createEvent(false, false);
    PVOID object = nullptr;
    // Called outside process.enter there is no process handle table to use, so even a valid handle
    // is rejected.
    EXPECT_EQ(ObReferenceObjectByHandle(event, EVENT_ALL_ACCESS, *ExEventObjectType, UserMode,
                                        &object, nullptr),
              STATUS_INVALID_HANDLE);
}

TEST(ObjectHandleTest, AReferenceKeepsTheEventAliveAfterTheHandleCloses)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    HANDLE handle = process.createEvent(true, false);
    int signals = 0;
    process.observeSignals(handle, [&] { ++signals; });
    PVOID object = nullptr;
    ASSERT_EQ(referenceEvent(process, handle, &object), STATUS_SUCCESS);

    // Closing the handle drops only the handle's hold. The reference taken above keeps the event
    // valid, and signalling it still reaches the observer.
    EXPECT_TRUE(process.closeHandle(handle));
    KeSetEvent(static_cast<PRKEVENT>(object), 1, FALSE); // still valid
    EXPECT_EQ(signals, 1);
    // The returned count is the references left, so 0 means this was the last one.
    EXPECT_EQ(ObDereferenceObject(object), 0);
    EXPECT_EQ(km::bugCheckCount(), 0u);

    ObDereferenceObject(object); // one dereference too many
    EXPECT_TRUE(km::bugCheckSeen(km::INVALID_KERNEL_OBJECT));
}

TEST(ObjectHandleTest, ChosenHandleValuesMustBeFreeMultiplesOfFour)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    EXPECT_EQ(process.createEvent(false, false, EVENT_ALL_ACCESS, 0x90000000),
              reinterpret_cast<HANDLE>(0x90000000));
    // Reusing the same value fails because it is taken, and 0x13 fails because it is not a
    // multiple of four. Both return nullptr, so only the first event gets a handle.
    EXPECT_EQ(process.createEvent(false, false, EVENT_ALL_ACCESS, 0x90000000), nullptr);
    EXPECT_EQ(process.createEvent(false, false, EVENT_ALL_ACCESS, 0x13), nullptr);
    EXPECT_EQ(process.handleCount(), 1u);
}

TEST(ObjectHandleTest, DriverSignalsReachTheProcessThroughItsHandle)
{
    km::VirtualKernel kernel;
    km::UserProcess process;
    HANDLE handle = process.createEvent(false, false);
    PVOID object = nullptr;
    ASSERT_EQ(referenceEvent(process, handle, &object), STATUS_SUCCESS);

    kernel.clock().queueDpc([object] { KeSetEvent(static_cast<PRKEVENT>(object), 8, FALSE); });
    // The DPC is only queued, so the event is not signalled yet. The wait then succeeds within its
    // 1 ms timeout.
    EXPECT_TRUE(process.isSignalled(handle) == false);
    EXPECT_EQ(process.wait(handle, km::MILLISECOND_TIME), STATUS_SUCCESS);
    // A synchronisation event is consumed by the wait.
    EXPECT_FALSE(process.isSignalled(handle));
    ObDereferenceObject(object);
}

} // namespace
