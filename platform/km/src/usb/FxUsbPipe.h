// A pipe of the selected setting of an interface: an I/O target for bulk, interrupt and
// isochronous transfers, with an optional continuous reader.
#pragma once

#include "FxUsbTarget.h"

#include <usb/HostController.h>

#include <memory>

namespace km::fx
{

class ContinuousReader;
class FxUsbDevice;

class FxUsbPipe : public FxUsbTarget
{
public:
    static constexpr ObjectKind KIND = ObjectKind::UsbPipe;

    FxUsbPipe(FxUsbDevice& device, const QX::USB::tPipeInfo& pipe, UCHAR settingIndex);
    ~FxUsbPipe() override;

    USBD_PIPE_HANDLE pipeHandle() const { return m_pipeHandle; }
    const WDF_USB_PIPE_INFORMATION& information() const { return m_information; }
    bool isIn() const { return USB_ENDPOINT_DIRECTION_IN(m_information.EndpointAddress); }

    // Formats a bulk or interrupt transfer of the memory window in the pipe's direction.
    NTSTATUS formatTransfer(FxRequest* request, WDFMEMORY memory, const WDFMEMORY_OFFSET* offset,
                            bool read, const char* routine);
    // The same for a plain buffer (memory, when given, is what the buffer belongs to).
    NTSTATUS formatBuffer(FxRequest* request, uint8_t* buffer, size_t length, WDFMEMORY memory,
                          size_t start, bool read, const char* routine);
    NTSTATUS configureReader(const WDF_USB_CONTINUOUS_READER_CONFIG& config);
    NTSTATUS reset();
    NTSTATUS abort();

    bool driverMayDelete() const override { return false; }

protected:
    NTSTATUS onStart() override;
    void onStop(WDF_IO_TARGET_SENT_IO_ACTION action) override;
    void dispose() override;

private:
    USBD_PIPE_HANDLE m_pipeHandle;
    WDF_USB_PIPE_INFORMATION m_information{};
    std::unique_ptr<ContinuousReader> m_reader; // guarded by frameworkMutex() until set
};

WDF_USB_PIPE_TYPE pipeTypeOf(QX::USB::eTransferType type);

} // namespace km::fx
