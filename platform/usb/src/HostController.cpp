#include "usb/HostController.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace QX::USB
{

namespace
{

constexpr uint32_t kMicroframesPerFrame = 8;
constexpr uint32_t kMaxIsoPackets = 1024;
constexpr int32_t kMaxStartFrameLead = 1024; // a start frame must be less than this far ahead
constexpr int kBulkTransfersPerMicroframe = 8;

int32_t ioStatusFor(USBD_STATUS status)
{
    switch (status)
    {
    case USBD_STATUS_SUCCESS:
        return kIoSuccess;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_URB_FUNCTION:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
        return kIoInvalidParameter;
    case USBD_STATUS_CANCELED:
        return kIoCancelled;
    case USBD_STATUS_DEVICE_GONE:
        return kIoDeviceNotConnected;
    default:
        return kIoUnsuccessful;
    }
}

bool isControlFunction(uint16_t function)
{
    switch (function)
    {
    case URB_FUNCTION_CONTROL_TRANSFER:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
    case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_OTHER:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER:
        return true;
    default:
        return false;
    }
}

// The fields every transfer record keeps at the same offsets.
struct TransferFields
{
    uint32_t* transferBufferLength;
    void* transferBuffer;
    void* transferBufferMdl;
};

TransferFields transferFields(URB* urb)
{
    // Every transfer record shares the bulk record's layout up to the controller area.
    URB_BULK_OR_INTERRUPT_TRANSFER& t = urb->UrbBulkOrInterruptTransfer;
    return {&t.TransferBufferLength, t.TransferBuffer, t.TransferBufferMDL};
}

} // namespace

struct HostController::Impl
{
    struct Request;

    struct Pipe
    {
        uintptr_t id = 0;
        tEndpoint endpoint;
        uint8_t interfaceNumber = 0;
        uint8_t alternateSetting = 0;
        bool halted = false;
        // Control and bulk: first in, first out. Isochronous: ordered by first microframe.
        std::deque<Request*> waiting;
        uint64_t isoScheduleEnd = 0; // microframe after the last request scheduled (ASAP)
    };

    struct Request
    {
        URB* urb = nullptr;
        void* context = nullptr;
        uintptr_t pipeId = 0;
        uint8_t endpoint = 0;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        uint64_t deadline = 0; // 0: no time-out
        uint64_t sequence = 0; // submission order
        // Isochronous schedule.
        uint64_t firstMicroframe = 0;
        uint32_t packets = 0;
        uint32_t nextPacket = 0;
        std::vector<std::pair<uint32_t, USBD_STATUS>> packetFaults;
    };

    struct Delivery
    {
        tCompletion completion;
        uintptr_t pipeId = 0;
        uint64_t due = 0;
        bool waitForNext = false;
    };

    struct ArmedFault
    {
        tFault rule;
        uint32_t seen = 0;
        uint32_t acted = 0;
    };

    explicit Impl(uint32_t firstFrame) : firstFrameNumber(firstFrame) {}

    mutable std::mutex lock;
    std::recursive_mutex deliveryLock;
    bool delivering = false;

    CompletionCallback onCompletion;
    ConnectionCallback onConnection;
    BufferResolver resolveBuffer;

    uint32_t firstFrameNumber;
    uint64_t now = 0; // the microframe being run next
    bool inMicroframe = false;

    std::shared_ptr<DeviceModel> model;
    std::vector<uint8_t> deviceDescriptor;
    std::vector<uint8_t> configurationBytes;
    tConfiguration configuration;
    uint8_t configurationValue = 0;
    std::map<uint8_t, uint8_t> alternates;

    uintptr_t nextPipeId = 0x1000;
    std::map<uintptr_t, std::unique_ptr<Pipe>> pipes;
    uintptr_t defaultPipeId = 0;

    std::unordered_map<URB*, std::unique_ptr<Request>> requests; // waiting for the bus
    std::unordered_set<URB*> inFlight;                           // submitted, not yet delivered
    std::deque<Delivery> deliveries;
    std::vector<ArmedFault> faults;
    std::vector<uint8_t> scratch;
    uint64_t submissions = 0;

    uint32_t frameNumber() const
    {
        return firstFrameNumber + static_cast<uint32_t>(now / kMicroframesPerFrame);
    }

    Pipe* pipe(USBD_PIPE_HANDLE handle)
    {
        auto it = pipes.find(reinterpret_cast<uintptr_t>(handle));
        return it == pipes.end() ? nullptr : it->second.get();
    }

    // ---- faults --------------------------------------------------------------------------------

    const tFault* takeFault(eFault kind, uint8_t endpoint)
    {
        for (ArmedFault& f : faults)
        {
            if (f.rule.kind != kind || f.acted >= f.rule.count)
                continue;
            if (f.rule.endpoint != kAnyEndpoint && f.rule.endpoint != endpoint)
                continue;
            if (f.seen < f.rule.skip)
            {
                ++f.seen;
                continue;
            }
            ++f.acted;
            return &f.rule;
        }
        return nullptr;
    }

    // ---- completion ----------------------------------------------------------------------------

    void queueDelivery(Delivery d, bool applyFaults)
    {
        if (applyFaults)
        {
            const uint8_t ep = d.completion.endpoint;
            if (const tFault* f = takeFault(eFault::eCompletionStatus, ep))
            {
                d.completion.ioStatus = f->ioStatus;
                if (f->usbdStatus != USBD_STATUS_SUCCESS)
                    d.completion.urb->UrbHeader.Status = f->usbdStatus;
            }
            if (const tFault* f = takeFault(eFault::eUrbStatus, ep))
                d.completion.urb->UrbHeader.Status = f->usbdStatus;
            if (const tFault* f = takeFault(eFault::eDelayCompletion, ep))
                d.due += f->delayMicroframes;
        }
        // Completions held back for this pipe follow the new one.
        std::vector<Delivery> released;
        for (auto it = deliveries.begin(); it != deliveries.end();)
        {
            if (it->waitForNext && it->pipeId == d.pipeId)
            {
                it->waitForNext = false;
                it->due = std::max(it->due, d.due);
                released.push_back(*it);
                it = deliveries.erase(it);
            }
            else
            {
                ++it;
            }
        }
        if (applyFaults && takeFault(eFault::eReorderCompletion, d.completion.endpoint))
            d.waitForNext = true;
        deliveries.push_back(d);
        for (Delivery& r : released)
            deliveries.push_back(r);
    }

    void finish(URB* urb, void* context, uintptr_t pipeId, uint8_t endpoint, int32_t ioStatus,
                USBD_STATUS usbdStatus, uint32_t information, bool applyFaults)
    {
        urb->UrbHeader.Status = usbdStatus;
        Delivery d;
        d.completion = tCompletion{urb, context, ioStatus, information, endpoint};
        d.pipeId = pipeId;
        // Completions of a microframe being run are due at its end.
        d.due = inMicroframe ? now + 1 : now;
        queueDelivery(d, applyFaults);
    }

    void detach(Request* r)
    {
        auto pit = pipes.find(r->pipeId);
        if (pit != pipes.end())
        {
            auto& q = pit->second->waiting;
            q.erase(std::remove(q.begin(), q.end(), r), q.end());
        }
    }

    // Completes a request that leaves the bus; destroys the Request.
    void complete(Request* r, int32_t ioStatus, USBD_STATUS usbdStatus, uint32_t information,
                  bool applyFaults)
    {
        detach(r);
        URB* urb = r->urb;
        void* context = r->context;
        const uintptr_t pipeId = r->pipeId;
        const uint8_t ep = r->endpoint;
        requests.erase(urb);
        finish(urb, context, pipeId, ep, ioStatus, usbdStatus, information, applyFaults);
    }

    // Ends a request before the bus finished it (cancel, time-out, disconnect).
    void abandon(Request* r, int32_t ioStatus, USBD_STATUS usbdStatus)
    {
        uint32_t information = 0;
        if (r->urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER)
        {
            URB_ISOCH_TRANSFER& iso = r->urb->UrbIsochronousTransfer;
            USBD_ISO_PACKET_DESCRIPTOR* packets = iso.IsoPacket;
            uint32_t errors = 0;
            uint32_t received = 0;
            for (uint32_t i = 0; i < r->packets; ++i)
            {
                if (i >= r->nextPacket)
                    packets[i].Status = USBD_STATUS_ISO_NOT_ACCESSED;
                if (USBD_ERROR(packets[i].Status))
                    ++errors;
                else
                    received += packets[i].Length;
            }
            iso.ErrorCount = errors;
            if (iso.TransferFlags & USBD_TRANSFER_DIRECTION_IN)
            {
                iso.TransferBufferLength = received;
                information = received;
            }
        }
        else
        {
            *transferFields(r->urb).transferBufferLength = 0;
        }
        complete(r, ioStatus, usbdStatus, information, false);
    }

    void abandonPipeRequests(Pipe& p, int32_t ioStatus, USBD_STATUS usbdStatus)
    {
        while (!p.waiting.empty())
            abandon(p.waiting.front(), ioStatus, usbdStatus);
    }

    // Completions of the pipe held back for its next one are due now: there may be no next one.
    void releaseHeldCompletions(uintptr_t pipeId)
    {
        for (Delivery& d : deliveries)
        {
            if (d.pipeId == pipeId)
            {
                d.waitForNext = false;
                d.due = std::min(d.due, now);
            }
        }
    }

    std::vector<tCompletion> collectDue()
    {
        std::vector<tCompletion> due;
        for (auto it = deliveries.begin(); it != deliveries.end();)
        {
            if (!it->waitForNext && it->due <= now)
            {
                due.push_back(it->completion);
                inFlight.erase(it->completion.urb);
                it = deliveries.erase(it);
            }
            else
            {
                ++it;
            }
        }
        return due;
    }

    // Hands due completions to the owner outside the state lock, one deliverer at a time; a
    // completion routine that re-enters the controller leaves the delivery to the running loop.
    void deliver()
    {
        std::lock_guard delivery(deliveryLock);
        if (delivering)
            return;
        delivering = true;
        for (;;)
        {
            std::vector<tCompletion> due;
            CompletionCallback callback;
            {
                std::lock_guard guard(lock);
                due = collectDue();
                callback = onCompletion;
            }
            if (due.empty())
                break;
            for (const tCompletion& c : due)
            {
                if (callback)
                    callback(c);
            }
        }
        delivering = false;
    }

    // ---- configuration -------------------------------------------------------------------------

    Pipe& addPipe(const tEndpoint& endpoint, uint8_t interfaceNumber, uint8_t alternate)
    {
        auto p = std::make_unique<Pipe>();
        p->id = nextPipeId;
        nextPipeId += 0x10;
        p->endpoint = endpoint;
        p->interfaceNumber = interfaceNumber;
        p->alternateSetting = alternate;
        Pipe& ref = *p;
        pipes.emplace(ref.id, std::move(p));
        return ref;
    }

    void removePipes(bool all, int interfaceNumber, int32_t ioStatus, USBD_STATUS usbdStatus)
    {
        for (auto it = pipes.begin(); it != pipes.end();)
        {
            Pipe& p = *it->second;
            const bool isDefault = p.id == defaultPipeId;
            const bool matches =
                all ||
                (!isDefault && (interfaceNumber < 0 || p.interfaceNumber == interfaceNumber));
            if (matches)
            {
                abandonPipeRequests(p, ioStatus, usbdStatus);
                // A pipe that goes away never completes another request to release them.
                releaseHeldCompletions(p.id);
                it = pipes.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    void addInterfacePipes(const tAlternateSetting& setting)
    {
        for (const tEndpoint& ep : setting.endpoints)
            addPipe(ep, setting.interfaceNumber, setting.alternateSetting);
    }

    bool setConfiguration(uint8_t value)
    {
        if (value != 0 && value != configuration.value)
            return false;
        removePipes(false, -1, kIoCancelled, USBD_STATUS_CANCELED);
        alternates.clear();
        configurationValue = value;
        if (value != 0)
        {
            for (const tInterface& iface : configuration.interfaces)
            {
                alternates[iface.number] = 0;
                if (const tAlternateSetting* s = iface.find(0))
                    addInterfacePipes(*s);
            }
        }
        model->configurationSelected(value);
        return true;
    }

    bool setInterface(uint8_t interfaceNumber, uint8_t alternate)
    {
        if (configurationValue == 0)
            return false;
        const tInterface* iface = configuration.find(interfaceNumber);
        const tAlternateSetting* setting = iface ? iface->find(alternate) : nullptr;
        if (!setting)
            return false;
        removePipes(false, interfaceNumber, kIoCancelled, USBD_STATUS_CANCELED);
        alternates[interfaceNumber] = alternate;
        addInterfacePipes(*setting);
        model->interfaceSelected(interfaceNumber, alternate);
        return true;
    }

    Pipe* pipeForEndpoint(uint8_t address)
    {
        for (auto& [id, p] : pipes)
        {
            if (id != defaultPipeId && p->endpoint.address == address)
                return p.get();
        }
        return nullptr;
    }

    // ---- control transfers ---------------------------------------------------------------------

    static bool setupFor(URB* urb, tSetupPacket& setup)
    {
        const uint16_t function = urb->UrbHeader.Function;
        auto lengthOf = [](uint32_t length, uint16_t& out)
        {
            if (length > 0xFFFF)
                return false;
            out = static_cast<uint16_t>(length);
            return true;
        };
        switch (function)
        {
        case URB_FUNCTION_CONTROL_TRANSFER:
        {
            const uint8_t* s = urb->UrbControlTransfer.SetupPacket;
            setup.requestType = s[0];
            setup.request = s[1];
            setup.value = static_cast<uint16_t>(s[2] | (s[3] << 8));
            setup.index = static_cast<uint16_t>(s[4] | (s[5] << 8));
            setup.length = static_cast<uint16_t>(s[6] | (s[7] << 8));
            return setup.length <= urb->UrbControlTransfer.TransferBufferLength;
        }
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        {
            const URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
            setup.requestType = function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE      ? 0x80
                                : function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ? 0x81
                                                                                         : 0x82;
            setup.request = kRequestGetDescriptor;
            setup.value = static_cast<uint16_t>((d.DescriptorType << 8) | d.Index);
            setup.index = d.LanguageId;
            return lengthOf(d.TransferBufferLength, setup.length);
        }
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        {
            const URB_CONTROL_GET_STATUS_REQUEST& g = urb->UrbControlGetStatusRequest;
            setup.requestType = 0x80;
            setup.request = kRequestGetStatus;
            setup.value = 0;
            setup.index = g.Index;
            return lengthOf(g.TransferBufferLength, setup.length);
        }
        default:
        {
            const URB_CONTROL_VENDOR_OR_CLASS_REQUEST& v = urb->UrbControlVendorClassRequest;
            uint8_t type = 0;
            uint8_t recipient = 0;
            switch (function)
            {
            case URB_FUNCTION_CLASS_DEVICE:
                type = 1, recipient = 0;
                break;
            case URB_FUNCTION_CLASS_INTERFACE:
                type = 1, recipient = 1;
                break;
            case URB_FUNCTION_CLASS_ENDPOINT:
                type = 1, recipient = 2;
                break;
            case URB_FUNCTION_CLASS_OTHER:
                type = 1, recipient = 3;
                break;
            case URB_FUNCTION_VENDOR_DEVICE:
                type = 2, recipient = 0;
                break;
            case URB_FUNCTION_VENDOR_INTERFACE:
                type = 2, recipient = 1;
                break;
            case URB_FUNCTION_VENDOR_ENDPOINT:
                type = 2, recipient = 2;
                break;
            default:
                type = 2, recipient = 3;
                break;
            }
            const uint8_t direction = (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0;
            setup.requestType = static_cast<uint8_t>(direction | (type << 5) | recipient |
                                                     v.RequestTypeReservedBits);
            setup.request = v.Request;
            setup.value = v.Value;
            setup.index = v.Index;
            return lengthOf(v.TransferBufferLength, setup.length);
        }
        }
    }

    tControlResult standardRequest(const tSetupPacket& s, std::span<uint8_t> data)
    {
        const tControlResult stall{true, 0};
        auto reply = [&](const std::vector<uint8_t>& bytes)
        {
            if (bytes.empty())
                return stall;
            const size_t n = std::min(bytes.size(), data.size());
            // A request without room has no buffer at all: nothing to copy into.
            if (n != 0)
                std::memcpy(data.data(), bytes.data(), n);
            return tControlResult{false, static_cast<uint32_t>(n)};
        };
        const uint8_t recipient = s.recipient();
        if (recipient == 0)
        {
            switch (s.request)
            {
            case kRequestGetStatus:
                return s.isIn() ? reply({0, 0}) : stall;
            case kRequestGetDescriptor:
            {
                if (!s.isIn())
                    return stall;
                const uint8_t type = static_cast<uint8_t>(s.value >> 8);
                const uint8_t index = static_cast<uint8_t>(s.value & 0xFF);
                if (type == kDescriptorDevice)
                    return index == 0 ? reply(deviceDescriptor) : stall;
                return reply(model->descriptor(type, index, s.index));
            }
            case kRequestGetConfiguration:
                return s.isIn() ? reply({configurationValue}) : stall;
            case kRequestSetConfiguration:
                if (s.isIn() || !setConfiguration(static_cast<uint8_t>(s.value & 0xFF)))
                    return stall;
                return {false, 0};
            default:
                return stall;
            }
        }
        if (recipient == 1)
        {
            const uint8_t number = static_cast<uint8_t>(s.index & 0xFF);
            const bool known = configurationValue != 0 && configuration.find(number);
            switch (s.request)
            {
            case kRequestGetStatus:
                return s.isIn() && known ? reply({0, 0}) : stall;
            case kRequestGetInterface:
                return s.isIn() && known ? reply({alternates[number]}) : stall;
            case kRequestSetInterface:
                if (s.isIn() || !setInterface(number, static_cast<uint8_t>(s.value & 0xFF)))
                    return stall;
                return {false, 0};
            default:
                return model->controlRequest(s, data);
            }
        }
        if (recipient == 2)
        {
            Pipe* p = pipeForEndpoint(static_cast<uint8_t>(s.index & 0xFF));
            switch (s.request)
            {
            case kRequestGetStatus:
                return s.isIn() && p ? reply({static_cast<uint8_t>(p->halted ? 1 : 0), 0}) : stall;
            case kRequestClearFeature:
                if (!p || s.value != kFeatureEndpointHalt)
                    return stall;
                p->halted = false;
                model->endpointReset(p->endpoint.address);
                return {false, 0};
            default:
                return model->controlRequest(s, data);
            }
        }
        return stall;
    }

    void runControl(Pipe& p)
    {
        if (p.waiting.empty())
            return;
        Request* r = p.waiting.front();
        tSetupPacket setup;
        if (!setupFor(r->urb, setup))
        {
            complete(r, kIoInvalidParameter, USBD_STATUS_INVALID_PARAMETER, 0, true);
            return;
        }
        std::span<uint8_t> data(r->data, r->data ? std::min<uint32_t>(setup.length, r->length) : 0);
        const tControlResult result =
            setup.type() == 0 ? standardRequest(setup, data) : model->controlRequest(setup, data);
        uint32_t* length = transferFields(r->urb).transferBufferLength;
        if (result.stall)
        {
            *length = 0;
            complete(r, kIoUnsuccessful, USBD_STATUS_STALL_PID, 0, true);
            return;
        }
        const uint32_t moved =
            std::min<uint32_t>(result.length, static_cast<uint32_t>(data.size()));
        *length = moved;
        complete(r, kIoSuccess, USBD_STATUS_SUCCESS, moved, true);
    }

    // ---- bulk transfers ------------------------------------------------------------------------

    void runBulk(Pipe& p)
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
                if (!model->bulkOut(p.endpoint.address,
                                    std::span<const uint8_t>(r->data, r->length)))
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

    // ---- isochronous transfers -----------------------------------------------------------------

    void runIso(Pipe& p, uint64_t microframe)
    {
        if (p.waiting.empty())
            return;
        Request* r = p.waiting.front();
        if (r->firstMicroframe + r->nextPacket != microframe)
            return;
        URB_ISOCH_TRANSFER& iso = r->urb->UrbIsochronousTransfer;
        USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[r->nextPacket];
        USBD_STATUS fault = USBD_STATUS_SUCCESS;
        for (const auto& [index, status] : r->packetFaults)
        {
            if (index == r->nextPacket)
                fault = status;
        }
        const uint8_t ep = p.endpoint.address;
        if (p.endpoint.isIn())
        {
            std::span<uint8_t> room(r->data + packet.Offset, packet.Length);
            if (USBD_ERROR(fault))
            {
                // The device sent its packet; it was lost on the way.
                scratch.assign(packet.Length, 0);
                model->isoIn(ep, microframe, std::span<uint8_t>(scratch));
                packet.Status = fault;
                packet.Length = 0;
            }
            else
            {
                const uint32_t sent = model->isoIn(ep, microframe, room);
                if (sent > room.size())
                {
                    packet.Status = USBD_STATUS_DATA_OVERRUN;
                    packet.Length = 0;
                }
                else
                {
                    packet.Status = USBD_STATUS_SUCCESS;
                    packet.Length = sent;
                }
            }
        }
        else if (USBD_ERROR(fault))
        {
            packet.Status = fault;
        }
        else
        {
            model->isoOut(ep, microframe,
                          std::span<const uint8_t>(r->data + packet.Offset, packet.Length));
            packet.Status = USBD_STATUS_SUCCESS;
        }
        if (++r->nextPacket < r->packets)
            return;

        uint32_t errors = 0;
        uint32_t received = 0;
        for (uint32_t i = 0; i < r->packets; ++i)
        {
            if (USBD_ERROR(iso.IsoPacket[i].Status))
                ++errors;
            else
                received += iso.IsoPacket[i].Length;
        }
        iso.ErrorCount = errors;
        uint32_t information = iso.TransferBufferLength;
        if (p.endpoint.isIn())
        {
            iso.TransferBufferLength = received;
            information = received;
        }
        if (errors == r->packets)
            complete(r, kIoUnsuccessful, USBD_STATUS_ISOCH_REQUEST_FAILED, information, true);
        else
            complete(r, kIoSuccess, USBD_STATUS_SUCCESS, information, true);
    }

    // Checks an isochronous request and finds its place on the pipe's schedule.
    USBD_STATUS scheduleIso(Pipe& p, Request& r)
    {
        URB_ISOCH_TRANSFER& iso = r.urb->UrbIsochronousTransfer;
        const uint32_t packets = iso.NumberOfPackets;
        if (packets == 0 || packets % kMicroframesPerFrame != 0 || packets > kMaxIsoPackets)
            return USBD_STATUS_INVALID_PARAMETER;
        if (iso.Hdr.Length < GET_ISO_URB_SIZE(packets))
            return USBD_STATUS_INVALID_PARAMETER;
        if (!r.data || r.length == 0)
            return USBD_STATUS_INVALID_PARAMETER;
        const uint32_t packetLimit =
            static_cast<uint32_t>(p.endpoint.maxPacketSize) * p.endpoint.transactionsPerMicroframe;
        uint64_t previousEnd = 0;
        for (uint32_t i = 0; i < packets; ++i)
        {
            const USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[i];
            const uint64_t end = uint64_t(packet.Offset) + packet.Length;
            if (packet.Offset < previousEnd || end > r.length)
                return USBD_STATUS_INVALID_PARAMETER;
            if (!p.endpoint.isIn() && packet.Length > packetLimit)
                return USBD_STATUS_INVALID_PARAMETER;
            previousEnd = end;
        }

        const uint64_t nextFrameStart = (now / kMicroframesPerFrame + 1) * kMicroframesPerFrame;
        uint64_t first = 0;
        if (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP)
        {
            first = std::max(p.isoScheduleEnd, nextFrameStart);
            if ((first - nextFrameStart) / kMicroframesPerFrame + 1 >= kMaxStartFrameLead)
                return USBD_STATUS_BAD_START_FRAME;
        }
        else
        {
            const int32_t lead = static_cast<int32_t>(iso.StartFrame - frameNumber());
            if (lead < 1 || lead >= kMaxStartFrameLead)
                return USBD_STATUS_BAD_START_FRAME;
            first =
                (now / kMicroframesPerFrame + static_cast<uint64_t>(lead)) * kMicroframesPerFrame;
        }
        const uint64_t last = first + packets;
        for (const Request* other : p.waiting)
        {
            const uint64_t otherEnd = other->firstMicroframe + other->packets;
            if (first < otherEnd && other->firstMicroframe < last)
                return USBD_STATUS_ISOCH_OVERLAP;
        }

        iso.StartFrame = firstFrameNumber + static_cast<uint32_t>(first / kMicroframesPerFrame);
        iso.ErrorCount = 0;
        r.firstMicroframe = first;
        r.packets = packets;
        r.nextPacket = 0;
        p.isoScheduleEnd = std::max(p.isoScheduleEnd, last);
        auto at = std::find_if(p.waiting.begin(), p.waiting.end(),
                               [&](const Request* o) { return o->firstMicroframe > first; });
        p.waiting.insert(at, &r);
        if (const tFault* f = takeFault(eFault::ePacketStatus, p.endpoint.address))
        {
            if (f->packetIndex < packets)
                r.packetFaults.emplace_back(f->packetIndex, f->usbdStatus);
        }
        return USBD_STATUS_SUCCESS;
    }

    // Checks a request against its pipe; USBD_STATUS_SUCCESS once it waits on the pipe.
    USBD_STATUS accept(Request& r, Pipe*& p)
    {
        URB* urb = r.urb;
        const uint16_t function = urb->UrbHeader.Function;
        if (isControlFunction(function))
        {
            if (function == URB_FUNCTION_CONTROL_TRANSFER &&
                !(urb->UrbControlTransfer.TransferFlags & USBD_DEFAULT_PIPE_TRANSFER) &&
                urb->UrbControlTransfer.PipeHandle != nullptr &&
                reinterpret_cast<uintptr_t>(urb->UrbControlTransfer.PipeHandle) != defaultPipeId)
                return USBD_STATUS_INVALID_PIPE_HANDLE;
            p = pipes.at(defaultPipeId).get();
            r.pipeId = p->id;
            r.endpoint = 0;
            if (urb->UrbHeader.Length < sizeof(URB_CONTROL_TRANSFER) || (r.length != 0 && !r.data))
                return USBD_STATUS_INVALID_PARAMETER;
            p->waiting.push_back(&r);
            return USBD_STATUS_SUCCESS;
        }
        if (function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
            function != URB_FUNCTION_ISOCH_TRANSFER)
            return USBD_STATUS_INVALID_URB_FUNCTION;
        // Both records keep the pipe handle and flags at the same place.
        p = pipe(urb->UrbBulkOrInterruptTransfer.PipeHandle);
        if (!p || p->id == defaultPipeId)
            return USBD_STATUS_INVALID_PIPE_HANDLE;
        r.pipeId = p->id;
        r.endpoint = p->endpoint.address;
        const bool isoPipe = p->endpoint.type == eTransferType::eIsochronous;
        if (isoPipe != (function == URB_FUNCTION_ISOCH_TRANSFER))
            return USBD_STATUS_INVALID_URB_FUNCTION;
        const bool flagIn =
            (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        if (flagIn != p->endpoint.isIn())
            return USBD_STATUS_INVALID_PARAMETER;
        if (isoPipe)
            return scheduleIso(*p, r);
        if (urb->UrbHeader.Length < sizeof(URB_BULK_OR_INTERRUPT_TRANSFER))
            return USBD_STATUS_INVALID_PARAMETER;
        if ((r.length == 0 && p->endpoint.isIn()) || (r.length != 0 && !r.data))
            return USBD_STATUS_INVALID_PARAMETER;
        if (p->halted)
            return USBD_STATUS_ENDPOINT_HALTED;
        p->waiting.push_back(&r);
        return USBD_STATUS_SUCCESS;
    }
};

HostController::HostController(uint32_t firstFrameNumber)
    : m_pImpl(std::make_unique<Impl>(firstFrameNumber))
{
}

HostController::~HostController() = default;

void HostController::setCompletionCallback(CompletionCallback callback)
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->onCompletion = std::move(callback);
}

void HostController::setConnectionCallback(ConnectionCallback callback)
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->onConnection = std::move(callback);
}

void HostController::setBufferResolver(BufferResolver resolver)
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->resolveBuffer = std::move(resolver);
}

bool HostController::plugIn(std::shared_ptr<DeviceModel> model)
{
    ConnectionCallback notify;
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        if (s.model || !model)
            return false;
        std::vector<uint8_t> device = model->descriptor(kDescriptorDevice, 0, 0);
        if (device.size() != kDeviceDescriptorLength || device[0] != kDeviceDescriptorLength ||
            device[1] != kDescriptorDevice)
            return false;
        std::vector<uint8_t> config = model->descriptor(kDescriptorConfiguration, 0, 0);
        std::optional<tConfiguration> parsed = parseConfiguration(config);
        if (!parsed)
            return false;
        s.model = std::move(model);
        s.deviceDescriptor = std::move(device);
        s.configurationBytes = std::move(config);
        s.configurationBytes.resize(parsed->totalLength);
        s.configuration = std::move(*parsed);
        s.configurationValue = 0;
        s.alternates.clear();
        tEndpoint ep0;
        ep0.address = 0;
        ep0.type = eTransferType::eControl;
        ep0.maxPacketSize = s.deviceDescriptor[7];
        s.defaultPipeId = s.addPipe(ep0, 0, 0).id;
        notify = s.onConnection;
    }
    if (notify)
        notify(true);
    return true;
}

void HostController::unplug()
{
    ConnectionCallback notify;
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        if (!s.model)
            return;
        s.removePipes(true, -1, kIoDeviceNotConnected, USBD_STATUS_DEVICE_GONE);
        for (Impl::Delivery& d : s.deliveries)
        {
            d.waitForNext = false;
            d.due = std::min(d.due, s.now);
        }
        s.model.reset();
        s.configurationValue = 0;
        s.alternates.clear();
        s.defaultPipeId = 0;
        notify = s.onConnection;
    }
    // Everything under way is delivered before the owner hears that the device is gone.
    m_pImpl->deliver();
    if (notify)
        notify(false);
}

bool HostController::isConnected() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->model != nullptr;
}

