#pragma once
// The most recent messages the device received, oldest first, kept within a number of messages
// and of bytes: a host whose clients send without end must not grow without end.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace QX::SIM
{

class RecentMessages
{
public:
    RecentMessages(std::size_t maxMessages, std::size_t maxBytes);

    // Keeps a copy, dropping the oldest kept messages while either limit is exceeded (a single
    // message larger than the byte limit is still kept, alone).
    void add(std::span<const uint8_t> message);
    std::vector<std::vector<uint8_t>> messages() const;
    std::size_t bytes() const { return m_bytes; }
    // Every message ever added, kept or not.
    uint64_t added() const { return m_added; }

private:
    std::size_t m_maxMessages;
    std::size_t m_maxBytes;
    std::deque<std::vector<uint8_t>> m_kept;
    std::size_t m_bytes = 0;
    uint64_t m_added = 0;
};

} // namespace QX::SIM
