#include "NodeState.h"

#include "../Internal.h"
#include "../nt/Process.h"

#include <km/fx/FxFileObject.h>
#include <km/fx/FxQueue.h>

namespace km::fx
{

FxFileObject::FxFileObject(FxDevice* device, std::u16string fileName,
                           std::shared_ptr<detail::ProcessContext> process)
    : FxObject(ObjectKind::FileObject), m_device(device), m_fileName(std::move(fileName)),
      m_process(std::move(process))
{
    m_fileNameString.Length = static_cast<USHORT>(m_fileName.size() * sizeof(WCHAR));
    m_fileNameString.MaximumLength = static_cast<USHORT>(m_fileNameString.Length + sizeof(WCHAR));
    m_fileNameString.Buffer = m_fileName.data();
}

FxFileObject::~FxFileObject() = default;

void FxFileObject::requestStarted()
{
    std::lock_guard lock(frameworkMutex());
    ++m_requests;
}

void FxFileObject::requestFinished()
{
    {
        std::lock_guard lock(frameworkMutex());
        --m_requests;
    }
    closeIfIdle();
}

void FxFileObject::closeHandle()
{
    {
        std::lock_guard lock(frameworkMutex());
        if (m_cleanedUp)
        {
            return;
        }
        m_cleanedUp = true;
    }
    const WDF_FILEOBJECT_CONFIG* config = m_device->fileObjectConfig();
    if (config != nullptr && config->EvtFileCleanup != nullptr)
    {
        detail::ProcessScope scope(m_process.get());
        config->EvtFileCleanup(static_cast<WDFFILEOBJECT>(handle()));
    }
    // Requests of the handle still waiting in the device's queues are cancelled. The last of
    // them closes the handle, which deletes the queues parented to it: each queue is kept
    // until the loop is done with it.
    std::vector<FxQueue*> queues;
    {
        std::lock_guard lock(frameworkMutex());
        queues = m_device->queues();
        for (FxQueue* queue : queues)
        {
            queue->reference();
        }
    }
    for (FxQueue* queue : queues)
    {
        queue->cancelWaitingOf(this);
    }
    for (FxQueue* queue : queues)
    {
        queue->release();
    }
    closeIfIdle();
}

void FxFileObject::closeIfIdle()
{
    {
        std::lock_guard lock(frameworkMutex());
        if (!m_cleanedUp || m_closed || m_requests > 0)
        {
            return;
        }
        m_closed = true;
    }
    // Runs the driver's close callback and deletes the object; the device's count of open
    // handles drops only after that, and after the caller gave up any reference it held, so a
    // removal that sees no open handle finds no framework object of this handle left either.
    auto closeAndDelete = [this]
    {
        const WDF_FILEOBJECT_CONFIG* config = m_device->fileObjectConfig();
        if (config != nullptr && config->EvtFileClose != nullptr)
        {
            detail::ProcessScope scope(m_process.get());
            config->EvtFileClose(static_cast<WDFFILEOBJECT>(handle()));
        }
        std::shared_ptr<NodeState> node = m_device->node();
        deleteObject();
        return node;
    };
    if (detail::currentIrql() > PASSIVE_LEVEL)
    {
        // The last request ended at raised level; close runs at passive level.
        reference();
        detail::currentScheduler().queueWork(
            [this, closeAndDelete]
            {
                std::shared_ptr<NodeState> node = closeAndDelete();
                release();
                if (node)
                {
                    fileObjectClosed(node);
                }
            });
        return;
    }
    if (std::shared_ptr<NodeState> node = closeAndDelete())
    {
        fileObjectClosed(node);
    }
}

} // namespace km::fx

using namespace km::fx;

PUNICODE_STRING WdfFileObjectGetFileName(WDFFILEOBJECT fileObject)
{
    FxFileObject* object = resolve<FxFileObject>(fileObject, "WdfFileObjectGetFileName");
    return object == nullptr ? nullptr : object->fileName();
}

WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT fileObject)
{
    FxFileObject* object = resolve<FxFileObject>(fileObject, "WdfFileObjectGetDevice");
    return object == nullptr ? nullptr : static_cast<WDFDEVICE>(object->fileDevice()->handle());
}
