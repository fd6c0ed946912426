// Puts the driver of the device a client is connected to at a sample rate and a buffer-size
// preset, as the control panel does.
#pragma once

#include "AudioClient/Device.h"

#include <cstdint>
#include <string>

namespace asiobench
{
// The driver at rate with the preset of frames per period and usbBufferMs milliseconds per USB
// request (0: the driver's current one); false with the reason in error.
bool configureStream(AudioClient::Device& client, std::uint32_t rate, std::uint32_t frames,
                     std::uint32_t usbBufferMs, std::string& error);

// What this process needs before it talks to the driver as a client: the critical-section pool,
// the driver's hidden device-notification window (tag names it; on the headless display unless
// another is chosen, as no screen is needed) and COM.
void prepareClientProcess(std::uint32_t notificationTag);
} // namespace asiobench
