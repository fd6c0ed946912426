/*
 * Builds, once, a map from known folder paths to bracketed short names made from each folder's
 * last component. It then rewrites a path that starts with one of those folders.
 */
#include "KnownFolderNames.h"

#include "qx/gp/KnownFolders.h"

namespace QX::UIA
{
namespace
{
void enter(std::map<QX::GP::String, QX::GP::String>& names, bool found,
           const QX::GP::FilePath& folder)
{
    if (!found)
        return;
    QX::GP::String path = folder.getFullPath();
    while (!path.empty() && path.back() == u'\\')
        path.pop_back();
    const std::size_t lastSlash = path.rfind(u'\\');
    if (lastSlash == QX::GP::String::npos)
        return;
    // The name pattern "[%1%]" with %1% the folder's last component.
    QX::GP::String shortName = u"[%1%]";
    shortName.std::u16string::replace(1, 3, path.substr(lastSlash + 1));
    // emplace keeps the first entry when two getters give the same path.
    names.emplace(path, shortName);
}

std::map<QX::GP::String, QX::GP::String> buildNames()
{
    std::map<QX::GP::String, QX::GP::String> names;
    QX::GP::FilePath folder;
    // One FilePath is reused for every getter; a getter that reports false adds no entry.
    enter(names, QX::GP::getProgramFilesFolder(folder, false, nullptr), folder);
    enter(names, QX::GP::getCommonProgramFilesFolder(folder, false, nullptr), folder);
    enter(names, QX::GP::getCommonDocumentsFolder(folder, false, nullptr), folder);
    enter(names, QX::GP::getUserProfileFolder(folder), folder);
    enter(names, QX::GP::getUserDocumentsFolder(folder, false, nullptr), folder);
    enter(names, QX::GP::getUserMusicFolder(folder), folder);
    enter(names, QX::GP::getUserPicturesFolder(folder), folder);
    return names;
}
} // namespace

const std::map<QX::GP::String, QX::GP::String>& getKnownFolderNames()
{
    static const std::map<QX::GP::String, QX::GP::String> names = buildNames();
    return names;
}

bool nameKnownFolder(QX::GP::String& path)
{
    for (const auto& [folder, shortName] : getKnownFolderNames())
    {
        if (path.size() < folder.size() ||
            path.commonPrefixLength(folder, 0, false) < static_cast<int>(folder.size()))
            continue;
        // A folder matches only as whole components: C:\Users\Ann is not C:\Users\Anna.
        if (path.size() > folder.size() && path[folder.size()] != u'\\')
            continue;
        path = shortName + path.substr(folder.size());
        return true;
    }
    return false;
}
} // namespace QX::UIA
