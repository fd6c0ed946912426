#include <qorx4/OutputMix.h>

void OutputMix::add(AudioBuffer& clientRing)
{
    // Rings wait until the group is full or encode comes, which encodes a single client's ring as
    // it is.
    if (m_nGrouped == AudioBuffer::MAX_MIX_GROUP)
    {
        mixGroup();
    }
    m_group[m_nGrouped++] = &clientRing;
}

bool OutputMix::encode(uint32_t format, uint32_t channels,
                       const USBAudioFormat::tIsocRequest& request)
{
    if (m_nClients == 1 && m_nGrouped == 1)
    {
        return USBAudioFormat::encode(format, channels, request, *m_group[0]);
    }
    if (m_nGrouped != 0)
    {
        mixGroup();
    }
    return USBAudioFormat::encode(format, channels, request, m_mixRing);
}

void OutputMix::mixGroup()
{
    m_mixRing.mixGroup(m_group, m_nGrouped, m_nFrames, m_nMixed, m_nClients);
    m_nMixed += m_nGrouped;
    m_nGrouped = 0;
}
