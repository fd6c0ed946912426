// Plays a WAV file's channels from its first frame to its last, then silence, reading the file as
// it plays: a thread of its own reads ahead into a ring of a few seconds, so memory stays the same
// whatever the file's length, and rendering on the driver's streaming thread only copies from the
// ring, never waiting on the disk or allocating. The position carries on across buffer
// re-creations, so a reset only leaves a gap.
#pragma once

#include "SignalSource.h"
#include "WavReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asiohost
{
class FilePlayer final : public SignalSource
{
public:
    // Reads the first seconds of the file before it returns, then the rest as it plays.
    explicit FilePlayer(WavReader file);
    ~FilePlayer() override;
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    unsigned channels() const override { return m_file.format().channels; }
    // Frames not read yet when they are due play as silence (counted in lateFrames), and the file
    // goes on where it was.
    void render(std::int32_t* const* targets, std::uint32_t frames) override;
    // Every frame there is to play has been rendered: the file's, or those read before reading
    // failed.
    bool finished() const override;

    // Frames of the file rendered so far.
    std::uint64_t position() const { return m_played.load(std::memory_order_acquire); }
    // Frames read ahead and not rendered yet.
    std::uint64_t readAhead() const;
    // Whether reading has ended: at the end of the file, or where it failed.
    bool readingEnded() const { return m_readingEnded.load(std::memory_order_acquire); }
    // Frames of silence rendered because the file's frames had not been read in time.
    std::uint64_t lateFrames() const { return m_lateFrames.load(std::memory_order_relaxed); }
    // Why reading failed before the end of the file ("cannot be read: ..."); empty when it did
    // not.
    std::string readError() const;

private:
    // Reads as much as the ring has room for, in steps; false once reading has ended.
    bool fill();
    void readLoop();

    const WavReader m_file;
    const std::uint64_t m_capacity;   // frames the ring holds
    const std::uint64_t m_step;       // frames read at once
    std::vector<std::int32_t> m_ring; // interleaved, left-aligned samples
    std::vector<std::uint8_t> m_raw;  // a step as the file stores it
    // Frames of the file written into the ring and rendered from it; each only ever grows, the
    // first on the reading thread, the second on the rendering one.
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_played{0};
    std::atomic<std::uint64_t> m_lateFrames{0};
    std::atomic<bool> m_readingEnded{false};
    mutable std::mutex m_mutex; // guards m_readError and m_stop
    std::condition_variable m_wake;
    std::string m_readError;
    bool m_stop = false;
    std::thread m_reader;
};
} // namespace asiohost
