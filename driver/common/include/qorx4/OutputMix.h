// The samples of one OUT request from the output rings of the clients served in it. A single
// client's ring is encoded as it is. On the AVX2 path, up to AudioBuffer::MAX_MIX_GROUP clients of
// a request of the device's own shape (Vemba2, four channels, one span) are summed straight into
// the request's frames, and only the frames the request leaves unread go into the mix ring; when
// the frame the last request began waits there alone, as it does from one request to the next,
// the mix ring is not compacted either. Otherwise they are mixed into the mix ring in groups of up
// to AudioBuffer::MAX_MIX_GROUP rings, each group in one pass over the frames, and the mix ring is
// encoded. Both ways give the same bytes and leave the rings at the same positions, holding the
// same unread frames. Runs where the codecs run (DPC level, client-list lock held): allocates
// nothing.
#pragma once

#include <qorx4/AudioBuffer.h>
#include <qorx4/USBAudioFormat.h>

#include <cstdint>

class OutputMix
{
public:
    // clientCount rings, each giving a period of frames, will be added.
    OutputMix(AudioBuffer& mixRing, uint32_t clientCount, uint32_t frames)
        : m_mixRing(mixRing), m_nClients(clientCount), m_nFrames(frames)
    {
    }
    OutputMix(const OutputMix&) = delete;
    OutputMix& operator=(const OutputMix&) = delete;

    // Takes the next client's ring; a full group is mixed at once, the last one by encode.
    void add(AudioBuffer& clientRing)
    {
        // Rings wait until the group is full or encode comes, which encodes a single client's
        // ring as it is.
        if (m_nGrouped == AudioBuffer::MAX_MIX_GROUP)
        {
            mixGroup();
        }
        m_group[m_nGrouped++] = &clientRing;
    }
    // Once every client's ring was added: mixes what is left and encodes into the request. False
    // when the codec failed.
    bool encode(uint32_t format, uint32_t channels, const USBAudioFormat::tIsocRequest& request);

private:
    void mixGroup();
    // The straight way; false, with nothing changed, where it does not apply.
    bool encodeStraight(const USBAudioFormat::tIsocRequest& request);
    // Its usual request in a few steps, for a span of the device's own shape beginning at
    // spanOut that consumes the period; false, with nothing changed, where that does not apply.
    bool encodeSteady(uint8_t* spanOut, uint32_t tail);

    AudioBuffer& m_mixRing;
    const uint32_t m_nClients;
    const uint32_t m_nFrames;
    AudioBuffer* m_group[AudioBuffer::MAX_MIX_GROUP] = {};
    uint32_t m_nGrouped = 0; // rings in m_group
    uint32_t m_nMixed = 0;   // rings mixed in earlier groups
};
