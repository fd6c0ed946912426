// The internal command slot alone: a loaded driver that owns the slot's lock, and a device end
// that records every command sent and answers it (or not) from the control-in side at dispatch
// level after a delay on the clock.
#pragma once

#include "vemba/InternalCommand.h"

#include <km/Kernel.h>
#include <km/Pnp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vemba_test
{

NTSTATUS bareDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

using Bytes = std::vector<UCHAR>;

// The device end of the slot: sendControlMessage records the command and, unless told
// otherwise, schedules the next planned reply.
class CommandDevice : public Vemba::ControlMessageSender
{
public:
    struct tPlannedReply
    {
        Bytes message;
        LONGLONG delay; // kernel time after the send
    };

    explicit CommandDevice(Vemba::InternalCommand& slot) : m_slot(slot) {}
    ~CommandDevice();

    NTSTATUS sendControlMessage(const UCHAR* message, ULONG length) override;

    // The next send fails with this status.
    void failNextSend(NTSTATUS status) { m_failure = status; }
    // The next send is answered with message after delay (a send with nothing planned gets
    // no reply).
    void planReply(Bytes message, LONGLONG delay)
    {
        m_plans.push_back({std::move(message), delay});
    }
    // message reaches the control-in side at kernel time at, whatever was sent.
    void deliverAt(Bytes message, LONGLONG at);

    std::vector<Bytes> sent() const;
    // For every delivered message: whether the slot took it.
    std::vector<bool> taken() const;
    // What the slot awaited when each command was sent.
    std::vector<UCHAR> awaitedAtSend() const;

private:
    void onMicroframe();

    Vemba::InternalCommand& m_slot;
    mutable std::mutex m_lock;
    std::optional<NTSTATUS> m_failure;
    std::vector<tPlannedReply> m_plans;
    std::vector<std::pair<LONGLONG, Bytes>> m_deliveries;
    std::vector<Bytes> m_sent;
    std::vector<bool> m_taken;
    std::vector<UCHAR> m_awaited;
    uint64_t m_hook = 0;
};

} // namespace vemba_test
