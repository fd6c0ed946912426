/*
 * Loads a whole PCM WAVE file: WavReader opens and checks it, one buffer of frames times frame
 * bytes is filled by a single readFrames call, and only then are format, frame count, sample width
 * and warning kept.
 */
#include "WavFile.h"

#include <new>

namespace asiohost
{
bool WavFile::load(const std::string& path, std::string& error)
{
    *this = WavFile();
    WavReader reader;
    if (!reader.open(path, error))
        return false;
    try
    {
        m_data.resize(static_cast<std::size_t>(reader.frames() * reader.frameBytes()));
    }
    catch (const std::bad_alloc&)
    {
        error = "holds " + std::to_string(reader.frames() * reader.frameBytes()) +
                " bytes of audio, more than there is memory for";
        return false;
    }
    if (!reader.readFrames(0, reader.frames(), m_data.data(), error))
    {
        m_data = {};
        return false;
    }
    m_format = reader.format();
    m_frames = reader.frames();
    m_bytesPerSample = m_format.bits / 8u;
    m_warning = reader.warning();
    return true;
}
} // namespace asiohost
