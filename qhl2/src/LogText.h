// The layer's log channel and the filling of its message placeholders.
#pragma once

#include "qx/gp/String.h"

#include <initializer_list>
#include <string>

namespace QX::QHL2::DETAIL
{
inline constexpr const char* kUSBDeviceLogChannel = "QHL.USBDevice";

// text with "%1%", "%2%", ... replaced by the values, in order.
GP::String formatLogText(const char* text, std::initializer_list<std::string> values);

void logUSBDevice(const GP::String& text);
} // namespace QX::QHL2::DETAIL
