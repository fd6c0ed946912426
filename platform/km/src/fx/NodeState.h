// What the PnP manager keeps for one device node, shared with the framework device created
// for it.
#pragma once

#include <atomic>
#include <km/Pnp.h>
#include <km/fx/FxDevice.h>

#include <typeindex>
#include <unordered_map>

namespace km::fx
{

struct NodeState
{
    std::u16string hardwareId;
    std::u16string instanceId;
    std::unordered_map<std::type_index, std::shared_ptr<void>> resources;
    FxDevice* device = nullptr; // from device creation until the device is destroyed
    DeviceState state = DeviceState::Absent;
    bool hardwarePrepared = false;
    bool selfManagedIoInitialized = false;
    bool inD0 = false;
    bool surpriseRemoved = false;
    std::atomic<long> openFiles{0}; // closed on the DPC thread under the real-time scheduler
    // A surprise-removed device waits for its last handle: whoever sees the count at 0 with this
    // set (the removal or the last close, on different threads) clears it and finishes, once.
    std::atomic<bool> awaitingLastClose{false};
};

} // namespace km::fx

namespace km::fx
{
// A file object of the device has closed; a surprise-removed device goes once the last is gone.
void fileObjectClosed(const std::shared_ptr<NodeState>& node);
} // namespace km::fx
