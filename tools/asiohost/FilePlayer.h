// Plays a WAV file's channels from its first frame to its last, then silence. The position
// carries on across buffer re-creations, so a reset only leaves a gap.
#pragma once

#include "SignalSource.h"
#include "WavFile.h"

#include <atomic>

namespace asiohost
{
class FilePlayer final : public SignalSource
{
public:
    explicit FilePlayer(const WavFile& file) : m_file(file) {}

    unsigned channels() const override { return m_file.format().channels; }
    void render(std::int32_t* const* targets, std::uint32_t frames) override;
    bool finished() const override { return m_position >= m_file.frames(); }

    std::uint64_t position() const { return m_position; }

private:
    const WavFile& m_file;
    std::atomic<std::uint64_t> m_position{0};
};
} // namespace asiohost
