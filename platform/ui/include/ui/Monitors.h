// The screen as the display port describes it: its monitors with their work areas, and what the
// platform answers about the desktop when it lists no monitor at all.
#pragma once

#include "ui/Geometry.h"

#include <optional>
#include <vector>

namespace qxui
{
struct tMonitor
{
    tRect monitor;
    tRect workArea;
};

struct tDesktop
{
    int screenWidth = 1920;
    int screenHeight = 1080;
    int maximizedWidth = 1936;
    int maximizedHeight = 1056;
    // The taskbar's rectangle as the application-bar message gives it; none: that call fails.
    std::optional<tRect> taskbar = tRect{0, 1040, 1920, 1080};
    // The work area of the system parameters; none: that call fails.
    std::optional<tRect> workArea = tRect{0, 0, 1920, 1040};
};
} // namespace qxui
