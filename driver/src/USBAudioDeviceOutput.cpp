// The output step, run for every completed in request: decode the in data into each client,
// take each shared-buffer client's finished periods, mix, encode into the out request, and run
// each client's period clock.
#include "USBAudioDevice.h"

#include <qorx4/OutputMix.h>
#include <qorx4/USBAudioFormat.h>

namespace
{

// A client's counter is written by the client: compared by signed difference, and no step
// takes more than the four slots of its buffer, whatever the counter says.
constexpr ULONG MAX_SLOTS_PER_STEP = SHARED_BUFFER_SLOTS;

inline LONG periodsAhead(ULONG counter, ULONG reference)
{
    return static_cast<LONG>(counter - reference);
}

// Copies every ready output slot (up to the counter) into the client's out ring.
void readReadySlots(KSClient* client, ULONG& slotsTaken)
{
    const SharedClientBuffer& buffer = client->m_sharedBuffer;
    while (slotsTaken < MAX_SLOTS_PER_STEP &&
           periodsAhead(buffer.clientPeriod(), client->m_nNextSlot) >= 0)
    {
        // A period the ring cannot take now stays in its slot for a later step.
        if (!client->outBuffer.copyFromOutput(buffer, client->m_nNextSlot, true))
        {
            break;
        }
        ++client->m_nNextSlot;
        ++slotsTaken;
    }
}

} // namespace

bool USBAudioDevice::processClients(const USBAudioFormat::tIsocRequest& out, ULONG frames,
                                    const USBAudioFormat::tIsocRequest* in)
{
    const ULONG format = m_streamFormat.format;
    const ULONG outputs = m_streamFormat.outputs;
    ULONG served = 0;
    bool filled = false;
    m_clients.lock();
    if (m_state.isStartingOrRunning() && m_clients.activeCount() != 0)
    {
        // The mix needs the number of clients it will see in this walk.
        ULONG count = 0;
        for (KSClient* client = m_clients.first(); client != nullptr; client = client->m_pNext)
        {
            count += client->isServed() ? 1 : 0;
        }
        OutputMix output(m_mixBuffer, count, frames);
        for (KSClient* client = m_clients.first(); client != nullptr; client = client->m_pNext)
        {
            if (!client->isServed())
            {
                continue;
            }
            const ULONG index = served++;
            if (in != nullptr && !USBAudioFormat::decode(format, outputs, *in, client->inBuffer))
            {
                m_clients.unlock();
                return false;
            }
            if (frames == 0)
            {
                continue;
            }
            if (client->isSharedBuffer())
            {
                const SharedClientBuffer& buffer = client->m_sharedBuffer;
                ULONG slotsTaken = 0;
                readReadySlots(client, slotsTaken);
                // A client that has not delivered its next period in time: the driver skips
                // the period for it (consuming the slot as it is) and counts an underrun.
                for (ULONG pass = 0;
                     pass < MAX_SLOTS_PER_STEP && client->outBuffer.fillLevel() <= frames; ++pass)
                {
                    const LONG ahead = periodsAhead(buffer.clientPeriod(), client->m_nNextSlot);
                    if (ahead > 0)
                    {
                        break;
                    }
                    if (ahead < 0 || pass == 0)
                    {
                        m_counters.countClientUnderrun();
                    }
                    buffer.incrementClientPeriod();
                    readReadySlots(client, slotsTaken);
                }
            }
            else
            {
                processKSClient(client->inBuffer, client->outBuffer, m_streamFormat.sampleRate,
                                frames);
            }

            // The clients' rings are mixed together once the last one has its period.
            output.add(client->outBuffer);
            if (index + 1 == count)
            {
                filled = true;
                if (!output.encode(format, outputs, out))
                {
                    USBAudioFormat::fillSilence(format, outputs, out);
                    m_counters.countOutputError();
                }
            }

            if (client->isSharedBuffer())
            {
                const SharedClientBuffer& buffer = client->m_sharedBuffer;
                const ULONG periodFrames = buffer.geometry().frames;
                for (;;)
                {
                    client->inBuffer.copyToInput(buffer, buffer.driverPeriod() + 1,
                                                 client->m_nFramesDone, true);
                    if (client->m_nFramesDone < periodFrames)
                    {
                        break;
                    }
                    client->m_nFramesDone -= periodFrames;
                    buffer.incrementDriverPeriod();
                    if (PKEVENT event = client->m_periodEvent.getEvent())
                    {
                        KeSetEvent(event, 8, FALSE);
                    }
                }
            }
        }
    }
    m_clients.unlock();
    // Nobody served, or nothing to encode: the request still goes out, as silence.
    if (!filled)
    {
        USBAudioFormat::fillSilence(format, outputs, out);
    }
    return true;
}
