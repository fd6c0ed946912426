/*
 * Drives one ASIO driver object created through COM. open creates and initialises it; readFormat,
 * outputNames and canPlay query it. startPlayback creates the output buffers, hands them to the
 * process-wide HostCallbacks and starts streaming, and stopPlayback and close undo these steps in
 * reverse. The query and playback methods call the driver without checking it, so open must have
 * succeeded first. m_buffersCreated and m_playing record how far startPlayback got, so
 * stopPlayback undoes only the steps that were taken.
 */
#include "DriverSession.h"

#include "HostCallbacks.h"

#include "win/ComCreation.h"

#include <algorithm>
#include <cstdio>

namespace asiohost
{
// Unlisted codes still carry their number, as "unknown error (N)".
std::string asioErrorText(ASIOError error)
{
    const char* name = "unknown error";
    switch (error)
    {
    case ASE_OK:
        name = "ASE_OK";
        break;
    case ASE_SUCCESS:
        name = "ASE_SUCCESS";
        break;
    case ASE_NotPresent:
        name = "ASE_NotPresent";
        break;
    case ASE_HWMalfunction:
        name = "ASE_HWMalfunction";
        break;
    case ASE_InvalidParameter:
        name = "ASE_InvalidParameter";
        break;
    case ASE_InvalidMode:
        name = "ASE_InvalidMode";
        break;
    case ASE_NoClock:
        name = "ASE_NoClock";
        break;
    case ASE_NoMemory:
        name = "ASE_NoMemory";
        break;
    default:
        break;
    }
    return std::string(name) + " (" + std::to_string(error) + ")";
}

std::uint64_t slackPeriods(const tStreamFormat& format)
{
    // Ceiling division of the non-negative output latency by the buffer size: latency 1000 with
    // 256 frames gives (1000 + 255) / 256 = 4. A negative latency gives 0, and a non-positive
    // buffer size returns 0 without dividing.
    if (format.frames <= 0)
        return 0;
    return static_cast<std::uint64_t>(
        (std::max<LONG>(format.outputLatency, 0) + format.frames - 1) / format.frames);
}

bool DriverSession::open(std::string& error)
{
    close();
    if (!m_entry.clsidValid)
    {
        error = "its class identifier \"" + m_entry.clsidText + "\" is not valid";
        return false;
    }
    // Hosts ask the driver object for the driver's own class identifier as the interface.
    void* object = nullptr;
    const HRESULT result =
        CoCreateInstance(m_entry.clsid, nullptr, CLSCTX_INPROC_SERVER, m_entry.clsid, &object);
    if (FAILED(result) || object == nullptr)
    {
        char text[96];
        std::snprintf(text, sizeof text, "it could not be created (0x%08X)",
                      static_cast<unsigned>(result));
        error = text;
        return false;
    }
    // The reference from CoCreateInstance is held in m_driver until close releases it.
    m_driver = static_cast<IASIO*>(object);
    if (m_driver->init(nullptr) != ASIOTrue)
    {
        // Zero-filled and cut at its last byte, so a driver that writes no terminator still yields
        // a bounded string; an empty message falls back to "init failed".
        char message[kAsioErrorMessageSize] = {};
        m_driver->getErrorMessage(message);
        message[kAsioErrorMessageSize - 1] = '\0';
        error = message[0] != '\0' ? std::string(message) : std::string("init failed");
        // Releases the object that failed to initialise; nothing was created or started, so
        // stopPlayback inside close only clears the playback.
        close();
        return false;
    }
    return true;
}

void DriverSession::close()
{
    if (!m_driver)
        return;
    stopPlayback();
    m_driver->Release();
    m_driver = nullptr;
}

bool DriverSession::readFormat(tStreamFormat& format, std::string& error)
{
    // The read stops at the first failing query, leaving the later fields of format as they were.
    ASIOError result = m_driver->getSampleRate(&format.sampleRate);
    if (result != ASE_OK)
    {
        error = "getSampleRate answered " + asioErrorText(result);
        return false;
    }
    LONG minSize = 0, maxSize = 0, granularity = 0;
    // Only the preferred size is kept, and a non-positive one is refused even with ASE_OK, so
    // frames is never zero where it is divided by later.
    result = m_driver->getBufferSize(&minSize, &maxSize, &format.frames, &granularity);
    if (result != ASE_OK || format.frames <= 0)
    {
        error = "getBufferSize answered " + asioErrorText(result);
        return false;
    }
    result = m_driver->getChannels(&format.inputs, &format.outputs);
    if (result != ASE_OK)
    {
        error = "getChannels answered " + asioErrorText(result);
        return false;
    }
    result = m_driver->getLatencies(&format.inputLatency, &format.outputLatency);
    if (result != ASE_OK)
    {
        error = "getLatencies answered " + asioErrorText(result);
        return false;
    }
    return true;
}

std::vector<std::string> DriverSession::outputNames()
{
    tStreamFormat format;
    std::string ignored;
    if (!readFormat(format, ignored))
        return {};
    std::vector<std::string> names;
    for (LONG channel = 0; channel < format.outputs; ++channel)
    {
        ASIOChannelInfo info{};
        info.channel = channel;
        info.isInput = ASIOFalse;
        // A channel the driver does not describe gets an empty name, so each name's index stays
        // its channel number.
        if (m_driver->getChannelInfo(&info) == ASE_OK)
        {
            info.name[sizeof info.name - 1] = '\0';
            names.emplace_back(info.name);
        }
        else
            names.emplace_back();
    }
    return names;
}

bool DriverSession::canPlay(double rate)
{
    return m_driver->canSampleRate(rate) == ASE_OK;
}

bool DriverSession::startPlayback(const std::vector<LONG>& outputs, SignalSource* source,
                                  std::string& error)
{
    stopPlayback();
    // The buffer size is read anew each time: a reset may have changed it.
    if (!readFormat(m_format, error))
        return false;
    // One buffer record per requested output, in order, so source channel n lands in the record
    // for outputs[n].
    m_buffers.assign(outputs.size(), ASIOBufferInfo{});
    for (std::size_t i = 0; i < outputs.size(); ++i)
    {
        m_buffers[i].isInput = ASIOFalse;
        m_buffers[i].channelNum = outputs[i];
    }
    HostCallbacks& host = HostCallbacks::instance();
    // The callbacks may run as soon as the buffers exist: nothing plays until they are known.
    host.setPlayback(nullptr, {}, {}, 0);
    ASIOError result = m_driver->createBuffers(
        m_buffers.data(), static_cast<LONG>(m_buffers.size()), m_format.frames, host.callbacks());
    if (result != ASE_OK)
    {
        error = "createBuffers answered " + asioErrorText(result);
        m_driver->disposeBuffers();
        return false;
    }
    // Set before the pointers are checked, so the stopPlayback below disposes of the buffers.
    m_buffersCreated = true;
    // halves[h][n] is output n's half h, the layout setPlayback expects.
    std::vector<std::int32_t*> halves[2];
    for (const ASIOBufferInfo& info : m_buffers)
    {
        for (int h = 0; h < 2; ++h)
        {
            if (info.buffers[h] == nullptr)
            {
                error = "createBuffers gave no buffer for output " +
                        std::to_string(info.channelNum + 1);
                stopPlayback();
                return false;
            }
            halves[h].push_back(static_cast<std::int32_t*>(info.buffers[h]));
        }
    }
    // Both halves start silent, whatever the driver left in them.
    for (int h = 0; h < 2; ++h)
    {
        for (std::int32_t* samples : halves[h])
            std::fill(samples, samples + m_format.frames, 0);
    }
    if (source)
        source->setSampleRate(m_format.sampleRate);
    host.setPlayback(source, halves[0], halves[1], static_cast<std::uint32_t>(m_format.frames));
    // Period length in seconds, e.g. 256 frames at 48000 Hz is about 5.3 ms; a zero rate gives 0.
    host.beginTiming(m_format.sampleRate > 0 ? m_format.frames / m_format.sampleRate : 0,
                     slackPeriods(m_format));
    result = m_driver->start();
    if (result != ASE_OK)
    {
        error = "start answered " + asioErrorText(result);
        // m_playing is still false, so stopPlayback disposes of the buffers and clears the
        // playback without stopping the driver.
        stopPlayback();
        return false;
    }
    m_playing = true;
    return true;
}

void DriverSession::stopPlayback()
{
    if (!m_driver)
        return;
    if (m_playing)
    {
        // Taken before the stop, which may take a while when the device is gone.
        const auto stopped = SwitchTiming::Clock::now();
        m_driver->stop();
        HostCallbacks::instance().endTiming(stopped);
    }
    m_playing = false;
    // Disposal only follows a successful createBuffers; the playback is cleared after it, so the
    // callbacks are left holding no pointers to disposed halves.
    if (m_buffersCreated)
        m_driver->disposeBuffers();
    m_buffersCreated = false;
    HostCallbacks::instance().setPlayback(nullptr, {}, {}, 0);
}
} // namespace asiohost
