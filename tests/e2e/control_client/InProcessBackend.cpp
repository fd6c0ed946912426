/*
 * Builds the in-process backend's capture from the driver's device model: its output count, 24-bit
 * samples and recorded frames.
 */
#include "InProcessBackend.h"

#include <sim/AudioInterface.h>

namespace controlclient
{
std::optional<hoste2e::tCapture> InProcessBackend::finish()
{
    std::optional<hoste2e::tCapture> capture;
    // Without a model the result stays nullopt, yet the driver is still finished.
    if (const auto& model = m_driver.model())
    {
        capture.emplace();
        capture->channels = static_cast<std::uint16_t>(model->outputs());
        capture->bits = 24;
        capture->samples = model->recordedFrames();
    }
    m_driver.finish();
    return capture;
}
} // namespace controlclient
