/*
 * Keeps an interface's alternate settings and the pipe objects of the setting in use. Pipes are
 * made from the controller's pipe list, filtered by this interface's number, and are published
 * together with the setting index under the framework mutex. selectSetting deletes the current
 * pipes, sends SET_INTERFACE, and makes the pipes again; configure only makes them, after a
 * configuration change.
 */
#include "FxUsbInterface.h"

#include "FxUsbDevice.h"
#include "FxUsbPipe.h"

namespace km::fx
{

namespace
{
// Standard request, host-to-device, with the interface as recipient, as SET_INTERFACE needs.
constexpr uint8_t STANDARD_INTERFACE_OUT = 0x01;
} // namespace

FxUsbInterface::FxUsbInterface(FxUsbDevice& device, const QX::USB::tInterface& description)
    : FxObject(ObjectKind::UsbInterface), m_device(device), m_number(description.number),
      m_settings(description.settings)
{
}

FxUsbInterface::~FxUsbInterface() = default;

UCHAR FxUsbInterface::configuredSettingIndex() const
{
    std::lock_guard lock(frameworkMutex());
    return m_settingIndex;
}

size_t FxUsbInterface::pipeCount() const
{
    std::lock_guard lock(frameworkMutex());
    return m_pipes.size();
}

FxUsbPipe* FxUsbInterface::pipeAt(size_t index) const
{
    std::lock_guard lock(frameworkMutex());
    return index < m_pipes.size() ? m_pipes[index] : nullptr;
}

void FxUsbInterface::deletePipes()
{
    std::vector<FxUsbPipe*> pipes;
    {
        std::lock_guard lock(frameworkMutex());
        // The list is emptied under the lock, and the pipes are deleted after it is released, so
        // callers of pipeAt see no pipe being deleted.
        pipes.swap(m_pipes);
    }
    for (FxUsbPipe* pipe : pipes)
    {
        pipe->deleteObject();
    }
}

NTSTATUS FxUsbInterface::createPipes(UCHAR settingIndex, PWDF_OBJECT_ATTRIBUTES pipesAttributes)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    if (pipesAttributes != nullptr)
    {
        // The driver's attributes are copied with ParentObject cleared, as each pipe is attached
        // with this interface as its parent.
        attributes = *pipesAttributes;
        attributes.ParentObject = nullptr;
    }
    std::vector<FxUsbPipe*> created;
    NTSTATUS status = STATUS_SUCCESS;
    // Every pipe the controller reports for this interface number gets an object; settingIndex is
    // only recorded in each pipe's information.
    for (const QX::USB::tPipeInfo& info : m_device.controller().pipes())
    {
        if (info.interfaceNumber != m_number)
        {
            continue;
        }
        auto* pipe = new FxUsbPipe(m_device, info, settingIndex);
        status = pipe->attach(this, pipesAttributes != nullptr ? &attributes : nullptr);
        if (!NT_SUCCESS(status))
        {
            delete pipe;
            // The first failed attach stops the loop; the pipes made so far are deleted and
            // m_pipes and m_settingIndex stay as they were.
            break;
        }
        created.push_back(pipe);
    }
    if (!NT_SUCCESS(status))
    {
        for (FxUsbPipe* pipe : created)
        {
            pipe->deleteObject();
        }
        return status;
    }
    std::lock_guard lock(frameworkMutex());
    m_settingIndex = settingIndex;
    m_pipes = std::move(created);
    return STATUS_SUCCESS;
}

NTSTATUS FxUsbInterface::configure(PWDF_OBJECT_ATTRIBUTES pipesAttributes)
{
    // Setting indexes follow descriptor order, so the index of the setting whose alternateSetting
    // is 0 is searched; index 0 is used if none has it.
    for (size_t i = 0; i < m_settings.size(); ++i)
    {
        if (m_settings[i].alternateSetting == 0)
        {
            return createPipes(static_cast<UCHAR>(i), pipesAttributes);
        }
    }
    return createPipes(0, pipesAttributes);
}

NTSTATUS FxUsbInterface::selectSetting(UCHAR settingIndex, PWDF_OBJECT_ATTRIBUTES pipesAttributes)
{
    if (settingIndex >= m_settings.size())
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The pipes of the current setting end first, so nothing is under way on them when the
    // device switches.
    const bool hadPipes = pipeCount() > 0;
    // The previous setting is read before deletePipes so the failure path can rebuild its pipes.
    const UCHAR previous = configuredSettingIndex();
    deletePipes();
    NTSTATUS status = m_device.sendFrameworkControl(
        STANDARD_INTERFACE_OUT, USB_REQUEST_SET_INTERFACE,
        m_settings[settingIndex].alternateSetting, m_number, nullptr, 0, nullptr);
    if (!NT_SUCCESS(status))
    {
        // The device kept its setting: so do the pipe objects (with new handles).
        if (hadPipes)
        {
            // The rebuild's own status is dropped; the caller gets the SET_INTERFACE failure.
            createPipes(previous, pipesAttributes);
        }
        return status;
    }
    return createPipes(settingIndex, pipesAttributes);
}

} // namespace km::fx
