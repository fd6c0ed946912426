// The X11 display backend, for people: real windows whose frames, menu bars and popup menus it
// draws itself (so they work with or without a window manager), the framebuffers shown with
// MIT-SHM where the server offers it, keys with Windows virtual keys and set-1 scan codes, the
// monitors of XRandR, and the real clock. No thread of its own reads the X connection: the
// stand-in's threads that wait for messages wait on it too and dispatch what arrives.
#pragma once

#include "ui/DisplayBackend.h"

#include <memory>

namespace qxui::x11
{
// The exit status of a process whose X connection broke.
constexpr int kDisplayLostStatus = 1;

// The backend on the display that DISPLAY names; null when the server cannot be reached.
std::unique_ptr<DisplayBackend> openX11Backend();
// Whether the server that DISPLAY names can be reached, without starting a backend on it.
bool x11DisplayReachable();
} // namespace qxui::x11
