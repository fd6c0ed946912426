// The X11 display backend, for people: real windows whose frames, menu bars and popup menus it
// draws itself (so they work with or without a window manager), the framebuffers shown with
// MIT-SHM where the server offers it, keys with Windows virtual keys and set-1 scan codes, the
// monitors of XRandR, and the real clock. One thread reads the X connection and reports input
// to the stand-in's sink; the stand-in's threads draw through the same connection.
#pragma once

#include "ui/DisplayBackend.h"

#include <memory>

namespace qxui::x11
{
// The backend on the display that DISPLAY names; null when the server cannot be reached.
std::unique_ptr<DisplayBackend> openX11Backend();
} // namespace qxui::x11
