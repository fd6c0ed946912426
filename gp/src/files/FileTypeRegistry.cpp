/*
 * Keeps every registered file type, and the groups of types that share a plural name, in one
 * process-wide registry guarded by a mutex. Registration happens in blocks: beginRegistration
 * opens a block and records how many types and groups exist, registerFileType adds entries only
 * while a block is open, and endRegistration closes it. Only the latest closed block can be
 * undone, by cutting both lists back to the recorded counts. Built-in unknown, directory, volume
 * and all-files entries are named separately and widen the admits checks of FileType and
 * FileTypeGroup.
 */
#include "FileTypeTables.h"

#include "qx/gp/FileType.h"

#include "qx/gp/StringTable.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <memory>

namespace QX::GP
{
namespace
{
// types and groups own their entries, which point at each other only through raw pointers into
// these lists. openBlockId is -1 while no block is open; lastBlock is the only block
// revertRegistration may undo.
struct tRegistry
{
    boost::mutex lock;
    std::vector<std::unique_ptr<FileType>> types;
    std::vector<std::unique_ptr<FileTypeGroup>> groups;
    int nextBlockId = 0;
    int openBlockId = -1;
    FileTypeRegistry::tBlock lastBlock;
    FileType* unknownType = nullptr;
    FileType* directoryType = nullptr;
    FileType* volumeType = nullptr;
    FileTypeGroup* allFilesGroup = nullptr;
};

tRegistry& registry()
{
    static tRegistry* instance = new tRegistry; // lives until the process ends
    return *instance;
}

bool equalNoCase(const String& a, const String& b)
{
    // Sizes must match and the shared prefix from position 0 must cover all of a; two empty
    // strings are equal without calling commonPrefixLength.
    return a.size() == b.size() &&
           (a.empty() || a.commonPrefixLength(b, 0, false) == static_cast<int>(a.size()));
}
} // namespace

FileType::FileType(const String& singularName, FileTypeGroup* group)
    : m_strName(singularName), m_pGroup(group)
{
}

void FileType::addExtension(const String& extension)
{
    if (!extension.empty())
        m_arrExtensions.push_back(extension);
}

void FileType::addMember(FileType* type)
{
    if (type)
        m_arrMembers.push_back(type);
}

bool FileType::admits(const FileType* type) const
{
    // The unknown type admits every type, null included; any other type admits only itself and its
    // members.
    if (this == FileTypeRegistry::getUnknownType())
        return true;
    if (!type)
        return false;
    if (type == this)
        return true;
    for (const FileType* member : m_arrMembers)
    {
        if (member == type)
            return true;
    }
    return false;
}

bool FileTypeGroup::admits(const FileType* type) const
{
    // The all-files group admits everything, null included; any other group admits only non-null
    // types it holds.
    if (this == FileTypeRegistry::getAllFilesGroup())
        return true;
    for (const FileType* member : m_arrTypes)
    {
        if (member == type && type)
            return true;
    }
    return false;
}

namespace DETAIL
{
void setBuiltInFileTypes(FileType* unknown, FileType* directory, FileType* volume,
                         FileTypeGroup* allFiles)
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    r.unknownType = unknown;
    r.directoryType = directory;
    r.volumeType = volume;
    r.allFilesGroup = allFiles;
}

void clearFileTypeTables()
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    r.types.clear();
    r.groups.clear();
    r.openBlockId = -1;
    r.lastBlock = FileTypeRegistry::tBlock{};
    r.unknownType = nullptr;
    r.directoryType = nullptr;
    r.volumeType = nullptr;
    r.allFilesGroup = nullptr;
}
} // namespace DETAIL

FileTypeRegistry::tBlock FileTypeRegistry::beginRegistration()
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    // While a block is open a second one is refused with a default tBlock rather than nested.
    if (r.openBlockId >= 0)
        return tBlock{};
    // A block records the type and group counts at its start, say 10 and 3; two new types under
    // one new plural then bring the lists to 12 and 4.
    tBlock block{r.nextBlockId++, static_cast<int>(r.types.size()),
                 static_cast<int>(r.groups.size())};
    r.openBlockId = block.id;
    r.lastBlock = block;
    return block;
}

