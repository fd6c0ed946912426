#include "FilePlayer.h"

namespace asiohost
{
void FilePlayer::render(std::int32_t* const* targets, std::uint32_t frames)
{
    const std::uint64_t start = m_position.load(std::memory_order_relaxed);
    const std::uint64_t total = m_file.frames();
    for (unsigned c = 0; c < channels(); ++c)
    {
        for (std::uint32_t i = 0; i < frames; ++i)
            targets[c][i] = start + i < total ? m_file.sample(start + i, c) : 0;
    }
    const std::uint64_t end = start + frames;
    m_position.store(end < total ? end : total, std::memory_order_relaxed);
}
} // namespace asiohost
