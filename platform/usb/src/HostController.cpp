// The controller's public face: construction, callbacks, plugging the device in and out, and what
// it reports of the device and its pipes.
#include "ControllerState.h"

namespace QX::USB
{

// Impl keeps firstFrameNumber; scheduleIso adds it to the elapsed frame count when it writes back
// a request's StartFrame.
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
    // The callback is copied while the lock is held and called after the lock is released.
    ConnectionCallback notify;
    {
        std::lock_guard guard(m_pImpl->lock);
        Impl& s = *m_pImpl;
        // A second device while one is plugged in, or a null model, is refused and nothing
        // changes.
        if (s.model || !model)
            return false;
        std::vector<uint8_t> device = model->descriptor(kDescriptorDevice, 0, 0);
        // The device descriptor must be exactly kDeviceDescriptorLength bytes, and its own length
        // and type bytes must agree. If they don't, or the configuration doesn't parse, the
        // controller stays empty.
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
        // The stored configuration set is cut to, or zero-padded up to, the total length the parse
        // reports.
        s.configurationBytes.resize(parsed->totalLength);
        s.configuration = std::move(*parsed);
        s.configurationValue = 0;
        s.alternates.clear();
        tEndpoint ep0;
        ep0.address = 0;
        ep0.type = eTransferType::eControl;
        // Byte 7 of a standard device descriptor is the maximum packet size of endpoint 0.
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
        // Every pipe goes, and requests still waiting end as device-not-connected / device-gone.
        s.removePipes(true, -1, kIoDeviceNotConnected, USBD_STATUS_DEVICE_GONE);
        for (Impl::Delivery& d : s.deliveries)
        {
            // Pending deliveries are made due no later than now, so the deliver call below hands
            // all of them out.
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

USBD_PIPE_HANDLE HostController::defaultPipe() const
{
    std::lock_guard guard(m_pImpl->lock);
    // Pipe handles are pipe ids cast to pointers; after unplug the id is 0, which gives a null
    // handle.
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
    // An interface whose setting was never recorded reports alternate 0.
    return it == m_pImpl->alternates.end() ? 0 : it->second;
}

std::vector<tPipeInfo> HostController::pipes() const
{
    std::lock_guard guard(m_pImpl->lock);
    std::vector<tPipeInfo> out;
    for (const auto& [id, p] : m_pImpl->pipes)
    {
        // The default pipe is left out here; defaultPipe reports it.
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
    // Counts the URB records in inFlight, the set submitUrb adds each accepted or refused URB to.
    return m_pImpl->inFlight.size();
}

} // namespace QX::USB
