// The pictures of the stand-in's icons, for the display: a module's icon group read from its
// resources once, shared by every window and tray icon that shows it.
#pragma once

#include "ui/IconImage.h"

#include "win/Window.h"

#include <memory>

namespace qxwin::detail
{
// The icon's pictures; null for an icon without any (the system's own icons, an empty group).
std::shared_ptr<const qxui::tIconImages> iconImagesOf(HICON icon);
} // namespace qxwin::detail
