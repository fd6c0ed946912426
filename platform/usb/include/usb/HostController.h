#pragma once
// A simulated high-speed USB host controller with one downstream port.
//
// It is passive: its owner calls runMicroframe() once per 125 us microframe (eight make one 1 ms
// frame) and installs a completion callback. Requests are URB records (usb/Urb.h) submitted with
// submitUrb(); every accepted request completes exactly once through the callback, from
// runMicroframe() or from the call that cancelled it (abortPipe, resetPipe, cancelUrb, unplug),
// never from submitUrb() itself. The callback runs without the controller's lock held, so it may
// submit further requests.
//
// Per microframe the controller gives the model the start of the microframe, then runs the
// default pipe (one control transfer), the bulk pipes (queued out transfers in order; posted reads
// take the device's waiting messages), and one packet of every isochronous request scheduled for
// that microframe. Isochronous requests are checked as a host controller checks them: function,
// direction, record size, packet count (a non-zero multiple of 8, at most 1024), packets inside the
// buffer and in order, out packets no longer than the endpoint's packet size, a start frame in the
// future (after the current frame) and less than 1024 frames ahead, no overlap with a request
// already scheduled on the pipe; USBD_START_ISO_TRANSFER_ASAP places the request right after the
// last one of the pipe (or in the next frame) and writes its start frame back.
//
// Thread safety: every public call may come from any thread.

#include "usb/Descriptors.h"
#include "usb/DeviceModel.h"
#include "usb/Faults.h"
#include "usb/IoStatus.h"
#include "usb/Urb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QX::USB
{

struct tCompletion
{
    URB* urb = nullptr;
    void* context = nullptr;
    int32_t ioStatus = kIoSuccess;
    uint32_t information = 0; // bytes transferred
    uint8_t endpoint = 0;     // endpoint address of the pipe; 0 for the default pipe
};

struct tPipeInfo
{
    USBD_PIPE_HANDLE handle = nullptr;
    tEndpoint endpoint;
    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
};

class HostController
{
public:
    using CompletionCallback = std::function<void(const tCompletion&)>;
    using ConnectionCallback = std::function<void(bool connected)>;
    using BufferResolver = std::function<uint8_t*(void* mdl)>;

    explicit HostController(uint32_t firstFrameNumber = 0);
    ~HostController();
    HostController(const HostController&) = delete;
    HostController& operator=(const HostController&) = delete;

    void setCompletionCallback(CompletionCallback callback);
    void setConnectionCallback(ConnectionCallback callback);
    // Turns a request's TransferBufferMDL into its data when TransferBuffer is null.
    void setBufferResolver(BufferResolver resolver);

    // Enumerates the model's device and configuration descriptors; false when they are malformed
    // or a device is already plugged in. The device starts unconfigured.
    bool plugIn(std::shared_ptr<DeviceModel> model);
    // Disconnect: every request under way completes with kIoDeviceNotConnected and
    // USBD_STATUS_DEVICE_GONE; later submissions are refused.
    void unplug();
    bool isConnected() const;

    // Processes the current microframe and moves to the next one.
    void runMicroframe();
    // How many microframes after the current one the first that has work comes: 0 when the
    // current one does (a control or bulk out transfer waits, a bulk read the device can answer,
    // a completion or time-out falls due), n when an isochronous request ends or a completion or
    // time-out falls due in the n-th microframe after it. An isochronous out request followed by
    // others on its pipe counts as work up to two frames after its end, and never later than a
    // frame before the pipe's last scheduled request ends: its completion only gives its buffer
    // back and waits for the owner's next wake. Nothing while no request is under way that would
    // do anything without a new submission. Microframes before that one may be run later,
    // together, with the same result (the device model sees each of them, and every completion
    // comes in the microframe it is due).
    std::optional<uint64_t> microframesUntilWork() const;
    void runMicroframes(uint64_t count);
    uint64_t currentMicroframe() const;
    uint32_t currentFrameNumber() const;
    // The frame number as the bus driver reports it (subject to injected failures).
    int32_t getCurrentFrameNumber(uint32_t* frameNumber);

    // kIoPending when the request is accepted; otherwise the refusal status, with no completion.
    int32_t submitUrb(URB* urb, void* context, uint64_t timeoutMicroframes = 0);
    // Cancels one request still waiting for the bus; false when it is not (any longer) waiting.
    bool cancelUrb(URB* urb);
    // Cancels every request of the pipe and delivers every completion of the pipe still held back.
    int32_t abortPipe(USBD_PIPE_HANDLE pipe);
    // Cancels the pipe's requests, clears a halt and restarts its isochronous schedule.
    int32_t resetPipe(USBD_PIPE_HANDLE pipe);

    USBD_PIPE_HANDLE defaultPipe() const;
    std::vector<uint8_t> deviceDescriptor() const;
    std::vector<uint8_t> configurationDescriptorSet() const;
    uint8_t configurationValue() const; // 0 while unconfigured
    uint8_t alternateSetting(uint8_t interfaceNumber) const;
    // The pipes of the current configuration and alternate settings.
    std::vector<tPipeInfo> pipes() const;
    USBD_PIPE_HANDLE findPipe(uint8_t endpointAddress) const;
    // Requests not yet completed (waiting, scheduled or held back).
    size_t requestsUnderWay() const;

    void injectFault(const tFault& fault);
    void clearFaults();
    size_t faultsArmed() const; // rules that have not yet acted their count

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace QX::USB
