// The program's names: its title (application name, window title, tray tip and the name of its
// autostart value) and the parts its registry key is made of.
#pragma once

namespace ControlPanelNames
{
inline constexpr const char16_t* kProgramTitle = u"Mirolan Kelvane Audio 2 Control Panel";
inline constexpr const char* kProgramTitleNarrow = "Mirolan Kelvane Audio 2 Control Panel";
inline constexpr const char16_t* kMakerKey = u"Software\\Mirolan\\";
inline constexpr const char16_t* kProductName = u"Kelvane Audio 2 Control Panel";
} // namespace ControlPanelNames
