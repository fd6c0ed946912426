// The device's configuration and alternate settings, and the pipes they open.
#include "ControllerState.h"

namespace QX::USB
{

using namespace detail;

// Ids step by 0x10 from nextPipeId, so with its initial 0x1000 the first two pipes get 0x1000 and
// 0x1010; the Pipe sits behind a unique_ptr, so the returned reference survives later changes to
// the map.
HostController::Impl::Pipe&
HostController::Impl::addPipe(const tEndpoint& endpoint, uint8_t interfaceNumber, uint8_t alternate)
{
    auto p = std::make_unique<Pipe>();
    p->id = nextPipeId;
    nextPipeId += 0x10;
    p->endpoint = endpoint;
    p->interfaceNumber = interfaceNumber;
    p->alternateSetting = alternate;
    Pipe& ref = *p;
    pipes.emplace(ref.id, std::move(p));
    // The next microframe rebuilds its list of pipes to run.
    pipesChanged = true;
    return ref;
}

// With all set, every pipe goes, the default one included; otherwise the default pipe stays and a
// negative interfaceNumber selects every interface. Waiting requests end with the given statuses
// before their pipe is erased.
void HostController::Impl::removePipes(bool all, int interfaceNumber, int32_t ioStatus,
                                       USBD_STATUS usbdStatus)
{
    for (auto it = pipes.begin(); it != pipes.end();)
    {
        Pipe& p = *it->second;
        const bool isDefault = p.id == defaultPipeId;
        const bool matches =
            all || (!isDefault && (interfaceNumber < 0 || p.interfaceNumber == interfaceNumber));
        if (matches)
        {
            // Loops until the queue is empty, since each abandon detaches its request from it.
            abandonPipeRequests(p, ioStatus, usbdStatus);
            // A pipe that goes away never completes another request to release them.
            releaseHeldCompletions(p.id);
            it = pipes.erase(it);
            pipesChanged = true;
        }
        else
        {
            ++it;
        }
    }
}

void HostController::Impl::addInterfacePipes(const tAlternateSetting& setting)
{
    for (const tEndpoint& ep : setting.endpoints)
        addPipe(ep, setting.interfaceNumber, setting.alternateSetting);
}

bool HostController::Impl::setConfiguration(uint8_t value)
{
    // Zero unconfigures; any other value must match the parsed configuration, else nothing
    // changes.
    if (value != 0 && value != configuration.value)
        return false;
    removePipes(false, -1, kIoCancelled, USBD_STATUS_CANCELED);
    alternates.clear();
    configurationValue = value;
    if (value != 0)
    {
        for (const tInterface& iface : configuration.interfaces)
        {
            // Each interface starts at alternate 0, recorded even if it has no such setting and so
            // gets no pipes.
            alternates[iface.number] = 0;
            if (const tAlternateSetting* s = iface.find(0))
                addInterfacePipes(*s);
        }
    }
    model->configurationSelected(value);
    return true;
}

bool HostController::Impl::setInterface(uint8_t interfaceNumber, uint8_t alternate)
{
    if (configurationValue == 0)
        return false;
    const tInterface* iface = configuration.find(interfaceNumber);
    const tAlternateSetting* setting = iface ? iface->find(alternate) : nullptr;
    if (!setting)
        return false;
    // Reselecting the current alternate still cancels the interface's requests and makes its pipes
    // anew.
    removePipes(false, interfaceNumber, kIoCancelled, USBD_STATUS_CANCELED);
    alternates[interfaceNumber] = alternate;
    addInterfacePipes(*setting);
    model->interfaceSelected(interfaceNumber, alternate);
    return true;
}

// The first match by id order, never the default pipe; nullptr when none.
HostController::Impl::Pipe* HostController::Impl::pipeForEndpoint(uint8_t address)
{
    for (auto& [id, p] : pipes)
    {
        if (id != defaultPipeId && p->endpoint.address == address)
            return p.get();
    }
    return nullptr;
}

} // namespace QX::USB
