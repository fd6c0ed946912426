// What the built-in registration needs of the file-type tables beyond the public interface.
#pragma once

#include "qx/gp/FileType.h"

namespace QX::GP::DETAIL
{
// Names the built-in entries (null to forget them).
void setBuiltInFileTypes(FileType* unknown, FileType* directory, FileType* volume,
                         FileTypeGroup* allFiles);
// Deletes every type and group, closes an open block and forgets the built-in entries; block
// ids go on counting.
void clearFileTypeTables();
} // namespace QX::GP::DETAIL
