/*
 * Fills the numbered placeholders of a message, and writes a message to the layer's log channel
 * only while that channel is enabled.
 */
#include "LogText.h"

#include "qx/gp/Log.h"

namespace QX::QHL2::DETAIL
{
GP::String formatLogText(const char* text, std::initializer_list<std::string> values)
{
    std::string result = text;
    int number = 1;
    for (const std::string& value : values)
    {
        const std::string placeholder = "%" + std::to_string(number++) + "%";
        // The search resumes after the inserted value, so a value holding its own placeholder is
        // not expanded again; for example, "after %1% ms" with {"500"} gives "after 500 ms", and a
        // placeholder that has no value stays as written.
        for (std::size_t at = result.find(placeholder); at != std::string::npos;
             at = result.find(placeholder, at + value.size()))
            result.replace(at, placeholder.size(), value);
    }
    return GP::String::fromAscii(result);
}

void logUSBDevice(const GP::String& text)
{
    if (GP::isLogChannelEnabled(kUSBDeviceLogChannel))
        GP::log(kUSBDeviceLogChannel, text);
}
} // namespace QX::QHL2::DETAIL
