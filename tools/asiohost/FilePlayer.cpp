#include "FilePlayer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace asiohost
{
namespace
{
// How far reading runs ahead of playing: enough to ride out a slow disk for a while, little
// enough that memory does not depend on the file.
constexpr std::uint64_t kReadAheadSeconds = 2;
constexpr std::uint64_t kLeastReadAhead = 16384;
constexpr std::uint64_t kMostReadAhead = 1u << 20;
// The ring is refilled in steps of an eighth of it, looked at this often: far more often than a
// step plays.
constexpr unsigned kStepsInRing = 8;
constexpr auto kRefillInterval = std::chrono::milliseconds(20);

std::uint64_t ringFrames(const WavReader& file)
{
    const std::uint64_t wanted = std::uint64_t{file.format().sampleRate} * kReadAheadSeconds;
    return std::clamp(wanted, kLeastReadAhead, kMostReadAhead);
}
} // namespace

FilePlayer::FilePlayer(WavReader file)
    : m_file(std::move(file)), m_capacity(ringFrames(m_file)), m_step(m_capacity / kStepsInRing),
      m_ring(static_cast<std::size_t>(m_capacity * m_file.format().channels)),
      m_raw(static_cast<std::size_t>(m_step * m_file.frameBytes()))
{
    if (fill())
        m_reader = std::thread([this] { readLoop(); });
}

FilePlayer::~FilePlayer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_reader.joinable())
        m_reader.join();
}

bool FilePlayer::fill()
{
    const unsigned channels = m_file.format().channels;
    const unsigned bytes = m_file.format().bits / 8u;
    std::uint64_t written = m_written.load(std::memory_order_relaxed);
    while (written < m_file.frames())
    {
        const std::uint64_t room =
            m_capacity - (written - m_played.load(std::memory_order_acquire));
        const std::uint64_t count = std::min({m_step, m_file.frames() - written, room});
        // A step at a time, or the file's last frames.
        if (count < m_step && count < m_file.frames() - written)
            return true;
        std::string error;
        if (!m_file.readFrames(written, count, m_raw.data(), error))
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_readError = error;
            break;
        }
        for (std::uint64_t f = 0; f < count; ++f)
        {
            const std::uint8_t* frame = m_raw.data() + f * m_file.frameBytes();
            std::int32_t* slot = m_ring.data() + ((written + f) % m_capacity) * channels;
            for (unsigned c = 0; c < channels; ++c)
                slot[c] = leftAligned(frame + c * bytes, bytes);
        }
        written += count;
        m_written.store(written, std::memory_order_release);
    }
    m_readingEnded.store(true, std::memory_order_release);
    return false;
}

void FilePlayer::readLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop)
    {
        lock.unlock();
        const bool more = fill();
        lock.lock();
        if (!more)
            break;
        m_wake.wait_for(lock, kRefillInterval, [this] { return m_stop; });
    }
}

void FilePlayer::render(std::int32_t* const* targets, std::uint32_t frames)
{
    const unsigned count = channels();
    const std::uint64_t start = m_played.load(std::memory_order_relaxed);
    // Whether reading had ended is taken before what was written: then nothing read after it
    // is taken for missing.
    const bool ended = m_readingEnded.load(std::memory_order_acquire);
    const std::uint64_t ready = m_written.load(std::memory_order_acquire) - start;
    const std::uint32_t playing =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, ready));
    for (std::uint32_t i = 0; i < playing; ++i)
    {
        const std::int32_t* slot = m_ring.data() + ((start + i) % m_capacity) * count;
        for (unsigned c = 0; c < count; ++c)
            targets[c][i] = slot[c];
    }
    for (unsigned c = 0; c < count; ++c)
        std::fill(targets[c] + playing, targets[c] + frames, 0);
    if (!ended && playing < frames)
        m_lateFrames.store(m_lateFrames.load(std::memory_order_relaxed) + (frames - playing),
                           std::memory_order_relaxed);
    m_played.store(start + playing, std::memory_order_release);
}

bool FilePlayer::finished() const
{
    return readingEnded() && position() == m_written.load(std::memory_order_acquire);
}

std::uint64_t FilePlayer::readAhead() const
{
    return m_written.load(std::memory_order_acquire) - position();
}

std::string FilePlayer::readError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readError;
}
} // namespace asiohost
