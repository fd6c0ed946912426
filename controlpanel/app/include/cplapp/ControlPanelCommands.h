// The command ids of the program's menu bar and tray menu.
#pragma once

#include "qx/uia/Events.h"

namespace ControlPanelCommands
{
using QX::UIA::u32;

inline constexpr u32 CMD_EXIT = QX::UIA::CMD_EXIT; // 30002, handled by the application base
inline constexpr u32 CMD_ABOUT = 30003;
inline constexpr u32 CMD_AUTOSTART = 40000;
inline constexpr u32 CMD_HIDE_ON_STARTUP = 40001;
inline constexpr u32 CMD_VISIT_WEB = 40003;
inline constexpr u32 CMD_KNOWLEDGE_BASE = 40004;
// Document n of the Help menu's manuals has CMD_DOCUMENT_FIRST + n.
inline constexpr u32 CMD_DOCUMENT_FIRST = 40005;
inline constexpr u32 CMD_SHOW_WINDOW = 40025;
inline constexpr u32 CMD_HIDE_WINDOW = 40026;
inline constexpr u32 CMD_SHOW_TOOLTIPS = 40028;
// Sent by the tray icon before its menu opens.
inline constexpr u32 CMD_PREPARE_TRAY_MENU = 40029;
} // namespace ControlPanelCommands
