/*
 * Runs a small scripted driver inside a virtual kernel so tests can plug in devices and decide how
 * each device-control request is answered. deviceAdd gives each device a slot index, file
 * callbacks and a parallel default queue. ioDeviceControl logs each request, picks an answer and
 * then either completes the request at once or holds it, as cancelable for Park answers. Held
 * requests are finished by timed actions, which run from the clock's microframe hook, or are
 * cancelled when their file is cleaned up. Callbacks reach the shared state through g_impl, which
 * the constructor sets; its lock guards the maps and logs that test code also reads.
 */
#include "ScriptedKernel.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>
#include <km/Wdf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace scripted
{
namespace
{
// Context attached to each framework device, holding the slot index plugIn assigned. Callbacks
// given only a queue or device use it to tell which scripted device they serve.
struct tDeviceSlot
{
    int device;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tDeviceSlot, scriptedDeviceSlot)

struct tHeld
{
    WDFREQUEST request;
    // Lets fileCleanup cancel exactly the requests sent through the handle that is closing.
    WDFFILEOBJECT file;
    int device;
    std::uint32_t code;
    tAnswer answer;
    // True only for Park answers. Such a request was marked cancelable and has to be unmarked
    // before anything other than cancelParked completes it.
    bool cancelable;
};
} // namespace

struct ScriptedKernel::tImpl
{
    // Mutable so that the const nowMs can read its clock.
    mutable km::VirtualKernel kernel;
    std::unique_ptr<km::LoadedDriver> driver;
    std::vector<std::unique_ptr<km::DeviceNode>> nodes;
    // Indexed by slot. plugIn appends the entry before starting the node so that deviceAdd can
    // look it up.
    std::vector<std::vector<tInterfaceClass>> interfaces; // per device
    // deviceAdd gets no argument naming the device, so plugIn stores the index here first and
    // deviceAdd reads it.
    int addingDevice = -1;
    std::uint64_t hook = 0;

    mutable std::mutex lock;
    std::map<std::uint32_t, tAnswer> answers;
    std::map<std::pair<int, std::uint32_t>, tAnswer> deviceAnswers;
    std::map<std::uint32_t, std::function<tAnswer(const tSeen&)>> computedAnswers;
    std::vector<tSeen> seen;
    std::vector<tOutcome> outcomes;
    std::vector<tHeld> held;
    int filesOpened = 0;
    int filesClosed = 0;
    struct tTimed
    {
        LONGLONG due;
        // Ties on due are broken by this increasing number, so actions due at the same tick run in
        // the order they were scheduled.
        std::uint64_t order;
        std::function<void()> action;
    };
    std::vector<tTimed> timed;
    std::uint64_t nextOrder = 0;

    // Converts clock ticks to whole milliseconds.
    std::int64_t nowMs() const { return kernel.clock().now() / km::MILLISECOND_TIME; }
};

namespace
{
ScriptedKernel::tImpl* g_impl = nullptr;

// Copies the reply into the output buffer, cut to the buffer's length: a 10-byte reply into a
// 4-byte buffer copies 4. An explicit information value replaces that count. The outcome is logged
// under the lock, and the request is completed after the lock is released.
void completeWith(WDFREQUEST request, int device, std::uint32_t code, const tAnswer& answer,
                  bool cancelled)
{
    std::uint64_t information = 0;
    if (!answer.reply.empty())
    {
        PVOID output = nullptr;
        size_t length = 0;
        if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 1, &output, &length)))
        {
            information = std::min(answer.reply.size(), length);
            std::memcpy(output, answer.reply.data(), information);
        }
    }
    if (answer.information)
        information = *answer.information;
    {
        std::lock_guard guard(g_impl->lock);
        g_impl->outcomes.push_back(
            {device, code, answer.status, information, cancelled, g_impl->nowMs()});
    }
    WdfRequestCompleteWithInformation(request, answer.status, information);
}

