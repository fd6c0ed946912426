#include "sim/OutputCapture.h"

#include "sim/CaptureFile.h"

#include <unistd.h>

namespace QX::SIM
{

std::string captureFilePath(const std::string& first, std::size_t number, uint32_t rate)
{
    if (number <= 1)
        return first;
    // The number and rate go before the name's extension; a dot of a folder, or the leading dot
    // of a hidden file's name, is no extension.
    const std::size_t slash = first.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = first.rfind('.');
    if (dot == std::string::npos || dot <= nameAt)
        dot = first.size();
    return first.substr(0, dot) + "-" + std::to_string(number) + "-" + std::to_string(rate) + "Hz" +
           first.substr(dot);
}

bool OutputCapture::begin(const std::string& path, uint32_t rate, bool streaming, std::string& why)
{
    // The new path is looked at before the capture under way ends: a path that cannot be
    // written (a typo) leaves that capture running.
    const int fd = openCaptureFile(path, why);
    if (fd < 0)
    {
        if (!m_status.active)
        {
            m_status = tCaptureStatus{};
            m_status.path = path;
            m_status.failed = true;
            m_status.why = why;
        }
        return false;
    }
    ::close(fd);
    end();
    m_status = tCaptureStatus{};
    m_status.path = path;
    m_status.active = true;
    m_status.streamed = streaming;
    m_status.files.push_back({path, rate, 0});
    if (!openCurrent(rate))
    {
        why = m_status.why;
        return false;
    }
    // Until the device streams the file is a WAV file of nothing, made anew when the stream
    // starts: a file taken away meanwhile is found then, not written past.
    if (!streaming && !closeCurrent())
    {
        why = m_status.why;
        m_status.active = false;
        return false;
    }
    return true;
}

bool OutputCapture::end()
{
    if (!m_status.active)
        return !m_status.failed;
    if (m_file.isOpen())
        closeCurrent();
    m_status.active = false;
    return !m_status.failed;
}

bool OutputCapture::openCurrent(uint32_t rate)
{
    tCaptureFile& current = m_status.files.back();
    if (!m_file.open(current.path, rate, m_channels))
    {
        m_status.why = m_file.error();
        m_status.failed = true;
        m_status.active = false;
        return false;
    }
    current.rate = rate;
    current.frames = 0;
    return true;
}

bool OutputCapture::closeCurrent()
{
    m_status.files.back().frames = m_file.frames();
    if (m_file.close())
        return true;
    m_status.why = "the file could not be completed";
    m_status.failed = true;
    return false;
}

void OutputCapture::streamStarted(uint32_t rate)
{
    if (!m_status.active || m_status.failed)
        return;
    m_status.streamed = true;
    if (m_file.isOpen() && m_status.files.back().rate == rate)
        return;
    // The first file names no rate: while it holds nothing it takes the stream's. Any other
    // file keeps what it holds, and the stream goes on in a file of its own.
    const uint64_t held = m_file.isOpen() ? m_file.frames() : m_status.files.back().frames;
    const bool first = m_status.files.size() == 1 && held == 0;
    if (m_file.isOpen() && !closeCurrent())
        return;
    if (!first)
        m_status.files.push_back(
            {captureFilePath(m_status.path, m_status.files.size() + 1, rate), rate, 0});
    openCurrent(rate);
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
    if (m_file.isOpen())
        status.files.back().frames = m_file.frames();
    return status;
}

} // namespace QX::SIM