void HostController::runMicroframe()
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        const uint64_t microframe = s.now;
        s.inMicroframe = true;
        if (s.model)
        {
            s.model->startMicroframe(microframe);
            if (Impl::Pipe* p = s.pipe(reinterpret_cast<USBD_PIPE_HANDLE>(s.defaultPipeId)))
                s.runControl(*p);
            // The pipes may change while transfers run (a control transfer cannot, it ran above).
            std::vector<Impl::Pipe*> pipes;
            for (auto& [id, p] : s.pipes)
            {
                if (id != s.defaultPipeId)
                    pipes.push_back(p.get());
            }
            for (Impl::Pipe* p : pipes)
            {
                if (p->endpoint.type == eTransferType::eIsochronous)
                    s.runIso(*p, microframe);
                else
                    s.runBulk(*p);
            }
        }
        s.inMicroframe = false;
        ++s.now;
        std::vector<Impl::Request*> expired;
        for (auto& [urb, r] : s.requests)
        {
            if (r->deadline != 0 && r->deadline <= s.now)
                expired.push_back(r.get());
        }
        // Time out in deadline order, then in submission order, so completions come stably.
        std::sort(expired.begin(), expired.end(),
                  [](const Impl::Request* a, const Impl::Request* b) {
                      return a->deadline != b->deadline ? a->deadline < b->deadline
                                                        : a->sequence < b->sequence;
                  });
        for (Impl::Request* r : expired)
            s.abandon(r, kIoTimeout, USBD_STATUS_CANCELED);
    }
    m_pImpl->deliver();
}