void FileTypeRegistry::registerFileType(FileType** out, const char16_t* singularName,
                                        const char16_t* pluralName, const char16_t* extension,
                                        u32 typeCode)
{
    (void)typeCode;
    // typeCode is ignored; outside an open block nothing is registered and *out is set to null.
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    if (r.openBlockId < 0)
    {
        if (out)
            *out = nullptr;
        return;
    }
    const String plural(pluralName ? pluralName : u"");
    FileTypeGroup* group = nullptr;
    // Groups are matched by exact plural name, so each distinct plural yields one group and every
    // type sharing it joins that group.
    for (const auto& candidate : r.groups)
    {
        if (candidate->getName() == plural)
        {
            group = candidate.get();
            break;
        }
    }
    if (!group)
    {
        r.groups.push_back(std::make_unique<FileTypeGroup>(plural));
        group = r.groups.back().get();
    }
    r.types.push_back(std::make_unique<FileType>(String(singularName ? singularName : u""), group));
    FileType* type = r.types.back().get();
    if (extension)
        type->addExtension(String(extension));
    group->addType(type);
    if (out)
        *out = type;
}

void FileTypeRegistry::endRegistration(const tBlock& block)
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    // Only a block that is both open and the latest closes; a stale or default block is ignored.
    if (block.id >= 0 && r.openBlockId == block.id && r.lastBlock.id == block.id)
        r.openBlockId = -1;
}

bool FileTypeRegistry::revertRegistration(const tBlock& block)
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    // Reverting needs no open block and only the latest block; with the counts above it removes
    // types 10 and 11 and group 3.
    if (r.openBlockId >= 0 || block.id < 0 || block.id != r.lastBlock.id ||
        block.typeCount > static_cast<int>(r.types.size()) ||
        block.groupCount > static_cast<int>(r.groups.size()))
        return false;
    // Groups made before the block may hold types of the block: those links go first.
    for (int i = 0; i < block.groupCount; ++i)
    {
        // Each group from before the block is rebuilt with only its types from before the block,
        // so no surviving group points at a deleted type.
        FileTypeGroup* group = r.groups[i].get();
        std::vector<FileType*> kept;
        for (FileType* type : group->getTypes())
        {
            bool inBlock = false;
            for (std::size_t t = block.typeCount; t < r.types.size(); ++t)
                inBlock = inBlock || r.types[t].get() == type;
            if (!inBlock)
                kept.push_back(type);
        }
        *group = FileTypeGroup(group->getName());
        for (FileType* type : kept)
            group->addType(type);
    }
    // Built-in entries created in the block are forgotten, so the getters never hand out deleted
    // objects.
    for (std::size_t t = block.typeCount; t < r.types.size(); ++t)
    {
        const FileType* gone = r.types[t].get();
        if (gone == r.unknownType)
            r.unknownType = nullptr;
        if (gone == r.directoryType)
            r.directoryType = nullptr;
        if (gone == r.volumeType)
            r.volumeType = nullptr;
    }
    for (std::size_t g = block.groupCount; g < r.groups.size(); ++g)
    {
        if (r.groups[g].get() == r.allFilesGroup)
            r.allFilesGroup = nullptr;
    }
    // Truncation destroys the block's types and groups; pointers to them taken from getTypes
    // become invalid.
    r.types.resize(block.typeCount);
    r.groups.resize(block.groupCount);
    return true;
}

FileType* FileTypeRegistry::findByExtension(const String& extension)
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    FileType* found = nullptr;
    // The extension is compared without a dot. A type listing the same extension twice still
    // counts once; two different types claiming it give null, and no match gives the unknown type,
    // which stays null until setBuiltInFileTypes names it.
    for (const auto& type : r.types)
    {
        for (const String& candidate : type->getExtensions())
        {
            if (!equalNoCase(candidate, extension))
                continue;
            if (found && found != type.get())
                return nullptr; // claimed by two types: ambiguous
            found = type.get();
        }
    }
    return found ? found : r.unknownType;
}

FileType* FileTypeRegistry::getUnknownType()
{
    return registry().unknownType;
}

FileType* FileTypeRegistry::getDirectoryType()
{
    return registry().directoryType;
}

FileType* FileTypeRegistry::getVolumeType()
{
    return registry().volumeType;
}

FileTypeGroup* FileTypeRegistry::getAllFilesGroup()
{
    return registry().allFilesGroup;
}

int FileTypeRegistry::getTypeCount()
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    return static_cast<int>(r.types.size());
}

std::vector<FileType*> FileTypeRegistry::getTypes()
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    // A snapshot of pointers owned by the registry; they stay valid until a revert or
    // clearFileTypeTables removes those types.
    std::vector<FileType*> types;
    for (const auto& type : r.types)
        types.push_back(type.get());
    return types;
}

int FileTypeRegistry::getGroupCount()
{
    tRegistry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    return static_cast<int>(r.groups.size());
}
} // namespace QX::GP
