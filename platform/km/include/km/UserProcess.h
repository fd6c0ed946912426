// A user process as a test or host plays it: it owns handles to kernel objects and memory the
// driver may lock, and it opens device interfaces (see Port.h). Driver routines called on its
// behalf resolve its handles and addresses.
#pragma once

#include <km/Nt.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace km
{

namespace detail
{
struct ProcessContext;
}
class DeviceFile;

class UserProcess
{
public:
    explicit UserProcess(bool is32Bit = false);
    // Closes every handle (device files first) and unmaps every range.
    ~UserProcess();
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    bool is32Bit() const;

    // Kernel objects. A chosen handle value must be a free, non-zero multiple of 4; without
    // one the process picks the next free value. Null on failure.
    HANDLE createEvent(bool manualReset, bool initialState, ACCESS_MASK access = EVENT_ALL_ACCESS,
                       std::optional<uintptr_t> handleValue = {});
    HANDLE createSemaphore(LONG initialCount, LONG maximumCount,
                           ACCESS_MASK access = SEMAPHORE_ALL_ACCESS,
                           std::optional<uintptr_t> handleValue = {});
    bool setEvent(HANDLE event);
    bool resetEvent(HANDLE event);
    // Whether the object is signalled now, without consuming the signal.
    bool isSignalled(HANDLE object) const;
    // Waits as a thread of this process would (a null timeout waits for ever, otherwise
    // relative 100 ns units): STATUS_SUCCESS, STATUS_TIMEOUT or STATUS_INVALID_HANDLE. On the
    // virtual clock the wait runs the clock.
    NTSTATUS wait(HANDLE object, std::optional<LONGLONG> timeout);
    // Called every time the object is signalled, from the signalling context.
    void observeSignals(HANDLE object, std::function<void()> observer);
    bool closeHandle(HANDLE handle);
    size_t handleCount() const;
    // Whether anything besides this handle holds the handle's object (the driver, another
    // handle); false for a handle that names nothing.
    bool isHeldElsewhere(HANDLE handle) const;

    // Memory at userAddress (as the process sees it), backed by size bytes at backing. The
    // release routine runs when neither the process nor a lock by the driver holds the range.
    void mapMemory(uint64_t userAddress, void* backing, size_t size, bool writable,
                   std::function<void()> release = {});
    // Memory of the calling program itself, seen at its own address.
    void mapMemory(void* memory, size_t size, bool writable)
    {
        mapMemory(reinterpret_cast<uintptr_t>(memory), memory, size, writable);
    }
    bool unmapMemory(uint64_t userAddress);

    // Opens a device interface path (PASSIVE_LEVEL), as CreateFile would; text after the
    // interface's own path is the file name the driver sees. STATUS_OBJECT_NAME_NOT_FOUND when
    // no enabled interface has that path, or the driver's create status.
    NTSTATUS openDevice(const std::u16string& path, std::shared_ptr<DeviceFile>& file);

    // Runs routine on the calling thread as this process's thread inside the kernel.
    void enter(const std::function<void()>& routine);

    detail::ProcessContext& context() { return *m_context; }

private:
    std::shared_ptr<detail::ProcessContext> m_context;
};

} // namespace km