std::optional<uint64_t> HostController::microframesUntilWork() const
{
    std::lock_guard guard(m_pImpl->lock);
    const Impl& s = *m_pImpl;
    std::optional<uint64_t> first; // the microframe that must run
    auto consider = [&](uint64_t microframe)
    {
        microframe = std::max(microframe, s.now);
        if (!first || microframe < *first)
            first = microframe;
    };
    // A completion or time-out due at d is delivered at the end of microframe d - 1.
    for (const Impl::Delivery& d : s.deliveries)
    {
        if (!d.waitForNext)
            consider(d.due == 0 ? 0 : d.due - 1);
    }
    for (const auto& [urb, r] : s.requests)
    {
        if (r->deadline != 0)
            consider(r->deadline - 1);
    }
    if (s.model)
    {
        for (const auto& [id, p] : s.pipes)
        {
            if (p->waiting.empty())
                continue;
            const Impl::Request* r = p->waiting.front();
            if (p->endpoint.type == eTransferType::eIsochronous)
                consider(r->firstMicroframe + r->packets - 1);
            else if (id == s.defaultPipeId || (!p->halted && !p->endpoint.isIn()))
                consider(s.now);
            else if (!p->halted)
            {
                if (const std::optional<uint64_t> message =
                        s.model->nextBulkInMicroframe(p->endpoint.address))
                    consider(*message);
            }
        }
    }
    if (!first)
        return std::nullopt;
    return *first - s.now;
}

