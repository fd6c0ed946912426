#include "sim/OutputCapture.h"

#include "sim/CaptureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace QX::SIM
{

bool OutputCapture::begin(const std::string& path, uint32_t streamingRate)
{
    end();
    m_status = tCaptureStatus{};
    m_status.path = path;
    m_status.active = true;
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    if (streamingRate != 0)
        return openAt(streamingRate);
    // The rate is not known yet: the file is made now and becomes a WAV file when the device
    // streams. A file that is there keeps what it holds until then.
    const int fd = openCaptureFile(path, m_status.why);
    if (fd < 0 || ::close(fd) != 0)
    {
        if (fd >= 0)
            m_status.why = std::strerror(errno);
        m_status.failed = true;
        m_status.active = false;
        return false;
    }
    m_createdFile = !existed;
    return true;
}

bool OutputCapture::end()
{
    if (!m_status.active)
        return !m_status.failed;
    if (m_file.isOpen() && !m_file.close())
        m_status.failed = true;
    if (!m_status.written && m_createdFile)
        std::remove(m_status.path.c_str());
    m_createdFile = false;
    m_status.active = false;
    return !m_status.failed;
}

bool OutputCapture::openAt(uint32_t rate)
{
    if (!m_file.open(m_status.path, rate, m_channels))
    {
        m_status.why = m_file.error();
        m_status.failed = true;
        m_status.active = false;
        return false;
    }
    m_status.written = true;
    m_status.rate = rate;
    return true;
}

void OutputCapture::streamStarted(uint32_t rate)
{
    if (!m_status.active || m_status.failed)
        return;
    if (!m_file.isOpen())
    {
        openAt(rate);
        return;
    }
    if (m_file.rate() == rate)
        return;
    // The header's rate would misname every frame of the new stream: the file starts over.
    ++m_status.restarts;
    m_status.droppedRate = m_file.rate();
    m_status.droppedFrames = m_file.frames();
    if (!m_file.close())
    {
        m_status.failed = true;
        m_status.active = false;
        return;
    }
    openAt(rate);
}

void OutputCapture::streamStopped()
{
    // A stream that stops may not come back soon: the header counts everything now.
    if (m_status.active && m_file.isOpen() && !m_file.flush())
        m_status.failed = true;
}

void OutputCapture::write(std::span<const int32_t> frames)
{
    if (!m_status.active || !m_file.isOpen())
        return;
    for (std::size_t at = 0; at + m_channels <= frames.size(); at += m_channels)
    {
        if (!m_file.write(frames.subspan(at, m_channels)))
        {
            m_status.failed = true;
            return;
        }
    }
}

tCaptureStatus OutputCapture::status() const
{
    tCaptureStatus status = m_status;
    status.frames = m_status.written ? m_file.frames() : 0;
    return status;
}

} // namespace QX::SIM
