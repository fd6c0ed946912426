#include "FxUsbTarget.h"

#include <km/Kernel.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace km
{

struct UsbBus::Deferred
{
    std::mutex lock;
    std::vector<std::function<void()>> routines;
    // Whether routines holds any, changed under the lock: a microframe without them (nearly
    // every one) does not take it.
    std::atomic<bool> waiting{false};
};

namespace
{
// A request's data described only by an MDL: the controller reaches it through the system
// address the MDL maps (pool built with MmBuildMdlForNonPagedPool, or a mapped lock).
uint8_t* mdlData(void* mdl)
{
    auto* m = static_cast<PMDL>(mdl);
    if ((m->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) == 0)
    {
        return nullptr;
    }
    return static_cast<uint8_t*>(m->MappedSystemVa);
}
} // namespace

UsbBus::UsbBus(uint32_t firstFrameNumber)
    : m_controller(std::make_unique<QX::USB::HostController>(firstFrameNumber)),
      m_deferred(std::make_shared<Deferred>())
{
    m_controller->setBufferResolver(mdlData);
    m_controller->setCompletionCallback(
        [](const QX::USB::tCompletion& completion)
        { scheduler().queueDpc([completion] { fx::completeUrb(completion); }); });
    m_hook = scheduler().addMicroframeHook([this](uint64_t) { onMicroframe(); },
                                           [this] { return microframesUntilWork(); });
}

UsbBus::~UsbBus()
{
    if (kernelBooted())
    {
        scheduler().removeMicroframeHook(m_hook);
    }
    m_controller->setCompletionCallback(nullptr);
}

void UsbBus::runAtNextMicroframe(std::function<void()> routine)
{
    {
        std::lock_guard lock(m_deferred->lock);
        m_deferred->routines.push_back(std::move(routine));
        m_deferred->waiting = true;
    }
    scheduler().microframeWorkQueued();
}

void UsbBus::requestSubmitted()
{
    scheduler().microframeWorkQueued();
}

std::optional<uint64_t> UsbBus::microframesUntilWork() const
{
    if (m_deferred->waiting.load())
    {
        return 0;
    }
    return m_controller->microframesUntilWork();
}

void UsbBus::onMicroframe()
{
    if (m_deferred->waiting.load())
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(m_deferred->lock);
            due.swap(m_deferred->routines);
            m_deferred->waiting = false;
        }
        for (const auto& routine : due)
        {
            routine();
        }
    }
    m_controller->runMicroframe();
}

} // namespace km
