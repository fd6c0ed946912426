/*
 * Provides a driver entry with no callbacks and a fake device end for the internal command slot.
 * Each send records the command and the id the slot awaited at that moment, then either fails once
 * with a queued status or schedules the next planned reply after its delay. Scheduled replies, and
 * those added with deliverAt, wait in m_deliveries with a due time. A microframe hook, installed
 * on the first scheduled delivery, offers each due message to the slot and records whether it was
 * taken. All state is guarded by m_lock, and the accessors return copies.
 */
#include "CommandSlotHarness.h"

#include <km/Scheduler.h>

namespace vemba_test
{

// Passing a null device-add callback gives a driver object that owns no devices, which is enough
// for the slot's init.
NTSTATUS bareDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr);
}

CommandDevice::~CommandDevice()
{
    // Removes the hook so its lambda, which captures this, cannot run after destruction.
    if (m_hook != 0)
    {
        km::scheduler().removeMicroframeHook(m_hook);
    }
}

NTSTATUS CommandDevice::sendControlMessage(const UCHAR* message, ULONG length)
{
    std::lock_guard lock(m_lock);
    m_sent.emplace_back(message, message + length);
    m_awaited.push_back(m_slot.awaitedId());
    // A queued failure takes precedence and is used only once; it leaves any planned reply for the
    // next send.
    if (m_failure)
    {
        NTSTATUS status = *m_failure;
        m_failure.reset();
        return status;
    }
    if (!m_plans.empty())
    {
        // Plans are consumed first in, first out, one per successful send, with the delay counted
        // from now.
        tPlannedReply plan = m_plans.front();
        m_plans.erase(m_plans.begin());
        m_deliveries.emplace_back(km::scheduler().now() + plan.delay, plan.message);
        // A hook value of 0 means none is installed, so only one hook is ever added.
        if (m_hook == 0)
        {
            m_hook = km::scheduler().addMicroframeHook([this](uint64_t) { onMicroframe(); });
        }
    }
    return STATUS_SUCCESS;
}

void CommandDevice::deliverAt(Bytes message, LONGLONG at)
{
    std::lock_guard lock(m_lock);
    m_deliveries.emplace_back(at, std::move(message));
    if (m_hook == 0)
    {
        m_hook = km::scheduler().addMicroframeHook([this](uint64_t) { onMicroframe(); });
    }
}

void CommandDevice::onMicroframe()
{
    // The control-in reader's completion runs at dispatch level, as the hook does.
    std::vector<Bytes> due;
    {
        std::lock_guard lock(m_lock);
        LONGLONG now = km::scheduler().now();
        // Takes every message whose due time has passed, in insertion order; later messages stay
        // for a future microframe.
        for (auto it = m_deliveries.begin(); it != m_deliveries.end();)
        {
            if (it->first <= now)
            {
                due.push_back(std::move(it->second));
                it = m_deliveries.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (const Bytes& message : due)
    {
        // m_lock is not held across the slot call and is taken again only to record the result.
        bool taken = m_slot.offerReply(message.data(), static_cast<ULONG>(message.size()));
        std::lock_guard lock(m_lock);
        m_taken.push_back(taken);
    }
}

std::vector<Bytes> CommandDevice::sent() const
{
    std::lock_guard lock(m_lock);
    return m_sent;
}

std::vector<bool> CommandDevice::taken() const
{
    std::lock_guard lock(m_lock);
    return m_taken;
}

std::vector<UCHAR> CommandDevice::awaitedAtSend() const
{
    std::lock_guard lock(m_lock);
    return m_awaited;
}

} // namespace vemba_test
