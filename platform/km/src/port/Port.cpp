// The in-process port: device files and requests of user processes.
#include "../Internal.h"
#include "../fx/DeviceInterfaces.h"
#include "../fx/NodeState.h"
#include "../nt/Process.h"

#include <km/Port.h>
#include <km/fx/FxDevice.h>
#include <km/fx/FxFileObject.h>
#include <km/fx/FxQueue.h>
#include <km/fx/FxRequest.h>

#include <cstring>

namespace km
{

using namespace fx;

namespace
{

// The longest file name a counted string holds with its terminator: 16-bit byte lengths.
constexpr size_t MAX_FILE_NAME_CHARACTERS = 0xFFFF / sizeof(WCHAR) - 1;

// One request in flight: receives the completion and carries it to the caller.
class PendingIoState final : public PendingIo, public IoCompletionSink
{
public:
    // done is called once with the result, after the output buffer has been filled. If output is
    // null, any returned data is dropped.
    PendingIoState(void* output, size_t outputLength, std::function<void(const IoResult&)> done)
        : m_output(output), m_outputLength(outputLength), m_done(std::move(done))
    {
    }

    // A request is tracked only while the operation is unfinished. If completion has already
    // arrived, no reference is taken, because nothing would release it later.
    void track(FxRequest* request)
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished)
        {
            request->reference();
            m_request = request;
        }
    }

    // The buffer copy and the state changes happen under the lock. Releasing the request, waking
    // the scheduler and calling the callback happen after the lock is dropped. The callback may
    // call done() or result(), which lock the same non-recursive mutex. The callback is moved out,
    // so a second completion finds it empty and calls nothing.
    void completed(NTSTATUS status, ULONG_PTR information, const uint8_t* data,
                   size_t length) override
    {
        FxRequest* request;
        std::function<void(const IoResult&)> done;
        IoResult result{status, information};
        {
            std::lock_guard lock(m_mutex);
            if (data != nullptr && m_output != nullptr)
            {
                // The copy is cut to the caller's buffer. For example, 64 bytes of data into a
                // 16-byte buffer copies 16 bytes, while information still reports what the driver
                // set.
                std::memcpy(m_output, data, std::min(length, m_outputLength));
            }
            m_result = result;
            m_finished = true;
            request = m_request;
            m_request = nullptr;
            done = std::move(m_done);
        }
        if (request != nullptr)
        {
            request->release();
        }
        if (detail::hasScheduler())
        {
            // Wakes any thread blocked in wait(), so it checks done() again.
            detail::currentScheduler().wake();
        }
        if (done)
        {
            done(result);
        }
    }

    bool done() const override
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    IoResult result() const override
    {
        std::lock_guard lock(m_mutex);
        return m_result;
    }

    // Returns false if the request has finished, was never tracked, or belongs to a kernel booted
    // before the current one. A reference is taken under the lock so the request stays alive
    // through cancelByOriginator, which runs outside the lock.
    bool cancel() override
    {
        FxRequest* request;
        {
            std::lock_guard lock(m_mutex);
            if (m_finished || m_request == nullptr || m_generation != detail::kernelGeneration())
            {
                return false;
            }
            request = m_request;
            request->reference();
        }
        request->cancelByOriginator();
        request->release();
        return true;
    }

    // limit is relative to the scheduler's current time. A finished operation returns true at any
    // IRQL. Blocking requires PASSIVE_LEVEL, and otherwise the call reports false without waiting.
    bool wait(LONGLONG limit) override
    {
        if (done())
        {
            return true;
        }
        if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "a wait for a device request"))
        {
            return false;
        }
        Scheduler& scheduler = detail::currentScheduler();
        return scheduler.block([this] { return done(); }, scheduler.now() + limit);
    }

private:
    mutable std::mutex m_mutex;
    void* m_output;
    size_t m_outputLength;
    std::function<void(const IoResult&)> m_done;
    FxRequest* m_request = nullptr;
    bool m_finished = false;
    IoResult m_result;
    const uint64_t m_generation = detail::kernelGeneration();
};

