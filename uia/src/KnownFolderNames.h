// Short bracketed names of the well-known folders, for shortened paths: "[Documents]" for the
// user's documents folder. Built once per process, on first use.
#pragma once

#include "qx/gp/String.h"

#include <map>

namespace QX::UIA
{
// Folder path (without a trailing backslash) to its short name, ordered by path.
const std::map<QX::GP::String, QX::GP::String>& getKnownFolderNames();

// Replaces the first known folder (in map order) that the path begins with, at a component
// boundary and without regard to case, by its short name; false when none does.
bool nameKnownFolder(QX::GP::String& path);
} // namespace QX::UIA