void HostController::runMicroframes(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        runMicroframe();
}

uint64_t HostController::currentMicroframe() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->now;
}

uint32_t HostController::currentFrameNumber() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->frameNumber();
}

int32_t HostController::getCurrentFrameNumber(uint32_t* frameNumber)
{
    std::lock_guard guard(m_pImpl->lock);
    Impl& s = *m_pImpl;
    if (!frameNumber)
        return kIoInvalidParameter;
    if (!s.model)
        return kIoDeviceNotConnected;
    if (const tFault* f = s.takeFault(eFault::eFrameNumberFailure, kAnyEndpoint))
        return f->ioStatus;
    *frameNumber = s.frameNumber();
    return kIoSuccess;
}

int32_t HostController::submitUrb(URB* urb, void* context, uint64_t timeoutMicroframes)
{
    std::lock_guard guard(m_pImpl->lock);
    Impl& s = *m_pImpl;
    if (!urb)
        return kIoInvalidParameter;
    if (!s.model)
        return kIoDeviceNotConnected;
    if (s.inFlight.count(urb))
        return kIoInvalidParameter; // the same record twice under way

    uint8_t endpoint = 0;
    if (!isControlFunction(urb->UrbHeader.Function))
    {
        Impl::Pipe* target = s.pipe(urb->UrbBulkOrInterruptTransfer.PipeHandle);
        endpoint = target ? target->endpoint.address : kAnyEndpoint;
    }
    if (const tFault* f = s.takeFault(eFault::eRefuseSubmit, endpoint))
        return f->ioStatus;

    auto request = std::make_unique<Impl::Request>();
    Impl::Request& r = *request;
    r.urb = urb;
    r.context = context;
    r.deadline = timeoutMicroframes ? s.now + timeoutMicroframes : 0;
    r.sequence = ++s.submissions;
    TransferFields fields = transferFields(urb);
    r.length = *fields.transferBufferLength;
    r.data = static_cast<uint8_t*>(fields.transferBuffer);
    if (!r.data && fields.transferBufferMdl && s.resolveBuffer)
        r.data = s.resolveBuffer(fields.transferBufferMdl);
    urb->UrbHeader.Status = USBD_STATUS_PENDING;

    s.inFlight.insert(urb);
    Impl::Pipe* p = nullptr;
    const USBD_STATUS status = s.accept(r, p);
    if (USBD_ERROR(status))
    {
        s.finish(urb, context, r.pipeId, r.endpoint, ioStatusFor(status), status, 0, true);
        return kIoPending;
    }
    s.requests.emplace(urb, std::move(request));
    return kIoPending;
}

