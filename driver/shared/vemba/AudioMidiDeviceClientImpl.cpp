/*
 * Implements the driver's side of the client interface: it creates the child device, publishes the
 * interface record on it, forwards the other driver's calls to the owner, and passes audio steps
 * and MIDI input back to the registered callback. Two WDF spin locks guard the callback pointer.
 * processAudio takes only the first and MIDI delivery only the second, while every change to the
 * callback or the connection takes both, first then second, so each path sees a stable pointer.
 * init must run before any other method because every other method uses the locks.
 */
#include "vemba/AudioMidiDeviceClientImpl.h"

#include "Device.h"
#include "Diagnostics.h"

namespace Vemba
{

namespace
{

// Acquires in the constructor and releases in the destructor, so every return inside a guarded
// scope releases the lock; copying is deleted so one acquisition is never released twice.
class SpinLockGuard
{
public:
    explicit SpinLockGuard(WDFSPINLOCK lock) : m_hLock(lock) { WdfSpinLockAcquire(m_hLock); }
    ~SpinLockGuard() { WdfSpinLockRelease(m_hLock); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    WDFSPINLOCK m_hLock;
};

} // namespace

// Both locks are parented to the device, so WDF deletes them with it. If the first creation fails,
// the second is not attempted.
NTSTATUS AudioMidiDeviceClientImpl::init(WDFDEVICE device)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    NTSTATUS status = WdfSpinLockCreate(&attributes, &m_hLock1);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return WdfSpinLockCreate(&attributes, &m_hLock2);
}

NTSTATUS AudioMidiDeviceClientImpl::connectToAudioMIDIDevice(Device& device, PCWSTR serialNumber)
{
    WDFDEVICE child = nullptr;
    NTSTATUS status = device.createChildDevice(
        CHILD_ENUMERATOR, CHILD_HARDWARE_ID, CHILD_LOCATION, CHILD_DESCRIPTION,
        serialNumber != nullptr ? serialNumber : u"", &child);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("AudioMidiDeviceClientImpl::connectToAudioMIDIDevice: createChildDevice() "
                         "failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), Device::statusName(status));
        return status;
    }
    {
        // Both locks are taken in the same order everywhere, first then second, so this cannot
        // deadlock against register, unregister or disconnect.
        SpinLockGuard first(m_hLock1);
        SpinLockGuard second(m_hLock2);
        m_hChildDevice = child;
        m_interface.client = this;
        m_bConnected = true;
    }
    // The record's client and the connected flag are already set, so a query that arrives as soon
    // as registration completes finds a usable record.
    status = Device::registerInterface(child, &m_interface.header, sizeof(m_interface),
                                       AUDIO_MIDI_DEVICE_CLIENT_INTERFACE_VERSION,
                                       GUID_AUDIO_MIDI_DEVICE_CLIENT_INTERFACE);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("AudioMidiDeviceClientImpl::connectToAudioMIDIDevice: registerInterface() "
                         "failed with status %X (%s)!\n",
                         static_cast<unsigned>(status), Device::statusName(status));
    }
    return status;
}

void AudioMidiDeviceClientImpl::disconnectFromAudioMIDIDevice()
{
    WDFDEVICE child = nullptr;
    {
        SpinLockGuard first(m_hLock1);
        SpinLockGuard second(m_hLock2);
        m_pAudioMidiDevice = nullptr;
        m_interface.client = nullptr;
        m_bConnected = false;
        child = m_hChildDevice;
        m_hChildDevice = nullptr;
    }
    // Reported outside the locks: the drivers bound to the child hear of it at once.
    if (child != nullptr)
    {
        WDF_DEVICE_STATE state;
        WDF_DEVICE_STATE_INIT(&state);
        state.Removed = WdfTrue;
        WdfDeviceSetDeviceState(child, &state);
    }
}

bool AudioMidiDeviceClientImpl::connected()
{
    return m_bConnected;
}

// Without a registered callback the step returns true and leaves both buffers untouched.
bool AudioMidiDeviceClientImpl::processAudio(AudioBuffer& inBuffer, AudioBuffer& outBuffer,
                                             ULONG sampleRate, ULONG frames)
{
    SpinLockGuard first(m_hLock1);
    if (m_pAudioMidiDevice == nullptr)
    {
        return true;
    }
    return m_pAudioMidiDevice->processAudio(inBuffer, outBuffer, sampleRate, frames);
}

// Returns false when no callback is registered, so the caller can tell the message went nowhere.
bool AudioMidiDeviceClientImpl::deliverMIDIInput(UCHAR port, const UCHAR* data, ULONG length)
{
    SpinLockGuard second(m_hLock2);
    if (m_pAudioMidiDevice == nullptr)
    {
        return false;
    }
    m_pAudioMidiDevice->midiInput(port, data, length);
    return true;
}

bool AudioMidiDeviceClientImpl::hasAudioMidiDevice()
{
    SpinLockGuard second(m_hLock2);
    return m_pAudioMidiDevice != nullptr;
}

NTSTATUS AudioMidiDeviceClientImpl::registerAudioMidiDevice(AudioMidiDevice* callback)
{
    SpinLockGuard first(m_hLock1);
    SpinLockGuard second(m_hLock2);
    // Checked under both locks, so registration cannot interleave with a disconnect; once
    // disconnected, every call here fails with STATUS_DEVICE_REMOVED.
    if (!connected())
    {
        return STATUS_DEVICE_REMOVED;
    }
    m_pAudioMidiDevice = callback;
    return STATUS_SUCCESS;
}

NTSTATUS AudioMidiDeviceClientImpl::unregisterAudioMidiDevice()
{
    SpinLockGuard first(m_hLock1);
    SpinLockGuard second(m_hLock2);
    if (!connected())
    {
        return STATUS_DEVICE_REMOVED;
    }
    m_pAudioMidiDevice = nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS AudioMidiDeviceClientImpl::sendMIDI(ULONG port, const UCHAR* data, ULONG length,
                                             ULONG reserved, ULONG* written)
{
    // Only the connected flag is read under the lock. The owner is called after the lock is
    // released, and written is set to length before the send.
    bool taken = false;
    {
        SpinLockGuard second(m_hLock2);
        taken = connected();
    }
    if (!taken)
    {
        if (written != nullptr)
        {
            *written = 0;
        }
        return STATUS_DEVICE_REMOVED;
    }
    if (written != nullptr)
    {
        *written = length;
    }
    m_owner.sendMIDIFromClient(port, data, length);
    return STATUS_SUCCESS;
}

NTSTATUS AudioMidiDeviceClientImpl::setKSClientActive(ULONG sampleRate)
{
    // The connected flag is checked under the first lock, which is then released before the owner
    // activates or removes the kernel-streaming client.
    bool taken = false;
    {
        SpinLockGuard first(m_hLock1);
        taken = connected();
    }
    if (!taken)
    {
        return STATUS_DEVICE_REMOVED;
    }
    return m_owner.activateKSClient(sampleRate);
}

ULONG AudioMidiDeviceClientImpl::unsupportedQuery()
{
    return UNSUPPORTED_QUERY_ANSWER;
}

} // namespace Vemba
