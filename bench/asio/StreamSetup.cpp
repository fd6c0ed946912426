/*
 * Brings a connected client's driver to a sample rate and a buffer preset, and prepares the
 * process to act as a client. configureStream refreshes the stream information and changes the
 * rate only when it differs. When usbBufferMs is 0 it uses the driver's current USB request
 * length. It then tries each preset whose frame count matches until the driver accepts one.
 */
#include "StreamSetup.h"

#include <qorx4/BufferPresets.h>

#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"
#include "win/ComInit.h"

#include <cstdlib>

namespace asiobench
{
bool configureStream(AudioClient::Device& client, std::uint32_t rate, std::uint32_t frames,
                     std::uint32_t usbBufferMs, std::string& error)
{
    if (!client.updateStreamInfo())
    {
        error = "stream information unreadable";
        return false;
    }
    if (client.getCachedStreamInfo().sampleRate != rate && !client.setSampleRate(rate))
    {
        error = "the driver refused " + std::to_string(rate) + " Hz";
        return false;
    }
    tBufferConfig current{};
    if (usbBufferMs == 0)
    {
        if (!client.getBufferConfig(&current))
        {
            error = "buffer configuration unreadable";
            return false;
        }
        usbBufferMs = current.usbBufferMs;
    }
    std::uint32_t count = 0;
    const std::uint32_t* presets = getBufferSizePresets(rate, count);
    for (std::uint32_t index = 0; index < count; ++index)
    {
        tBufferConfig config{};
        if (presets[index] == frames && config.applyPreset(index, rate, usbBufferMs) &&
            client.setBufferConfig(config))
            return client.updateStreamInfo() && client.getCachedStreamInfo().frames == frames;
    }
    error = "no preset of " + std::to_string(frames) + " frames is taken";
    return false;
}

void prepareClientProcess(std::uint32_t notificationTag)
{
    QX::GP::initCriticalSectionPool();
    // With overwrite 0, a QX_DISPLAY_BACKEND that is already set stays in place.
    setenv("QX_DISPLAY_BACKEND", "headless", 0);
    QX::GP::DeviceNotificationHelper::createWindow(notificationTag);
    CoInitialize(nullptr);
}
} // namespace asiobench
