// Existence tests, sizes and the current folder, for paths that may name an item inside a file
// container.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/Types.h"

namespace QX::GP
{
// The file exists: its drive letter is a listed volume, the file system finds it (wildcards are
// never expanded: a path holding "*" or "?" does not exist), and a subpath resolves inside the
// container.
bool fileExists(const FilePath& path);
// The path's directory (with its drive) is on a listed volume and is a folder.
bool directoryExists(const FilePath& path);
// The size of the file, or of the innermost container item its subpath names; 0 on failure.
s64 getFileSize(const FilePath& path);
// A trailing "\" removed, then cut after the last "\" (empty when none is left).
String getParentDirectory(const String& directory);
// out becomes the current folder, as a directory.
bool getCurrentDirectory(FilePath& out);
} // namespace QX::GP