// Takes a held request out of the list; false when it is not there any more.
bool takeHeld(WDFREQUEST request, tHeld& taken)
{
    // The cancel path and the normal finish path both go through here, so whichever removes the
    // entry first is the one that completes the request.
    std::lock_guard guard(g_impl->lock);
    const auto it = std::find_if(g_impl->held.begin(), g_impl->held.end(),
                                 [request](const tHeld& h) { return h.request == request; });
    if (it == g_impl->held.end())
        return false;
    taken = *it;
    g_impl->held.erase(it);
    return true;
}

// The cancel routine for Park requests. It does nothing if finishHeld or fileCleanup has already
// taken the request.
VOID cancelParked(WDFREQUEST request)
{
    tHeld taken;
    if (takeHeld(request, taken))
        completeWith(request, taken.device, taken.code, tAnswer::fail(kStatusCancelled), true);
}

// Converts milliseconds to clock ticks after the current time and stamps an increasing order;
// runTimedActions runs the action once the clock reaches that time.
void schedule(LONGLONG afterMs, std::function<void()> action)
{
    std::lock_guard guard(g_impl->lock);
    g_impl->timed.push_back({g_impl->kernel.clock().now() + afterMs * km::MILLISECOND_TIME,
                             g_impl->nextOrder++, std::move(action)});
}

// Completes a held or parked request with its answer, unless it has gone meanwhile.
void finishHeld(WDFREQUEST request)
{
    // The entry is only copied at first. Unmarking a cancelable request decides the race with
    // cancelParked, and the entry is removed only after that.
    tHeld entry;
    {
        std::lock_guard guard(g_impl->lock);
        const auto it = std::find_if(g_impl->held.begin(), g_impl->held.end(),
                                     [request](const tHeld& h) { return h.request == request; });
        if (it == g_impl->held.end())
            return;
        entry = *it;
    }
    if (entry.cancelable && !NT_SUCCESS(WdfRequestUnmarkCancelable(request)))
        return; // the cancel routine has it
    if (takeHeld(request, entry))
        completeWith(request, entry.device, entry.code, entry.answer, false);
}

VOID ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                     ULONG code)
{
    const int device = scriptedDeviceSlot(WdfIoQueueGetDevice(queue))->device;
    // outputLength is narrowed to 32 bits for the log.
    tSeen seen{device, code, {}, static_cast<std::uint32_t>(outputLength), g_impl->nowMs()};
    if (inputLength > 0)
    {
        PVOID input = nullptr;
        size_t length = 0;
        if (NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 1, &input, &length)))
        {
            const auto* bytes = static_cast<const std::uint8_t*>(input);
            seen.input.assign(bytes, bytes + length);
        }
    }
    std::optional<tAnswer> answer;
    std::function<tAnswer(const tSeen&)> compute;
    {
        std::lock_guard guard(g_impl->lock);
        g_impl->seen.push_back(seen);
        // An answer for this device and code comes first, then a computed answer for the code,
        // then a fixed answer for the code.
        if (const auto it = g_impl->deviceAnswers.find({device, code});
            it != g_impl->deviceAnswers.end())
            answer = it->second;
        else if (const auto f = g_impl->computedAnswers.find(code);
                 f != g_impl->computedAnswers.end())
            compute = f->second;
        else if (const auto a = g_impl->answers.find(code); a != g_impl->answers.end())
            answer = a->second;
    }
    // The computed answer runs outside the lock, so it can call ScriptedKernel methods that take
    // the non-recursive mutex.
    if (!answer && compute)
        answer = compute(seen);
    // A code with no script fails with kStatusInvalidDeviceRequest.
    if (!answer)
        answer = tAnswer::fail(kStatusInvalidDeviceRequest);

    if (answer->kind == tAnswer::eKind::Reply)
    {
        completeWith(request, device, code, *answer, false);
        return;
    }
    // Every kind other than Reply is held, but only Park is made cancelable.
    const bool cancelable = answer->kind == tAnswer::eKind::Park;
    {
        // The entry goes into held before the request is marked cancelable, so cancelParked finds
        // it even if it runs as soon as the mark is set.
        std::lock_guard guard(g_impl->lock);
        g_impl->held.push_back(
            {request, WdfRequestGetFileObject(request), device, code, *answer, cancelable});
    }
    // If the request cannot be marked cancelable, it is completed as cancelled here rather than
    // left held.
    if (cancelable && !NT_SUCCESS(WdfRequestMarkCancelableEx(request, cancelParked)))
    {
        tHeld taken;
        if (takeHeld(request, taken))
            completeWith(request, device, code, tAnswer::fail(kStatusCancelled), true);
        return;
    }
    // With a delay of 0 nothing schedules a finish: the request stays held until it is cancelled
    // or its file is cleaned up.
    if (answer->delayMs > 0)
        schedule(answer->delayMs, [request] { finishHeld(request); });
}