class DeviceFileImpl final : public DeviceFile, public std::enable_shared_from_this<DeviceFileImpl>
{
public:
    DeviceFileImpl(std::shared_ptr<detail::ProcessContext> process, FxFileObject* file)
        : m_process(std::move(process)), m_file(file)
    {
    }

    ~DeviceFileImpl() override { close(); }

    // Must be called after the object is owned by a shared_ptr, because shared_from_this needs an
    // owner. The process table stores a hook that holds only a weak_ptr, so it never keeps the
    // file alive, and the hook does nothing once the file is gone.
    void registerWithProcess()
    {
        std::weak_ptr<DeviceFileImpl> self = shared_from_this();
        std::lock_guard lock(m_process->fileMutex);
        m_id = m_process->nextFileId++;
        m_process->openFiles[m_id] = [self]
        {
            if (auto file = self.lock())
            {
                file->close();
            }
        };
    }

    // Every failure completes the returned operation at once with its status, so the caller always
    // receives a PendingIo to wait on. A handle that is closed, or that was opened under an
    // earlier kernel, gets STATUS_INVALID_HANDLE.
    std::shared_ptr<PendingIo>
    deviceIoControlAsync(ULONG ioControlCode, const void* input, ULONG inputLength, void* output,
                         ULONG outputLength, std::function<void(const IoResult&)> done) override
    {
        auto pending = std::make_shared<PendingIoState>(output, outputLength, std::move(done));
        FxFileObject* file;
        {
            std::lock_guard lock(m_mutex);
            file = m_open && m_generation == detail::kernelGeneration() ? m_file : nullptr;
        }
        if (file == nullptr)
        {
            pending->completed(STATUS_INVALID_HANDLE, 0, nullptr, 0);
            return pending;
        }
        if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "DeviceIoControl"))
        {
            pending->completed(STATUS_INVALID_DEVICE_STATE, 0, nullptr, 0);
            return pending;
        }
        FxDevice* device = file->fileDevice();
        auto* request = new FxRequest(FxRequest::Origin::Io);
        NTSTATUS status = request->attach(nullptr, device->requestAttributes());
        if (!NT_SUCCESS(status))
        {
            delete request;
            pending->completed(status, 0, nullptr, 0);
            return pending;
        }
        request->setupIo(device, file, file->processPointer(), WdfRequestTypeDeviceControl,
                         ioControlCode, input, inputLength, outputLength, pending);
        // Tracking happens before the request reaches the queue, so cancel() can find it even if a
        // driver callback is still holding it.
        pending->track(request);
        // Queue callbacks triggered by arrive run in this file's process context.
        detail::ProcessScope scope(m_process.get());
        if (FxQueue* queue = device->defaultQueue())
        {
            queue->arrive(request);
        }
        else
        {
            request->completeByFramework(STATUS_INVALID_DEVICE_REQUEST);
        }
        return pending;
    }

    // Calling close more than once is harmless, because m_open lets only the first call through.
    // The process table entry is removed before the driver is told, and the file object is reached
    // only if the kernel that created it is still running.
    void close() override
    {
        FxFileObject* file;
        {
            std::lock_guard lock(m_mutex);
            if (!m_open)
            {
                return;
            }
            m_open = false;
            file = m_file;
        }
        {
            std::lock_guard lock(m_process->fileMutex);
            m_process->openFiles.erase(m_id);
        }
        if (m_generation != detail::kernelGeneration())
        {
            return; // the kernel that knew this handle has shut down
        }
        {
            detail::IrqlScope passive(PASSIVE_LEVEL);
            // The cleanup runs at PASSIVE_LEVEL. Afterwards, the reference that openDevice took
            // for the handle is dropped.
            file->closeHandle();
        }
        file->release();
    }

    bool isOpen() const override
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::shared_ptr<detail::ProcessContext> m_process;
    mutable std::mutex m_mutex;
    FxFileObject* m_file;
    bool m_open = true;
    uint64_t m_id = 0;
    const uint64_t m_generation = detail::kernelGeneration();
};

