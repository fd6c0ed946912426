/*
 * Implements a small driver that logs every callback as a line in a global trace and reads the
 * process-wide State to decide how to answer. DriverEntry registers deviceAdd. deviceAdd wires the
 * plug and play, power, file and queue callbacks, creates the device and queues, and stores their
 * handles in State so tests can reach into them. ioDeviceControl sends each control code down a
 * fixed path: echo, park in the manual queue, hold, hold as cancelable, fail, or a test hook.
 * Fixture builds a kernel with the driver loaded and its device added or started, then clears the
 * trace.
 */
#include "ProbeDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(ProbeRequestContext, probeRequestContext)

namespace probe
{
namespace
{

// Created on first use by state() and replaced by reset(). Each callback reaches it through
// state(), so all of them share one instance.
State* g_state = nullptr;

// D0, D3 and D3Final get fixed names. Any other state is named from its numeric value minus one,
// so a value of 2 prints as D1.
std::string powerName(WDF_POWER_DEVICE_STATE state)
{
    switch (state)
    {
    case WdfPowerDeviceD0:
        return "D0";
    case WdfPowerDeviceD3:
        return "D3";
    case WdfPowerDeviceD3Final:
        return "D3Final";
    default:
        return "D" + std::to_string(static_cast<int>(state) - 1);
    }
}

// A callback fails only if the test put its name into failures; otherwise it returns success.
NTSTATUS result(const std::string& name)
{
    auto it = state().failures.find(name);
    return it == state().failures.end() ? STATUS_SUCCESS : it->second;
}

NTSTATUS prepareHardware(WDFDEVICE, WDFCMRESLIST, WDFCMRESLIST)
{
    state().record("prepare-hardware");
    return result("prepare-hardware");
}
// The release, D0 exit, suspend, restart and later callbacks always succeed, so failures can only
// change prepare-hardware, d0-entry and smio-init.
NTSTATUS releaseHardware(WDFDEVICE, WDFCMRESLIST)
{
    state().record("release-hardware");
    return STATUS_SUCCESS;
}
NTSTATUS d0Entry(WDFDEVICE, WDF_POWER_DEVICE_STATE previous)
{
    state().record("d0-entry from " + powerName(previous));
    return result("d0-entry");
}
NTSTATUS d0Exit(WDFDEVICE, WDF_POWER_DEVICE_STATE target)
{
    state().record("d0-exit to " + powerName(target));
    return STATUS_SUCCESS;
}
NTSTATUS smioInit(WDFDEVICE)
{
    state().record("smio-init");
    return result("smio-init");
}
NTSTATUS smioSuspend(WDFDEVICE)
{
    state().record("smio-suspend");
    return STATUS_SUCCESS;
}
NTSTATUS smioRestart(WDFDEVICE)
{
    state().record("smio-restart");
    return STATUS_SUCCESS;
}
VOID smioFlush(WDFDEVICE)
{
    state().record("smio-flush");
}
VOID smioCleanup(WDFDEVICE)
{
    state().record("smio-cleanup");
}
VOID surpriseRemoval(WDFDEVICE)
{
    state().record("surprise-removal");
}
VOID deviceCleanup(WDFOBJECT)
{
    state().record("device-cleanup");
}

VOID fileCreate(WDFDEVICE, WDFREQUEST request, WDFFILEOBJECT fileObject)
{
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    // Length counts bytes, so it is halved into characters; a six-character name of Length 12 is
    // stored as 6 characters. A null buffer gives an empty name.
    state().lastFileName.assign(name->Buffer == nullptr ? u"" : name->Buffer,
                                name->Length / sizeof(WCHAR));
    state().record("file-create");
    NTSTATUS status = state().createStatus;
    // A name after the interface path overrides createStatus, while an open with no name still
    // uses createStatus.
    if (state().refuseNamedFiles && name->Length != 0)
    {
        status = STATUS_INVALID_DEVICE_REQUEST;
    }
    WdfRequestComplete(request, status);
}
VOID fileCleanup(WDFFILEOBJECT)
{
    state().record("file-cleanup");
}
VOID fileClose(WDFFILEOBJECT)
{
    state().record("file-close");
}

VOID cancelHeld(WDFREQUEST request)
{
    state().record("cancel-routine");
    // The request leaves held before it is completed, so a test walking held never completes it a
    // second time.
    std::erase(state().held, request);
    WdfRequestComplete(request, STATUS_CANCELLED);
}

VOID ioDeviceControl(WDFQUEUE, WDFREQUEST request, size_t outputLength, size_t inputLength,
                     ULONG ioControlCode)
{
    State& s = state();
    // Bitness and the request context tag are set before the switch, so they are recorded for
    // every code, including codes that are refused.
    s.lastFrom32Bit = WdfRequestIsFrom32BitProcess(request) != FALSE;
    probeRequestContext(request)->tag = ioControlCode;
    switch (ioControlCode)
    {
    case ECHO:
    {
        PVOID input = nullptr;
        PVOID output = nullptr;
        size_t inLength = 0;
        size_t outLength = 0;
        // Both buffers must be at least one byte long, so a zero-length input or output fails here
        // and the request completes with that status.
        NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &input, &inLength);
        if (NT_SUCCESS(status))
        {
            status = WdfRequestRetrieveOutputBuffer(request, 1, &output, &outLength);
        }
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
            return;
        }
        // Buffered: input and output share one system buffer, so the echo is already there.
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, std::min(inLength, outLength));
        return;
    }
    case PARK:
    {
        // The request waits in the manual queue until a test takes it. If forwarding fails, it is
        // completed here so it does not stay pending.
        NTSTATUS status = WdfRequestForwardToIoQueue(request, s.manualQueue);
        if (!NT_SUCCESS(status))
        {
            WdfRequestComplete(request, status);
        }
        return;
    }
    case HOLD:
        // The driver keeps the request without completing it, and only the test completes it later
        // through held.
        s.held.push_back(request);
        return;
    case CANCELABLE:
        s.held.push_back(request);
        WdfRequestMarkCancelable(request, cancelHeld);
        return;
    case FAIL:
        WdfRequestCompleteWithInformation(request, STATUS_UNSUCCESSFUL, 4);
        return;
    default:
        // Any other code goes to the test's hook when one is set. The hook must complete the
        // request itself.
        if (s.onIoctl)
        {
            s.onIoctl(request, outputLength, inputLength, ioControlCode);
            return;
        }
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

VOID ioStop(WDFQUEUE, WDFREQUEST request, ULONG actionFlags)
{
    State& s = state();
    // The trace tells a purge apart from a suspend, so tests can see which kind of stop happened.
    std::string action = (actionFlags & WdfRequestStopActionPurge) != 0 ? "purge" : "suspend";
    s.record("io-stop " + action);
    if (s.onStop == "complete")
    {
        std::erase(s.held, request);
        WdfRequestComplete(request, STATUS_CANCELLED);
    }
    else if (s.onStop == "ack")
    {
        // Acknowledging without a requeue leaves the request with the driver and in held, to be
        // completed later.
        WdfRequestStopAcknowledge(request, FALSE);
    }
    else if (s.onStop == "requeue")
    {
        std::erase(s.held, request);
        // The request is requeued and presented again after the resume. The HOLD branch then adds
        // it to held again, so it is removed here first to avoid a duplicate entry.
        WdfRequestStopAcknowledge(request, TRUE);
    }
}

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    State& s = state();
    s.record("device-add");
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDevicePrepareHardware = prepareHardware;
    pnp.EvtDeviceReleaseHardware = releaseHardware;
    pnp.EvtDeviceD0Entry = d0Entry;
    pnp.EvtDeviceD0Exit = d0Exit;
    pnp.EvtDeviceSelfManagedIoInit = smioInit;
    pnp.EvtDeviceSelfManagedIoSuspend = smioSuspend;
    pnp.EvtDeviceSelfManagedIoRestart = smioRestart;
    pnp.EvtDeviceSelfManagedIoFlush = smioFlush;
    pnp.EvtDeviceSelfManagedIoCleanup = smioCleanup;
    pnp.EvtDeviceSurpriseRemoval = surpriseRemoval;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);

    WDF_OBJECT_ATTRIBUTES requestAttributes;
    // Giving every request this context type is what lets ioDeviceControl write the tag through
    // probeRequestContext.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&requestAttributes, ProbeRequestContext);
    WdfDeviceInitSetRequestAttributes(init, &requestAttributes);

    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, fileCreate, fileClose, fileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &fileConfig, WDF_NO_OBJECT_ATTRIBUTES);

    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&deviceAttributes);
    deviceAttributes.EvtCleanupCallback = deviceCleanup;
    // On success the init pointer is consumed and the device handle goes into State.
    NTSTATUS status = WdfDeviceCreate(&init, &deviceAttributes, &s.device);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // Without the default queue there is no manual queue either, so PARK and the other control
    // codes cannot be used.
    if (s.createDefaultQueue)
    {
        WDF_IO_QUEUE_CONFIG queueConfig;
        WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
        queueConfig.EvtIoDeviceControl = ioDeviceControl;
        // Leaving EvtIoStop unset makes a power-down wait for the driver to complete the requests
        // it holds.
        queueConfig.EvtIoStop = s.ioStopCallback ? ioStop : nullptr;
        status =
            WdfIoQueueCreate(s.device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &s.defaultQueue);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        WDF_IO_QUEUE_CONFIG manualConfig;
        WDF_IO_QUEUE_CONFIG_INIT(&manualConfig, WdfIoQueueDispatchManual);
        status =
            WdfIoQueueCreate(s.device, &manualConfig, WDF_NO_OBJECT_ATTRIBUTES, &s.manualQueue);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
    }
    // The interface is created with the device, but tests only see it while the device is started.
    return WdfDeviceCreateDeviceInterface(s.device, &INTERFACE_GUID, nullptr);
}