VOID fileCreate(WDFDEVICE, WDFREQUEST request, WDFFILEOBJECT)
{
    {
        std::lock_guard guard(g_impl->lock);
        ++g_impl->filesOpened;
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

// The handle is going: the driver gives every request of it back, as cancelled.
VOID fileCleanup(WDFFILEOBJECT file)
{
    // Matching entries are copied under the lock and handled after it is released, because
    // completeWith locks the same mutex.
    std::vector<tHeld> mine;
    {
        std::lock_guard guard(g_impl->lock);
        for (const tHeld& h : g_impl->held)
        {
            if (h.file == file)
                mine.push_back(h);
        }
    }
    for (const tHeld& h : mine)
    {
        // A failed unmark means cancelParked already owns this request.
        if (h.cancelable && !NT_SUCCESS(WdfRequestUnmarkCancelable(h.request)))
            continue;
        tHeld taken;
        if (takeHeld(h.request, taken))
            completeWith(h.request, h.device, h.code, tAnswer::fail(kStatusCancelled), true);
    }
}

VOID fileClose(WDFFILEOBJECT)
{
    std::lock_guard guard(g_impl->lock);
    ++g_impl->filesClosed;
}

// Sets the file callbacks before creating the device, stores the slot index in the device context,
// creates the parallel default queue for device control, and then registers one interface for each
// class given to plugIn. The first step that fails returns its status.
NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    const int index = g_impl->addingDevice;
    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, fileCreate, fileClose, fileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &fileConfig, WDF_NO_OBJECT_ATTRIBUTES);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tDeviceSlot);
    WDFDEVICE device = nullptr;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status))
        return status;
    scriptedDeviceSlot(device)->device = index;

    WDF_IO_QUEUE_CONFIG queueConfig;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.EvtIoDeviceControl = ioDeviceControl;
    WDFQUEUE queue = nullptr;
    status = WdfIoQueueCreate(device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
    if (!NT_SUCCESS(status))
        return status;
    for (const tInterfaceClass& bytes : g_impl->interfaces[static_cast<size_t>(index)])
    {
        GUID guid;
        // The class bytes are copied straight into a GUID, so each tInterfaceClass must hold at
        // least sizeof(GUID) bytes in GUID's layout.
        std::memcpy(&guid, bytes.data(), sizeof(guid));
        status = WdfDeviceCreateDeviceInterface(device, &guid, nullptr);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS driverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           WDF_NO_HANDLE);
}

// Runs every action due at the time taken on entry, one at a time, earliest due time first and
// scheduling order on ties. For example, actions due at 5 ms with order 0, at 5 ms with order 1
// and at 3 ms with order 2 run as 3 ms, then order 0, then order 1. The lock is released while an
// action runs, so it can schedule more, and any new action already due runs in the same pass.
void runTimedActions()
{
    const LONGLONG now = g_impl->kernel.clock().now();
    for (;;)
    {
        std::function<void()> action;
        {
            std::lock_guard guard(g_impl->lock);
            auto due = g_impl->timed.end();
            for (auto it = g_impl->timed.begin(); it != g_impl->timed.end(); ++it)
            {
                if (it->due <= now && (due == g_impl->timed.end() || it->due < due->due ||
                                       (it->due == due->due && it->order < due->order)))
                    due = it;
            }
            if (due == g_impl->timed.end())
                return;
            action = std::move(due->action);
            g_impl->timed.erase(due);
        }
        action();
    }
}
} // namespace

