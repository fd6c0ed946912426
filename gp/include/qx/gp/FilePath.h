// QX::GP::FilePath: a full path split into drive, directory, file name, extension and an optional
// file-container subpath, with its kind and its registered file type.
#pragma once

#include "qx/gp/FileType.h"
#include "qx/gp/String.h"

#include <memory>

namespace QX::GP
{
class FilePath
{
public:
    enum eKind : int
    {
        eKind_None = 0,
        eKind_File = 1,
        eKind_Directory = 2,
        eKind_Volume = 3,
    };

    FilePath();
    // Parsed leniently.
    explicit FilePath(const String& path);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);
    ~FilePath();

    // All parts empty, no type, kind none, no nested path.
    void clear();

    // Replaces the path and parses it leniently (always true).
    bool setPath(const String& path);
    // Replaces the path and parses it strictly: false when it is not well formed.
    bool setPathChecked(const String& path);
    // drive + directory + name (+ the old extension unless nameHasExtension); kind file.
    bool setFileName(const String& name, bool nameHasExtension);
    // The directory (with the drive in front unless dirHasDrive), name and extension kept; a
    // path of kind none or volume becomes a directory.
    bool setDirectory(const String& directory, bool directoryHasDrive);
    // drive + directory + name + ("." unless extensionHasDot) + extension.
    bool setExtension(const String& extension, bool extensionHasDot);
    // drive + directory + name + extension; a path of kind none becomes a volume.
    bool setDrive(const String& drive);

    String getFileName(bool withExtension) const;
    String getDirectory(bool withDrive) const;

    const String& getFullPath() const { return m_strFullPath; }
    const String& getDrive() const { return m_strDrive; }
    const String& getExtension() const { return m_strExtension; }
    const String& getSubpath() const { return m_strSubpath; }
    FileType* getFileType() const { return m_pFileType; }
    void setFileType(FileType* type) { m_pFileType = type; }
    int getKind() const { return m_nKind; }
    bool isFile() const { return m_nKind == eKind_File; }
    bool isDirectory() const { return m_nKind == eKind_Directory; }
    bool isVolume() const { return m_nKind == eKind_Volume; }
    bool isIncomplete() const { return m_bIncomplete; }
    // A path reached through a shortcut: the shortcut's own path; otherwise null.
    const FilePath* getNestedPath() const { return m_pNestedPath.get(); }
    void setNestedPath(const FilePath& shortcut);

    // For a file: looks its extension up among the registered types and stores a type found
    // other than the unknown one. True when the stored type changed.
    bool updateFileType();

private:
    bool parse(const String& text, int presetKind, bool strict);

    String m_strFullPath;
    String m_strDrive;
    String m_strDirectory;
    String m_strFileName;
    String m_strExtension;
    String m_strSubpath;
    FileType* m_pFileType = nullptr;
    int m_nKind = eKind_None;
    std::unique_ptr<FilePath> m_pNestedPath;
    bool m_bIncomplete = false;
};
} // namespace QX::GP
