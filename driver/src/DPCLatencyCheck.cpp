#include "DPCLatencyCheck.h"

#include "Diagnostics.h"
#include "StatusNames.h"

NTSTATUS DPCLatencyCheck::init(WDFDEVICE device)
{
    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT(&config, onTimer);
    config.AutomaticSerialization = TRUE;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tDPCLatencyCheckPtr);
    attributes.ParentObject = device;
    NTSTATUS status = WdfTimerCreate(&config, &attributes, &m_hTimer);
    if (!NT_SUCCESS(status))
    {
        reportDiagnostic("DPCLatencyCheck::init: WdfTimerCreate() failed with status status %X "
                         "(%s)!\n",
                         static_cast<unsigned>(status), statusNameOf(status));
        return status;
    }
    getDPCLatencyCheckPtr(m_hTimer)->pCheck = this;
    return STATUS_SUCCESS;
}

bool DPCLatencyCheck::ioDeviceControl(WDFREQUEST request, size_t outputLength, size_t inputLength,
                                      ULONG ioControlCode)
{
    return false;
}

void DPCLatencyCheck::stop()
{
    m_bRunning = 0;
    if (m_hTimer != nullptr)
    {
        WdfTimerStop(m_hTimer, TRUE);
    }
}

VOID DPCLatencyCheck::onTimer(WDFTIMER timer)
{
    tDPCLatencyCheckPtr* context = getDPCLatencyCheckPtr(timer);
    if (context == nullptr || context->pCheck == nullptr || context->pCheck->m_bRunning == 0)
    {
        return;
    }
}