ScriptedKernel::ScriptedKernel() : m_impl(std::make_unique<tImpl>())
{
    // Set before the driver is loaded, because driverEntry and every later callback reach the
    // state through g_impl.
    g_impl = m_impl.get();
    m_impl->driver = std::make_unique<km::LoadedDriver>(driverEntry, u"scripted");
    m_impl->hook = m_impl->kernel.clock().addMicroframeHook([](uint64_t) { runTimedActions(); });
}

ScriptedKernel::~ScriptedKernel()
{
    // The hook is removed first so no timed action runs during teardown. The device nodes go
    // before the driver they were created with, and g_impl is cleared last.
    m_impl->kernel.clock().removeMicroframeHook(m_impl->hook);
    m_impl->nodes.clear();
    m_impl->driver.reset();
    g_impl = nullptr;
}

// The slot index is the number of nodes so far. The node and its interface list are kept even if
// plugging in fails, so indices stay aligned; a failure returns -1.
int ScriptedKernel::plugIn(const std::u16string& hardwareId,
                           const std::vector<tInterfaceClass>& interfaces,
                           const std::u16string& instanceId)
{
    const int index = static_cast<int>(m_impl->nodes.size());
    m_impl->interfaces.push_back(interfaces);
    m_impl->addingDevice = index;
    auto node = std::make_unique<km::DeviceNode>(*m_impl->driver, hardwareId, instanceId);
    const NTSTATUS status = node->plugIn();
    m_impl->nodes.push_back(std::move(node));
    return NT_SUCCESS(status) ? index : -1;
}

void ScriptedKernel::unplug(int device)
{
    // at throws for an index that plugIn never returned.
    m_impl->nodes.at(static_cast<size_t>(device))->surpriseRemove();
}

std::vector<std::u16string> ScriptedKernel::interfacePaths(int device) const
{
    return m_impl->nodes.at(static_cast<size_t>(device))->interfacePaths();
}

void ScriptedKernel::answer(std::uint32_t code, tAnswer answer)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->answers[code] = std::move(answer);
}

void ScriptedKernel::answer(int device, std::uint32_t code, tAnswer answer)
{
    std::lock_guard guard(m_impl->lock);
    // Takes precedence over a per-code answer for this one device only.
    m_impl->deviceAnswers[{device, code}] = std::move(answer);
}

void ScriptedKernel::answerWith(std::uint32_t code, std::function<tAnswer(const tSeen&)> answer)
{
    std::lock_guard guard(m_impl->lock);
    m_impl->computedAnswers[code] = std::move(answer);
}

std::vector<tSeen> ScriptedKernel::seen() const
{
    std::lock_guard guard(m_impl->lock);
    // Returns a copy taken under the lock, so tests can read it while callbacks keep appending.
    return m_impl->seen;
}

std::vector<tOutcome> ScriptedKernel::outcomes() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->outcomes;
}

int ScriptedKernel::filesOpened() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->filesOpened;
}

int ScriptedKernel::filesClosed() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->filesClosed;
}

std::size_t ScriptedKernel::heldRequests() const
{
    std::lock_guard guard(m_impl->lock);
    return m_impl->held.size();
}

std::int64_t ScriptedKernel::nowMs() const
{
    return m_impl->nowMs();
}

void ScriptedKernel::runForMs(std::uint32_t milliseconds)
{
    // Advances the virtual clock; the microframe hook runs timed actions and delayed completions
    // as their due times pass.
    m_impl->kernel.clock().runForMilliseconds(milliseconds);
}

void ScriptedKernel::at(std::uint32_t afterMs, std::function<void()> action)
{
    // Shares the queue and ordering with delayed request completions, so a test action and a
    // completion due at the same time run in the order they were scheduled.
    schedule(afterMs, std::move(action));
}
} // namespace scripted
