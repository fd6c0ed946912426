/*
 * Keeps copies of the latest messages within a count limit and a byte limit, dropping the oldest
 * first.
 */
#include "sim/RecentMessages.h"

namespace QX::SIM
{

RecentMessages::RecentMessages(std::size_t maxMessages, std::size_t maxBytes)
    : m_maxMessages(maxMessages), m_maxBytes(maxBytes)
{
}

void RecentMessages::add(std::span<const uint8_t> message)
{
    m_kept.emplace_back(message.begin(), message.end());
    m_bytes += message.size();
    ++m_added;
    // The newest message is always kept, even when on its own it exceeds either limit.
    while (m_kept.size() > 1 && (m_kept.size() > m_maxMessages || m_bytes > m_maxBytes))
    {
        m_bytes -= m_kept.front().size();
        m_kept.pop_front();
    }
}

std::vector<std::vector<uint8_t>> RecentMessages::messages() const
{
    return {m_kept.begin(), m_kept.end()};
}

} // namespace QX::SIM
