/*
 * Finds shell folders through SHGetFolderPathW and stores each one as a directory FilePath ending
 * in a backslash. The documents and program-files getters can then add the library string table's
 * company folder and a subfolder, each followed by a backslash, through appendCompanyFolder.
 */
#include "qx/gp/KnownFolders.h"

#include "qx/gp/StringTable.h"

#include "win/Files.h"
#include "win/ShellFolders.h"

namespace QX::GP
{
namespace
{
bool companyFolderFor(int csidl, FilePath& out, bool addCompanyFolder, const char16_t* subfolder)
{
    // On failure out is left as it was and nothing is appended.
    if (!getSpecialFolder(csidl, out))
        return false;
    appendCompanyFolder(out, addCompanyFolder, subfolder);
    return true;
}
} // namespace

bool getSpecialFolder(int csidl, FilePath& out)
{
    char16_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return false;
    String directory(buffer, -1);
    if (directory.empty())
        return false;
    // The trailing backslash makes setPath parse the text as a directory with no file name.
    if (directory.back() != u'\\')
        directory += u'\\';
    out.setPath(directory);
    return true;
}

void appendCompanyFolder(FilePath& directory, bool addCompanyFolder, const char16_t* subfolder)
{
    // Starting from drive and directory keeps any file name and extension out of the text;
    // setDirectory appends them again.
    String text = directory.getDirectory(true);
    if (!text.empty() && text.back() != u'\\')
        text += u'\\';
    if (addCompanyFolder)
        text += StringTable::library().get("Mirolan") + u"\\";
    // A null or empty subfolder adds nothing; "C:\Data\" with subfolder u"Presets" and no company
    // folder becomes "C:\Data\Presets\".
    if (subfolder && subfolder[0])
        text += String(subfolder, -1) + u"\\";
    directory.setDirectory(text, true);
}

bool getCommonDocumentsFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder)
{
    return companyFolderFor(CSIDL_COMMON_DOCUMENTS, out, addCompanyFolder, subfolder);
}

bool getProgramFilesFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder)
{
    return companyFolderFor(CSIDL_PROGRAM_FILES, out, addCompanyFolder, subfolder);
}

bool getCommonProgramFilesFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder)
{
    return companyFolderFor(CSIDL_PROGRAM_FILES_COMMON, out, addCompanyFolder, subfolder);
}

bool getUserDocumentsFolder(FilePath& out, bool addCompanyFolder, const char16_t* subfolder)
{
    return companyFolderFor(CSIDL_PERSONAL, out, addCompanyFolder, subfolder);
}

bool getUserProfileFolder(FilePath& out)
{
    return getSpecialFolder(CSIDL_PROFILE, out);
}

bool getUserMusicFolder(FilePath& out)
{
    return getSpecialFolder(CSIDL_MYMUSIC, out);
}

bool getUserPicturesFolder(FilePath& out)
{
    return getSpecialFolder(CSIDL_MYPICTURES, out);
}
} // namespace QX::GP
