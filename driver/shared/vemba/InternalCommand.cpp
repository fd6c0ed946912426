/*
 * Runs internal commands through a single reply slot. send arms the slot under the spin lock,
 * writes the command, and waits on an event. offerReply, called by the reader, copies the matching
 * reply, clears the slot and sets that event. The ticket, bumped on every arm, lets the time-out
 * path tell whether the slot still belongs to its own command.
 */
#include "vemba/InternalCommand.h"

#include "Device.h"
#include "Diagnostics.h"

#include <algorithm>
#include <cstring>

namespace Vemba
{

namespace
{

class SlotLock
{
public:
    explicit SlotLock(WDFSPINLOCK lock) : m_hLock(lock) { WdfSpinLockAcquire(m_hLock); }
    ~SlotLock() { WdfSpinLockRelease(m_hLock); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

private:
    WDFSPINLOCK m_hLock;
};

} // namespace

NTSTATUS InternalCommand::init(WDFDEVICE device)
{
    m_commandLock.init();
    // A synchronization event resets itself when it releases a waiter, so one signal ends exactly
    // one wait.
    KeInitializeEvent(&m_replyEvent, SynchronizationEvent, FALSE);
    m_nAwaitedId = NO_REPLY_AWAITED;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    return WdfSpinLockCreate(&attributes, &m_hSlotLock);
}

void InternalCommand::arm(UCHAR id, UCHAR* reply, ULONG replyLength)
{
    SlotLock lock(m_hSlotLock);
    ++m_nTicket;
    m_pReply = reply;
    m_nReplyLength = replyLength;
    m_bDelivered = false;
    // A signal left by nobody's wait must not end this one.
    KeClearEvent(&m_replyEvent);
    m_nAwaitedId = id;
}

bool InternalCommand::disarm(ULONG ticket)
{
    SlotLock lock(m_hSlotLock);
    if (ticket != m_nTicket)
    {
        return false;
    }
    bool delivered = m_bDelivered;
    m_nAwaitedId = NO_REPLY_AWAITED;
    m_pReply = nullptr;
    m_nReplyLength = 0;
    m_bDelivered = false;
    return delivered;
}

NTSTATUS InternalCommand::send(ControlMessageSender& sender, const UCHAR* command, ULONG length,
                               UCHAR* reply, ULONG replyLength)
{
    // The first byte is needed as the awaited id, so an empty command is refused before the slot
    // is touched.
    if (length == 0)
    {
        return STATUS_INVALID_PARAMETER;
    }
    CountingLockGuard oneAtATime(m_commandLock);
    arm(command[0], reply, replyLength);
    // The ticket is read while the command lock is held, so no other command can arm the slot in
    // between.
    const ULONG ticket = m_nTicket;

    NTSTATUS status = sender.sendControlMessage(command, length);
    if (!NT_SUCCESS(status))
    {
        disarm(ticket);
        return status;
    }

    LARGE_INTEGER timeout;
    // The timeout is given in 100 ns units, and a negative value means relative time. For example,
    // 500 ms becomes -5,000,000.
    timeout.QuadPart = -static_cast<LONGLONG>(m_nReplyTimeoutMs) * 10000;
    status = KeWaitForSingleObject(&m_replyEvent, Executive, KernelMode, FALSE, &timeout);
    if (status == STATUS_SUCCESS)
    {
        // offerReply has already copied the reply and cleared the slot.
        return STATUS_SUCCESS;
    }
    if (disarm(ticket))
    {
        // The reply came in between the end of the wait and the clearing of the slot.
        KeClearEvent(&m_replyEvent);
        return STATUS_SUCCESS;
    }
    reportDiagnostic("Vemba::USBDevice::sendInternalCommand: KeWaitForSingleObject() failed with "
                     "status %X (%s)!\n",
                     static_cast<unsigned>(status), Device::statusName(status));
    return status == STATUS_TIMEOUT ? STATUS_IO_TIMEOUT : status;
}

bool InternalCommand::offerReply(const UCHAR* message, ULONG length)
{
    // This unlocked check skips the spin lock for the many messages that no command waits for. The
    // check is repeated under the lock, because the awaited id can change in between.
    if (length == 0 || message[0] != m_nAwaitedId)
    {
        return false;
    }
    SlotLock lock(m_hSlotLock);
    // Because of the NO_REPLY_AWAITED test, a message whose id byte is 255 never counts as a
    // reply.
    if (m_nAwaitedId == NO_REPLY_AWAITED || message[0] != m_nAwaitedId)
    {
        return false;
    }
    if (m_pReply != nullptr)
    {
        // For example, with replyLength 15 and an 8-byte message, 8 bytes are copied and the rest
        // of reply is left untouched.
        std::memcpy(m_pReply, message, std::min(m_nReplyLength, length));
    }
    m_bDelivered = true;
    m_pReply = nullptr;
    m_nReplyLength = 0;
    m_nAwaitedId = NO_REPLY_AWAITED;
    KeSetEvent(&m_replyEvent, IO_NO_INCREMENT, FALSE);
    return true;
}

} // namespace Vemba