VOID driverUnload(WDFDRIVER)
{
    state().record("driver-unload");
}

} // namespace

State& state()
{
    // The State is created lazily, so callbacks that run before any reset still have one to use.
    if (g_state == nullptr)
    {
        g_state = new State();
    }
    return *g_state;
}

// Any reference to the State taken before this call refers to the deleted object, so callers must
// call state() again.
void reset()
{
    delete g_state;
    g_state = new State();
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    config.EvtDriverUnload = driverUnload;
    // The driver handle is stored in the same State that deviceAdd fills.
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           &state().driver);
}

Fixture::Fixture(bool start)
{
    // Reset runs first so that failures, switches and held requests from an earlier test never
    // reach this kernel.
    reset();
    driver = std::make_unique<km::LoadedDriver>(DriverEntry, u"probe");
    node = std::make_unique<km::DeviceNode>(*driver);
    if (start)
    {
        EXPECT_EQ(node->plugIn(), STATUS_SUCCESS);
    }
    else
    {
        EXPECT_EQ(node->add(), STATUS_SUCCESS);
    }
    // Clears device-add and the start callbacks, so each test's trace begins with its own actions.
    state().take();
}

std::u16string Fixture::path() const
{
    std::vector<std::u16string> paths = km::deviceInterfacePaths(INTERFACE_GUID);
    // Returns an empty path when no interface exists, for example before the device starts or
    // after removal.
    return paths.empty() ? std::u16string() : paths.front();
}

std::shared_ptr<km::DeviceFile> Fixture::open(const std::u16string& suffix)
{
    std::shared_ptr<km::DeviceFile> file;
    // The suffix is appended directly to the interface path. When the open fails, the expectation
    // reports it and the returned pointer stays null.
    EXPECT_EQ(process.openDevice(path() + suffix, file), STATUS_SUCCESS);
    return file;
}

} // namespace probe
