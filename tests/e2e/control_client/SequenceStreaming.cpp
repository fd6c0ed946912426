/*
 * Sets up a client's shared buffer for kOutputs outputs with no inputs and fills its periods with
 * the sequence signal as the driver moves ahead. sharedBufferBytes sizes the memory,
 * layOutSharedBuffer writes the header into it, and streamSequence then waits on the period and
 * notification events, writing every period the driver is ahead by.
 */
#include "SequenceStreaming.h"

#include <sim/SequenceSignal.h>

#include "win/Synch.h"

namespace controlclient
{
std::uint32_t sharedBufferBytes(std::uint32_t frames)
{
    return static_cast<std::uint32_t>(sharedBufferSize(0, kOutputs, frames));
}

SharedClientBuffer layOutSharedBuffer(void* memory, std::uint32_t size, std::uint32_t frames)
{
    auto* header = static_cast<tSharedBufferHeader*>(memory);
    header->size = size;
    header->frames = frames;
    header->inputs = 0;
    header->outputs = kOutputs;
    // One bit per output: with 4 outputs the mask is 0b1111, or 15.
    header->outputMask = (1u << kOutputs) - 1;
    return SharedClientBuffer(header, tSharedBufferGeometry{size, frames, 0, kOutputs});
}

tStreamed streamSequence(const SharedClientBuffer& buffer, HANDLE period, HANDLE notification,
                         std::uint64_t frameCount)
{
    tStreamed done;
    const std::uint32_t frames = buffer.geometry().frames;
    const HANDLE events[2] = {period, notification};
    std::uint32_t idleWaits = 0;
    std::uint32_t silentPeriods = 0;
    // Goes on until the signal is written and SHARED_BUFFER_SLOTS silent periods follow; 100 idle
    // waits of 100 ms each end it regardless.
    while ((done.frames < frameCount || silentPeriods < SHARED_BUFFER_SLOTS) && idleWaits < 100)
    {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 100);
        if (woke == WAIT_OBJECT_0 + 1)
            ++done.notifications;
        // A notification or a timeout counts as idle; only the period event resets the count.
        if (woke != WAIT_OBJECT_0)
        {
            ++idleWaits; // a driver that stopped asking ends the loop
            continue;
        }
        idleWaits = 0;
        // The signed difference keeps the test right when the period counters wrap; the client
        // catches up on every period the driver is ahead by.
        while (static_cast<std::int32_t>(buffer.driverPeriod() - buffer.clientPeriod()) > 0)
        {
            const std::uint32_t next = buffer.clientPeriod() + 1;
            const bool signal = done.frames < frameCount;
            for (std::uint32_t ch = 0; ch < kOutputs; ++ch)
            {
                std::int32_t* samples = buffer.outputChannel(next, ch);
                for (std::uint32_t i = 0; i < frames; ++i)
                    samples[i] = signal ? QX::SIM::sequenceSample(ch, done.frames + i) : 0;
            }
            if (signal)
            {
                done.frames += frames;
                ++done.periods;
            }
            else
            {
                ++silentPeriods;
            }
            buffer.incrementClientPeriod();
        }
    }
    return done;
}
} // namespace controlclient
