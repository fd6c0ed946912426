// The in-process port: how a test or host acts as a user process towards a device. It finds
// device interfaces, opens them (UserProcess::openDevice), sends buffered control requests and
// closes handles, exactly as the I/O manager would deliver them: one system buffer of the
// larger of the two lengths, preloaded with the input; on success the first Information bytes
// come back into the caller's output, on failure none.
#pragma once

#include <km/Scheduler.h>
#include <km/UserProcess.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km
{

using InterfaceWatcher =
    std::function<void(const GUID& interfaceClass, const std::u16string& path, bool arrived)>;

// Paths of the enabled interfaces of a class.
std::vector<std::u16string> deviceInterfacePaths(const GUID& interfaceClass);
// Called when an interface is enabled (arrived) or disabled (removed).
uint64_t watchDeviceInterfaces(InterfaceWatcher watcher);
void unwatchDeviceInterfaces(uint64_t id);

struct IoResult
{
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
};

// A request a process sent, until it completes.
class PendingIo
{
public:
    virtual ~PendingIo() = default;
    virtual bool done() const = 0;
    virtual IoResult result() const = 0;
    // Cancels the request as CancelIoEx would; false when it had completed already.
    virtual bool cancel() = 0;
    // Waits for completion: on the virtual clock by running it, otherwise by blocking; limit
    // in 100 ns units. True when done.
    virtual bool wait(LONGLONG limit = 10 * SECOND_TIME) = 0;
};

// One open handle of a device.
class DeviceFile
{
public:
    virtual ~DeviceFile() = default;

    // The output buffer must stay valid until the request completes.
    virtual std::shared_ptr<PendingIo>
    deviceIoControlAsync(ULONG ioControlCode, const void* input, ULONG inputLength, void* output,
                         ULONG outputLength, std::function<void(const IoResult&)> done = {}) = 0;
    // Sends and waits up to limit; a request still pending then reports STATUS_PENDING.
    IoResult deviceIoControl(ULONG ioControlCode, const void* input, ULONG inputLength,
                             void* output, ULONG outputLength, LONGLONG limit = 10 * SECOND_TIME)
    {
        std::shared_ptr<PendingIo> pending =
            deviceIoControlAsync(ioControlCode, input, inputLength, output, outputLength);
        pending->wait(limit);
        return pending->result();
    }
    // Closes the handle: cleanup (the handle's waiting requests are cancelled) now, close once
    // its last request has completed. Closing twice does nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

} // namespace km
