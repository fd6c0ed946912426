// What the framework's USB device and pipe targets share: requests formatted for them carry a
// URB to the bus, cancellation asks the controller to end it early, and its completion comes
// back from the bus as a DPC.
#pragma once

#include "../Internal.h"

#include <km/UsbBus.h>
#include <km/fx/FxIoTarget.h>
#include <km/wdf/Usb.h>
#include <usb/HostController.h>

#include <functional>
#include <memory>
#include <mutex>

namespace km::fx
{

class FxUsbTarget;

// What a USB target keeps for a request formatted for it; a framework context of the request,
// so it lives as long as the request.
struct UsbRequestRecord
{
    FxUsbTarget* target;
    URB* urb; // what goes to the bus: ownUrb or the driver's record
    WDF_USB_REQUEST_TYPE type;
    WDFMEMORY memory; // the formatted memory object (null for a plain buffer)
    size_t offset;
    bool submitted;       // accepted by the controller, completion not yet seen
    bool cancelRequested; // cancel asked before or while it was submitted
    WDF_USB_REQUEST_COMPLETION_PARAMS params;
    URB ownUrb; // bulk and control transfers the framework builds itself
};

// The record of a request, made on first use; null when the request cannot take one.
UsbRequestRecord* usbRecordOf(FxRequest* request);

// Delivers a completion of the bus to the request it belongs to (the bus's DPC).
void completeUrb(const QX::USB::tCompletion& completion);

class FxUsbTarget : public FxIoTarget
{
public:
    FxUsbTarget(ObjectKind kind, std::shared_ptr<UsbBus> bus);
    ~FxUsbTarget() override;

    UsbBus& bus() const { return *m_bus; }
    const std::shared_ptr<UsbBus>& sharedBus() const { return m_bus; }
    QX::USB::HostController& controller() const { return m_bus->controller(); }

    // Formats request for this target (not while it is sent): fill sets up the record, whose
    // target, type, memory and offset are already in place. routine names the caller.
    NTSTATUS formatRequest(FxRequest* request, WDF_USB_REQUEST_TYPE type, WDFMEMORY memory,
                           size_t offset, const std::function<void(UsbRequestRecord&)>& fill,
                           const char* routine);

    // Formats (through format) and sends a request, and waits for it (PASSIVE_LEVEL): the
    // driver's request when given, otherwise one of the framework's own. collect sees the
    // record after completion. extraFlags are added to the driver's send options.
    NTSTATUS sendSynchronously(WDFREQUEST driverRequest, const WDF_REQUEST_SEND_OPTIONS* options,
                               ULONG extraFlags, const std::function<NTSTATUS(FxRequest&)>& format,
                               const std::function<void(const UsbRequestRecord&)>& collect,
                               const char* routine);

    // A control transfer on the default pipe that the framework itself sends, whatever the
    // state of the target, with a time-out; transferred receives the data stage's length.
    NTSTATUS sendFrameworkControl(uint8_t requestType, uint8_t request, uint16_t value,
                                  uint16_t index, void* data, uint16_t length, ULONG* transferred);

    void finishUrb(FxRequest& request, UsbRequestRecord& record,
                   const QX::USB::tCompletion& completion);

protected:
    NTSTATUS submit(FxRequest& request) override;
    void cancel(FxRequest& request) override;

private:
    std::shared_ptr<UsbBus> m_bus;
    std::mutex m_submitLock; // the submitted and cancel flags of the records
};

// A memory object's buffer and size, or an error for a stale handle.
NTSTATUS memoryWindow(WDFMEMORY memory, const WDFMEMORY_OFFSET* offset, uint8_t*& buffer,
                      size_t& length, size_t& start, const char* routine);

// The URB record at the start of a memory window, checked to fit in it.
NTSTATUS urbInMemory(WDFMEMORY urbMemory, const WDFMEMORY_OFFSET* offset, URB*& urb, size_t& start,
                     const char* routine);

// The buffer a memory descriptor names (buffer, MDL or memory object with its window).
NTSTATUS describedBuffer(const WDF_MEMORY_DESCRIPTOR* descriptor, uint8_t*& buffer, size_t& length,
                         WDFMEMORY& memory, size_t& start, const char* routine);

// A setup packet as the eight bytes of a control transfer's record.
void fillControlTransfer(URB& urb, const uint8_t setup[8], void* data, uint32_t length);

} // namespace km::fx
