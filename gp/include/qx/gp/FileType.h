// File types and their groups, and the registry that holds them.
//
// Types are registered in blocks: a block records the table sizes at its start, so the whole
// block can be taken back later (the library's exit does so for the built-in types, a program
// for a type it needs for a while). Types and groups live until their block is reverted.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <vector>

namespace QX::GP
{
class FileTypeGroup;

class FileType
{
public:
    FileType(const String& singularName, FileTypeGroup* group);

    const String& getName() const { return m_strName; }
    FileTypeGroup* getGroup() const { return m_pGroup; }
    // Without the dot; "*" stands for any.
    const std::vector<String>& getExtensions() const { return m_arrExtensions; }
    const std::vector<FileType*>& getMembers() const { return m_arrMembers; }

    void addExtension(const String& extension);
    // Makes this a composite type of which type is a member.
    void addMember(FileType* type);

    // Whether a file of type (may be null) passes this type as a filter: the unknown type lets
    // every file pass, any other type its own files and those of its members.
    bool admits(const FileType* type) const;

private:
    String m_strName;
    FileTypeGroup* m_pGroup;
    std::vector<String> m_arrExtensions;
    std::vector<FileType*> m_arrMembers;
};

class FileTypeGroup
{
public:
    explicit FileTypeGroup(const String& pluralName) : m_strName(pluralName) {}

    const String& getName() const { return m_strName; }
    const std::vector<FileType*>& getTypes() const { return m_arrTypes; }
    void addType(FileType* type) { m_arrTypes.push_back(type); }

    // Whether a file of type (may be null) passes this group as a filter: the "All Files" group
    // lets every file pass, any other group the files of its types.
    bool admits(const FileType* type) const;

private:
    String m_strName;
    std::vector<FileType*> m_arrTypes;
};

class FileTypeRegistry
{
public:
    // A registration block: its id and the type and group counts at its start.
    struct tBlock
    {
        int id = -1;
        int typeCount = -1;
        int groupCount = -1;
    };

    // Opens a block; (-1, -1, -1) while another block is open. Ids count up from 0.
    static tBlock beginRegistration();
    // Registers a type in the open block under the group of that plural name (made when
    // missing), with its first extension (null or empty: none); out receives it, or null when
    // no block is open. Further extensions go through FileType::addExtension. typeCode is
    // accepted and not used.
    static void registerFileType(FileType** out, const char16_t* singularName,
                                 const char16_t* pluralName, const char16_t* extension,
                                 u32 typeCode = 0);
    // Closes the block when it is the open one and the last issued.
    static void endRegistration(const tBlock& block);
    // With no block open and block the last issued: deletes the types and groups registered
    // since its start. False when refused.
    static bool revertRegistration(const tBlock& block);

    // The type whose extensions hold extension (without the dot, compared without regard to
    // case): the unknown type when none does, null when types of two or more do.
    static FileType* findByExtension(const String& extension);

    // The built-in entries (null while the built-in types are not registered).
    static FileType* getUnknownType();
    static FileType* getDirectoryType();
    static FileType* getVolumeType();
    static FileTypeGroup* getAllFilesGroup();

    static int getTypeCount();
    static int getGroupCount();
    // The registered types in registration order.
    static std::vector<FileType*> getTypes();

    // The library's start-up and exit: registers the built-in types as one block; reverts that
    // block and clears the tables.
    static bool registerBuiltInTypes();
    static void unregisterBuiltInTypes();
};
} // namespace QX::GP
