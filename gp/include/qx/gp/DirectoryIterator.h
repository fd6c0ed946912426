// A walk over a folder, optionally into its subfolders, reporting the entries a file-type filter
// admits. Entries come in the order the file system's search gives (sorted by name).
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/FileType.h"

#include "win/Types.h"

#include <vector>

namespace QX::GP
{
class DirectoryIterator
{
public:
    enum eFlags : int
    {
        eFlag_Recurse = 1,
        eFlag_ResolveShortcuts = 2,
        eFlag_ResolveShortcutsSilently = 4,
    };

    // The filter is a type or a group: the unknown type and the "All Files" group admit every
    // entry, the built-in directory type admits folders, any other filter its files.
    DirectoryIterator(const FileType* filter, const FilePath& root, int flags);
    DirectoryIterator(const FileTypeGroup* filter, const FilePath& root, int flags);
    ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    // The next admitted entry; false at the end. depth, when given, receives the number of
    // folders open at that moment (1 in the root). Hidden entries are skipped. With recursion a
    // folder is entered at once, before it is reported, so it comes before its contents;
    // folders reached through symbolic links are reported but never entered, so a walk cannot
    // loop. With eFlag_ResolveShortcuts a ".lnk" file whose target the shell resolves is
    // reported as that target (a file, or a folder that is not entered) with the shortcut as its
    // nested path; eFlag_ResolveShortcutsSilently keeps the shell from asking the user. COM must
    // be started on the calling thread for shortcuts to resolve.
    bool next(FilePath& out, int* depth = nullptr);

private:
    struct tLevel
    {
        HANDLE search;
        String directory; // with drive and trailing "\"
        // The entry the search returned and the walk has not looked at yet.
        bool hasPending;
        String pendingName;
        DWORD pendingAttributes;
    };

    bool admitsDirectories() const;
    bool admitsFile(const FileType* type) const;
    bool pushLevel(const String& directory);
    // The target of a shortcut file through the shell; false when it does not resolve.
    bool resolveShortcut(const String& shortcut, FilePath& target) const;
    void popLevel();

    const FileType* m_pTypeFilter = nullptr;
    const FileTypeGroup* m_pGroupFilter = nullptr;
    String m_strRoot;
    int m_nFlags = 0;
    bool m_bStarted = false;
    std::vector<tLevel> m_arrStack;
};
} // namespace QX::GP
