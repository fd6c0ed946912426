// The one slot in which an internal device command (features read, streaming start and stop)
// waits for its reply, filled by the control-in reader.
//
// Commands run one after another: each holds the command lock (a counting lock, PASSIVE_LEVEL)
// from arming the slot until its wait has ended and the slot is cleared, so a second command
// never replaces the first one's awaited id nor takes its reply. The slot itself (awaited id,
// reply buffer, delivery) is guarded by a spin lock, which the reader takes at DISPATCH_LEVEL
// without ever waiting. Every command carries its own ticket: a time-out clears the slot only
// while it still belongs to that command, and a reply that arrived just as the wait gave up
// still counts.
#pragma once

#include "vemba/CountingLock.h"

#include <km/Wdf.h>

namespace Vemba
{

// Writes one protocol message to the device's control out pipe, synchronously.
class ControlMessageSender
{
public:
    virtual NTSTATUS sendControlMessage(const UCHAR* message, ULONG length) = 0;

protected:
    ~ControlMessageSender() = default;
};

class InternalCommand
{
public:
    static constexpr UCHAR NO_REPLY_AWAITED = 255;
    static constexpr ULONG REPLY_TIMEOUT_MS = 500;

    explicit InternalCommand(ULONG replyTimeoutMs = REPLY_TIMEOUT_MS)
        : m_nReplyTimeoutMs(replyTimeoutMs)
    {
    }

    // Creates the slot's spin lock, parented to the device.
    NTSTATUS init(WDFDEVICE device);

    // Sends command (its first byte is the id of the awaited reply) and waits for that reply;
    // min(replyLength, message length) bytes of the reply message, id byte included, are
    // copied to reply. STATUS_IO_TIMEOUT when no reply came in time (PASSIVE_LEVEL).
    NTSTATUS send(ControlMessageSender& sender, const UCHAR* command, ULONG length, UCHAR* reply,
                  ULONG replyLength);

    // A message from the control-in reader (DISPATCH_LEVEL): true when it was the awaited reply
    // and the waiting command took it.
    bool offerReply(const UCHAR* message, ULONG length);

    // The id a command waits for now (NO_REPLY_AWAITED when none).
    UCHAR awaitedId() const { return m_nAwaitedId; }
    // Commands holding or waiting for the slot.
    LONG commandsUnderWay() const { return m_commandLock.users(); }

private:
    void arm(UCHAR id, UCHAR* reply, ULONG replyLength);
    // Clears the slot if it still belongs to ticket; true when its reply had arrived.
    bool disarm(ULONG ticket);

    const ULONG m_nReplyTimeoutMs;
    CountingLock m_commandLock;
    WDFSPINLOCK m_hSlotLock = nullptr;
    KEVENT m_replyEvent;
    volatile UCHAR m_nAwaitedId = NO_REPLY_AWAITED;
    UCHAR* m_pReply = nullptr;
    ULONG m_nReplyLength = 0;
    ULONG m_nTicket = 0;
    bool m_bDelivered = false;
};

} // namespace Vemba
