// The PDF manuals the Help menu offers: the "pdf" files of the "Documentation" folder beside the
// program file.
#pragma once

#include "qx/gp/FilePath.h"

#include <vector>

namespace ControlPanelDocuments
{
// The command of the first manual in the Help menu; the others follow it.
inline constexpr int kFirstCommand = 40005;
// The manuals' commands end below the next command of the menus (40025, "Show Control Panel");
// a longer list would give a manual the command of showing or hiding the window, of the tooltip
// toggle or of the tray menu's rebuild.
inline constexpr int kMaxDocuments = 20;

// The folder: the program file's directory + "Documentation\".
QX::GP::FilePath getFolder(const QX::GP::FilePath& programFile);

// The "pdf" files of that folder, in the order the listing gives, the first kMaxDocuments of
// them; none when the folder does not exist. A file type "PDF Document" is registered for the
// listing only, so the paths come back without a file type. The foundation library must be up.
std::vector<QX::GP::FilePath> find(const QX::GP::FilePath& programFile);
} // namespace ControlPanelDocuments
