// File containers: one logical byte space, in one file or several part files, holding a chain
// of tables of contents (TOCs) that list named and numbered items; items may be containers
// themselves, reached through a subpath such as "<fonts<<7>".
//
// Every number read from a container is checked before it is used: a damaged or hostile file
// makes the operations fail, never read outside what they checked.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/FileStorage.h"
#include "qx/gp/MultiPartStorage.h"

#include <array>
#include <memory>
#include <vector>

namespace QX::GP
{
class FileContainerStorage;

class FileContainerParser
{
public:
    static constexpr int kMtdBlockSize = 256;
    static constexpr int kSmallEntrySize = 160;
    static constexpr int kLargeEntrySize = 640;

    using tMtdBlock = std::array<u8, kMtdBlockSize>;

    // One item found in a TOC.
    struct tItemInfo
    {
        String name; // "/\/\" when empty
        u32 id = 0;
        u32 version = 0;
        u32 wordB = 0;
        u32 wordC = 0;
        u32 wordD = 0;
        u32 wordE = 0;
        u32 partIndex = 0; // of the item's first byte
        s64 start = 0;     // logical start of the data
        s64 size = 0;
        s64 tocPosition = 0;
    };

    struct tMapping
    {
        u32 entryIndex;
        u32 itemId;
    };

    // One TOC found by the scan.
    struct tToc
    {
        s64 position = 0; // of the header, in the logical space
        u32 itemCount = 0;
        s64 dataSize = 0;
        bool hasMapping = false;
        std::vector<tMapping> mapping; // sorted by id
        u32 format = 0;
    };

    // Where an item lies among the parts.
    struct tStorageRange
    {
        int partIndex = 0;
        s64 partOffset = 0;
        s64 size = 0;
        s64 firstPieceSize = 0; // what lies in the first part when the item runs on
    };

    // container: whose storage is read; parent: null at the top; item: the item this level
    // looks into (null at the top).
    FileContainerParser(FileContainerStorage* container, FileContainerParser* parent,
                        const tItemInfo* item);
    virtual ~FileContainerParser();
    FileContainerParser(const FileContainerParser&) = delete;
    FileContainerParser& operator=(const FileContainerParser&) = delete;

    // Scans this level's range for TOCs (the whole space at the top, the item's range below).
    virtual bool parse();
    virtual bool findItemById(u32 id, int wantedVersion, tItemInfo& out);
    virtual bool findItemByName(const String& name, int wantedVersion, tItemInfo& out);
    virtual bool openItemById(u32 id, int wantedVersion, tStorageRange& out);
    virtual bool openItemByName(const String& name, int wantedVersion, tStorageRange& out);
    virtual bool getParentSubpath(String& out);
    virtual bool getSubpath(String& out);

    // The TOC chain inside [offset, offset + length) of the logical space.
    bool getAvailableTocsFromRange(std::vector<tToc>& out, s64 offset, s64 length);
    // Resolves a subpath ("<name", "<<id>" components) into a chain of child parsers.
    bool openContentFromSubpath(const String& subpath, int wantedVersion);

    const std::vector<tToc>& getTocs() const { return m_arrTocs; }
    const std::vector<tMtdBlock>& getMtdBlocks() const { return m_arrMtdBlocks; }
    const tItemInfo& getItem() const { return m_item; }
    FileContainerParser* getChild() const { return m_pChild.get(); }
    FileContainerParser* getParent() const { return m_pParent; }
    // The innermost parser of the chain below this one (this one when it has no child).
    FileContainerParser* getInnermost();
    u32 getFormat() const { return m_nFormat; }

protected:
    // Reads one TOC entry; false when it cannot be read.
    struct tEntry
    {
        s64 offset;
        tItemInfo info;
    };
    bool readEntry(const tToc& toc, u32 index, tEntry& out);
    // Turns the matching entry index of a TOC into an item record; false for a damaged table.
    bool makeItem(const tToc& toc, u32 index, const tEntry& entry, tItemInfo& out);
    bool prepareSearch();
    void clearChildren();

    std::vector<tToc> m_arrTocs;
    std::vector<tMtdBlock> m_arrMtdBlocks;
    tItemInfo m_item;
    bool m_bHasItem = false;
    String m_strSubpath;
    FileContainerStorage* m_pContainer;
    FileContainerParser* m_pParent;
    std::unique_ptr<FileContainerParser> m_pChild;
    u32 m_nFormat = 0;
};

class FileContainerStorage : public MultiPartStorage<FileStorage>, public FileContainerParser
{
public:
    // lockMode: the lock every part file is opened with (FileStorage::eLock).
    explicit FileContainerStorage(int lockMode);
    ~FileContainerStorage() override;

    // Open while a file name is set.
    bool isOpen() const override { return !m_strName.empty() || !m_strExtension.empty(); }
    int read(void* buffer, int size) override;
    int write(const void* data, int size) override;
    void seek64(s64 offset, int whence) override;
    bool openPart(int index) override;
    void close() override;
    void flush() override;
    bool locatePosition(s64 position, int* partIndex, s64* partStart) override;
    // The size of the part's file.
    s64 getPartSize(int index) override;
    int getPartCount() const override { return m_nPartCount; }

    // Opens the container of the path (always for reading, with mode bit 1 also for writing)
    // and resolves the path's subpath. reserved is not used.
    virtual bool open(const FilePath& path, int mode, int reserved, s64 maxPartSize);
    virtual s64 read64(void* buffer, s64 size);
    virtual s64 write64(const void* data, s64 size);
    // Part 0: the file name with its extension; part n: the name followed by ".part<n>".
    virtual String getPartName(int index) const;
    virtual bool bindItem(const tItemInfo& item, tStorageRange& out);

    // The item the subpath resolved to, or null.
    const tItemInfo* getInnermostItem();
    s64 getLogicalSize() const { return m_nTotalSize; }
    const String& getContainerName() const { return m_strContainerName; }
    u32 getContainerId() const { return m_nContainerId; }
    // Bit 0 named block seen, bit 1 part block seen, bit 2 unknown block seen.
    u32 getBlockFlags() const { return m_nBlockFlags; }
    // The text of the last failure (formatted, never shown).
    const String& getLastError() const { return m_strLastError; }

    // For the parsers: a failure of theirs puts the container into the error state.
    void setError(const String& message);

private:
    bool failOpen(const String& message);
    bool checkIntegrity();
    void readMtdChainForWriting();
    void writePartBlock();
    FilePath partPath(int index) const;
    s64 partSizeOnDisk(int index) const;

    String m_strDirectory; // with the drive
    String m_strName;
    String m_strExtension;
    String m_strOpenSubpath;
    FileType* m_pFileType = nullptr;
    String m_strContainerName;
    u32 m_nContainerId = 0;
    u32 m_nBlockFlags = 0;
    s64 m_nTotalSize = 0;
    int m_nLockMode = 0;
    int m_nPartCount = 0;
    String m_strLastError;
};

// Whether the file starts with an MTD block or a TOC header. With blocks, the chain of MTD
// blocks at its start is returned there.
bool isFileContainer(const String& path, std::vector<FileContainerParser::tMtdBlock>* blocks);
// Opens the container for reading and resolves the subpath.
bool existsInContainer(const String& path, const String& subpath);
} // namespace QX::GP
