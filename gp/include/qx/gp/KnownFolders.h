// The user's and the system's special folders.
#pragma once

#include "qx/gp/FilePath.h"

namespace QX::GP
{
// The folder of a CSIDL value, as a directory; false on failure.
bool getSpecialFolder(int csidl, FilePath& out);
// With addCompanyFolder the maker's folder is appended as one more level, then a non-empty
// subfolder.
void appendCompanyFolder(FilePath& directory, bool addCompanyFolder, const char16_t* subfolder);

bool getCommonDocumentsFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder);
bool getProgramFilesFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder);
bool getCommonProgramFilesFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder);
bool getUserDocumentsFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder);
bool getUserProfileFolder(FilePath& out);
bool getUserMusicFolder(FilePath& out);
bool getUserPicturesFolder(FilePath& out);
} // namespace QX::GP
