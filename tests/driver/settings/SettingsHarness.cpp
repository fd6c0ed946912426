/*
 * Builds a test driver whose hardware callbacks load and save streaming settings. DriverEntry
 * registers deviceAdd. deviceAdd resets the shared EngineState, sets the creation rate and hooks
 * prepare and release hardware. Plugging a node in therefore loads the settings, and removing it
 * saves them. The engine() singleton is the only state the callbacks and the tests share, and each
 * new device overwrites it. Machine loads the driver and creates a node, which the tests then plug
 * in.
 */
#include "SettingsHarness.h"

namespace settings
{
namespace
{

constexpr ULONG RATE_AT_CREATION = 44100;
constexpr ULONG DEFAULT_PRESET = 6;
constexpr ULONG DEFAULT_USB_BUFFER_MS = 3;

NTSTATUS prepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST)
{
    EngineState& state = engine();
    // Defaults are set before the load, so any value the load rejects or lacks stays at preset 6
    // and 3 ms for the rate set on creation.
    state.bufferConfig.applyPreset(DEFAULT_PRESET, state.sampleRate, DEFAULT_USB_BUFFER_MS);
    // The status is kept rather than returned, so the device still starts when the load fails, and
    // tests read the outcome from loadStatus.
    state.loadStatus = loadStreamingSettings(device, state.sampleRate, state.bufferConfig);
    ++state.loads;
    return STATUS_SUCCESS;
}

NTSTATUS releaseHardware(WDFDEVICE device, WDFCMRESLIST)
{
    EngineState& state = engine();
    state.saveStatus = saveStreamingSettings(device, state.sampleRate, state.bufferConfig);
    ++state.saves;
    return STATUS_SUCCESS;
}

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    // Resetting the whole state per device makes loads and saves count only this device, and a
    // second device starts again from 44100 Hz.
    engine() = EngineState{};
    engine().sampleRate = RATE_AT_CREATION;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDevicePrepareHardware = prepareHardware;
    pnp.EvtDeviceReleaseHardware = releaseHardware;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
    WDFDEVICE device = nullptr;
    return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
}

} // namespace

EngineState& engine()
{
    static EngineState state;
    return state;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           WDF_NO_HANDLE);
}

Machine::Machine() : driver(DriverEntry), node(driver, u"USB\\VID_2A39&PID_0104", u"K2")
{
    EXPECT_EQ(driver.status(), STATUS_SUCCESS);
}

} // namespace settings