bool HostController::cancelUrb(URB* urb)
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        auto it = s.requests.find(urb);
        if (it == s.requests.end())
            return false;
        s.abandon(it->second.get(), kIoCancelled, USBD_STATUS_CANCELED);
    }
    m_pImpl->deliver();
    return true;
}

int32_t HostController::abortPipe(USBD_PIPE_HANDLE handle)
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        Impl::Pipe* p = s.pipe(handle);
        if (!p)
            return kIoInvalidParameter;
        s.abandonPipeRequests(*p, kIoCancelled, USBD_STATUS_CANCELED);
        s.releaseHeldCompletions(p->id);
    }
    m_pImpl->deliver();
    return kIoSuccess;
}

int32_t HostController::resetPipe(USBD_PIPE_HANDLE handle)
{
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        Impl::Pipe* p = s.pipe(handle);
        if (!p)
            return kIoInvalidParameter;
        if (const tFault* f = s.takeFault(eFault::eResetFailure, p->endpoint.address))
            return f->ioStatus;
        s.abandonPipeRequests(*p, kIoCancelled, USBD_STATUS_CANCELED);
        p->halted = false;
        p->isoScheduleEnd = 0;
        if (p->id != s.defaultPipeId)
            s.model->endpointReset(p->endpoint.address);
    }
    m_pImpl->deliver();
    return kIoSuccess;
}

