#pragma once
// The state of the simulated host controller behind HostController, shared by the files that each
// run one part of it: completions and their delivery (Completions.cpp), injected faults
// (FaultRules.cpp), configuration and pipes (Configuration.cpp), control, bulk and isochronous
// transfers (ControlTransfers.cpp, BulkTransfers.cpp, IsochronousTransfers.cpp), submission
// (Submission.cpp) and the microframe clock (BusClock.cpp). Every member is guarded by lock
// unless it says otherwise.

#include "UrbFields.h"

#include "usb/HostController.h"

#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace QX::USB
{

struct HostController::Impl
{
    // How many microframes the completion of an isochronous out request may wait for the next
    // wake of the owner while the pipe keeps streaming: two frames.
    static constexpr uint64_t kOutCompletionSlack = 2 * detail::kMicroframesPerFrame;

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
    // The pipes a microframe runs (all but the default pipe), made again after pipes come or go.
    std::vector<Pipe*> microframePipes;
    bool pipesChanged = true;
    // No request times out before this microframe (a bound that may lie before the first).
    uint64_t earliestDeadline = UINT64_MAX;
    uint64_t submissions = 0;

    uint32_t frameNumber() const
    {
        return firstFrameNumber + static_cast<uint32_t>(now / detail::kMicroframesPerFrame);
    }

    Pipe* pipe(USBD_PIPE_HANDLE handle)
    {
        auto it = pipes.find(reinterpret_cast<uintptr_t>(handle));
        return it == pipes.end() ? nullptr : it->second.get();
    }

    // ---- faults (FaultRules.cpp) ---------------------------------------------------------------

    const tFault* takeFault(eFault kind, uint8_t endpoint);

    // ---- completion (Completions.cpp) ----------------------------------------------------------

    void queueDelivery(Delivery d, bool applyFaults);
    void finish(URB* urb, void* context, uintptr_t pipeId, uint8_t endpoint, int32_t ioStatus,
                USBD_STATUS usbdStatus, uint32_t information, bool applyFaults);
    void detach(Request* r);
    void complete(Request* r, int32_t ioStatus, USBD_STATUS usbdStatus, uint32_t information,
                  bool applyFaults);
    void abandon(Request* r, int32_t ioStatus, USBD_STATUS usbdStatus);
    void abandonPipeRequests(Pipe& p, int32_t ioStatus, USBD_STATUS usbdStatus);
    void releaseHeldCompletions(uintptr_t pipeId);
    // Whether a completion waits to be delivered now.
    bool anyDue() const;
    std::vector<tCompletion> collectDue();
    void deliver();

    // ---- configuration (Configuration.cpp) -----------------------------------------------------

    Pipe& addPipe(const tEndpoint& endpoint, uint8_t interfaceNumber, uint8_t alternate);
    void removePipes(bool all, int interfaceNumber, int32_t ioStatus, USBD_STATUS usbdStatus);
    void addInterfacePipes(const tAlternateSetting& setting);
    bool setConfiguration(uint8_t value);
    bool setInterface(uint8_t interfaceNumber, uint8_t alternate);
    Pipe* pipeForEndpoint(uint8_t address);

    // ---- control transfers (ControlTransfers.cpp) ----------------------------------------------

    static bool setupFor(URB* urb, tSetupPacket& setup);
    tControlResult standardRequest(const tSetupPacket& s, std::span<uint8_t> data);
    void runControl(Pipe& p);

    // ---- bulk transfers (BulkTransfers.cpp) ----------------------------------------------------

    void runBulk(Pipe& p);

    // ---- isochronous transfers (IsochronousTransfers.cpp) --------------------------------------

    void runIso(Pipe& p, uint64_t microframe);
    USBD_STATUS scheduleIso(Pipe& p, Request& r);

    // ---- the bus clock (BusClock.cpp) ----------------------------------------------------------

    // The microframe by whose end the owner must have the completion of r, the front request of
    // the isochronous pipe p.
    uint64_t isoCompletionMicroframe(const Pipe& p, const Request& r) const;

    // Ends the requests whose time is up, in deadline order, then in submission order.
    void expireRequests();

    // ---- submission (Submission.cpp) -----------------------------------------------------------

    USBD_STATUS accept(Request& r, Pipe*& p);
};

} // namespace QX::USB