// The create request's outcome.
class CreateSink final : public IoCompletionSink
{
public:
    void completed(NTSTATUS status, ULONG_PTR, const uint8_t*, size_t) override
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_finished = true;
    }
    bool finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    NTSTATUS status()
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }

private:
    std::mutex m_mutex;
    bool m_finished = false;
    // The status stays STATUS_PENDING until the driver completes the create request.
    NTSTATUS m_status = STATUS_PENDING;
};

} // namespace

// openInterface hands back a device with a reference, and that reference is released on every
// return path. If the device has no EvtDeviceFileCreate callback, the open succeeds as soon as the
// file object attaches. MAX_FILE_NAME_CHARACTERS works out to 0xFFFF / 2 - 1 = 32766 characters.
NTSTATUS UserProcess::openDevice(const std::u16string& path, std::shared_ptr<DeviceFile>& file)
{
    file.reset();
    if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "CreateFile"))
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::u16string fileName;
    FxDevice* device = openInterface(path, fileName);
    if (device == nullptr)
    {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // The file object keeps the name as a counted string (16-bit byte lengths, room for a
    // terminator): a longer name would wrap and reach the driver as another, shorter one.
    if (fileName.size() > MAX_FILE_NAME_CHARACTERS)
    {
        device->release();
        return STATUS_OBJECT_NAME_INVALID;
    }
    auto* fileObject = new FxFileObject(device, fileName, m_context);
    NTSTATUS status = fileObject->attach(device, device->fileObjectAttributes());
    if (!NT_SUCCESS(status))
    {
        delete fileObject;
        device->release();
        return status;
    }
    fileObject->reference(); // the handle's
    const WDF_FILEOBJECT_CONFIG* config = device->fileObjectConfig();
    // If attaching the create request fails, that status flows into the refused-create path below,
    // and the driver never sees the file.
    if (config != nullptr && config->EvtDeviceFileCreate != nullptr)
    {
        auto sink = std::make_shared<CreateSink>();
        auto* create = new FxRequest(FxRequest::Origin::Io);
        status = create->attach(nullptr, device->requestAttributes());
        if (NT_SUCCESS(status))
        {
            create->setupIo(device, fileObject, m_context, WdfRequestTypeCreate, 0, nullptr, 0, 0,
                            sink);
            {
                std::lock_guard lock(frameworkMutex());
                create->place = FxRequest::Place::Owned; // the driver holds a create at once
            }
            {
                detail::ProcessScope scope(m_context.get());
                config->EvtDeviceFileCreate(static_cast<WDFDEVICE>(device->handle()),
                                            static_cast<WDFREQUEST>(create->handle()),
                                            static_cast<WDFFILEOBJECT>(fileObject->handle()));
            }
            // Blocks with no deadline until the driver completes the create request, whether it
            // does so inside the callback or later.
            detail::currentScheduler().block([&] { return sink->finished(); }, std::nullopt);
            status = sink->status();
        }
        else
        {
            delete create;
        }
    }
    if (!NT_SUCCESS(status))
    {
        // A refused create: no cleanup or close reaches the driver.
        fileObject->deleteObject();
        fileObject->release();
        device->release();
        return status;
    }
    if (const std::shared_ptr<NodeState>& node = device->node())
    {
        // Counts the open file on the device's enumerated node, if the device has one.
        ++node->openFiles;
    }
    device->release();
    auto opened = std::make_shared<DeviceFileImpl>(m_context, fileObject);
    opened->registerWithProcess();
    file = opened;
    return STATUS_SUCCESS;
}

namespace detail
{
// The hooks are copied out under the lock and then called without it. Each hook calls close(),
// which locks fileMutex to erase its own entry, so calling the hooks under the lock would
// deadlock.
void closeDeviceFiles(ProcessContext& process)
{
    std::map<uint64_t, std::function<void()>> files;
    {
        std::lock_guard lock(process.fileMutex);
        files = process.openFiles;
    }
    for (auto& [id, close] : files)
    {
        close();
    }
}
} // namespace detail

} // namespace km