USBD_PIPE_HANDLE HostController::defaultPipe() const
{
    std::lock_guard guard(m_pImpl->lock);
    return reinterpret_cast<USBD_PIPE_HANDLE>(m_pImpl->defaultPipeId);
}

std::vector<uint8_t> HostController::deviceDescriptor() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->deviceDescriptor;
}

std::vector<uint8_t> HostController::configurationDescriptorSet() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->configurationBytes;
}

uint8_t HostController::configurationValue() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->configurationValue;
}

uint8_t HostController::alternateSetting(uint8_t interfaceNumber) const
{
    std::lock_guard guard(m_pImpl->lock);
    auto it = m_pImpl->alternates.find(interfaceNumber);
    return it == m_pImpl->alternates.end() ? 0 : it->second;
}

std::vector<tPipeInfo> HostController::pipes() const
{
    std::lock_guard guard(m_pImpl->lock);
    std::vector<tPipeInfo> out;
    for (const auto& [id, p] : m_pImpl->pipes)
    {
        if (id == m_pImpl->defaultPipeId)
            continue;
        out.push_back(tPipeInfo{reinterpret_cast<USBD_PIPE_HANDLE>(id), p->endpoint,
                                p->interfaceNumber, p->alternateSetting});
    }
    return out;
}

USBD_PIPE_HANDLE HostController::findPipe(uint8_t endpointAddress) const
{
    std::lock_guard guard(m_pImpl->lock);
    Impl::Pipe* p = m_pImpl->pipeForEndpoint(endpointAddress);
    return p ? reinterpret_cast<USBD_PIPE_HANDLE>(p->id) : nullptr;
}

size_t HostController::requestsUnderWay() const
{
    std::lock_guard guard(m_pImpl->lock);
    return m_pImpl->inFlight.size();
}

void HostController::injectFault(const tFault& fault)
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->faults.push_back(Impl::ArmedFault{fault, 0, 0});
}

void HostController::clearFaults()
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->faults.clear();
}

size_t HostController::faultsArmed() const
{
    std::lock_guard guard(m_pImpl->lock);
    size_t armed = 0;
    for (const Impl::ArmedFault& f : m_pImpl->faults)
    {
        if (f.acted < f.rule.count)
            ++armed;
    }
    return armed;
}

} // namespace QX::USB
