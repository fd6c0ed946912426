// Bulk pipes: up to eight queued transfers per microframe, reads answered by the device's waiting
// messages, a refused out transfer halting the pipe.
#include "ControllerState.h"

namespace QX::USB
{

using namespace detail;

namespace
{

constexpr int kBulkTransfersPerMicroframe = 8;

} // namespace

void HostController::Impl::runBulk(Pipe& p)
{
    for (int n = 0; n < kBulkTransfersPerMicroframe && !p.waiting.empty() && !p.halted; ++n)
    {
        Request* r = p.waiting.front();
        uint32_t* length = transferFields(r->urb).transferBufferLength;
        if (p.endpoint.isIn())
        {
            std::optional<uint32_t> got =
                model->bulkIn(p.endpoint.address, std::span<uint8_t>(r->data, r->length));
            if (!got)
                return; // the device has nothing: the read stays posted
            if (*got > r->length)
            {
                *length = 0;
                complete(r, kIoUnsuccessful, USBD_STATUS_DATA_OVERRUN, 0, true);
                continue;
            }
            *length = *got;
            complete(r, kIoSuccess, USBD_STATUS_SUCCESS, *got, true);
        }
        else
        {
            if (!model->bulkOut(p.endpoint.address, std::span<const uint8_t>(r->data, r->length)))
            {
                p.halted = true;
                *length = 0;
                complete(r, kIoUnsuccessful, USBD_STATUS_STALL_PID, 0, true);
                return;
            }
            complete(r, kIoSuccess, USBD_STATUS_SUCCESS, r->length, true);
        }
    }
}

} // namespace QX::USB
