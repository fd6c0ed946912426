/*
 * Stores a container that may span several part files, presenting them as one stream: the first
 * part is the named file, and each later part carries a numbered suffix. The multi-part base class
 * turns a logical offset into a part and an offset within it. Opening decides whether the file is
 * a container, either by walking the chain of fixed-size metadata blocks at its start or by
 * finding a table header. It then takes the id, part count and name from those blocks, trusts only
 * the parts present on disk, and checks that every table and data area can be reached. Only then
 * does it open part 0 and any subpath. While writing, each part holds at most the maximum part
 * size, and part 0 receives a part block recording the count. Every failed open closes the storage
 * first and keeps only the error message.
 */
#include "ContainerFormat.h"

#include "qx/gp/FileContainer.h"

#include "win/Files.h"

#include <algorithm>
#include <cstring>

namespace QX::GP
{
using namespace DETAIL;

namespace
{
// Placed between the base name and the decimal part number for every part after the first.
const char16_t* partNumberSuffix = u".part";
} // namespace

// The lock mode given here is passed to every part file that openPart opens later.
FileContainerStorage::FileContainerStorage(int lockMode)
    : FileContainerParser(this, nullptr, nullptr), m_nLockMode(lockMode)
{
}

FileContainerStorage::~FileContainerStorage()
{
    // Drops every part and clears all parsed and path fields.
    close();
}

// Unlike failOpen, this leaves the storage open and puts it in the error state.
void FileContainerStorage::setError(const String& message)
{
    m_strLastError = message;
    m_nState = eState_Error;
}

// Closes before storing the message so that close does not erase it, and always returns false so
// open can return the result directly.
bool FileContainerStorage::failOpen(const String& message)
{
    close();
    m_strLastError = message;
    return false;
}

// Example: for name "song", index 0 gives "song" plus the stored extension, and index 3 gives
// "song.part3" with the extension dropped. The result is empty when the storage is not open or the
// index is negative.
String FileContainerStorage::getPartName(int index) const
{
    if (!isOpen() || index < 0)
        return String();
    if (index == 0)
        return m_strExtension.empty() ? m_strName : String(m_strName + m_strExtension);
    return m_strName + partNumberSuffix + String::fromAscii(std::to_string(index).c_str());
}

FilePath FileContainerStorage::partPath(int index) const
{
    FilePath path(m_strDirectory + getPartName(index));
    // Every part is a file of the container's type, so it may be created like the first.
    path.setFileType(m_pFileType);
    return path;
}

// Measures a part without opening it. A path that is empty, missing or a directory yields 0, so
// callers treat 0 as "no such part".
s64 FileContainerStorage::partSizeOnDisk(int index) const
{
    const String full = partPath(index).getFullPath();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (full.empty() || !GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    // Joins the high and low 32-bit halves of the file size.
    return static_cast<s64>((static_cast<u64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// A part that is already open is asked through its storage; a part not yet opened is measured on
// disk.
s64 FileContainerStorage::getPartSize(int index)
{
    if (index < 0)
        return 0;
    if (FileStorage* p = part(index))
        return p->getSize();
    return partSizeOnDisk(index);
}

// Maps a logical offset to the part that holds it and to that part's logical start. While writing,
// every part is assumed full: with a maximum of 100, position 250 gives part 2 starting at 200.
// While reading, the real part sizes are summed, and a part of size 0 ends the search with
// failure.
bool FileContainerStorage::locatePosition(s64 position, int* partIndex, s64* partStart)
{
    if (position < 0 || !isOpen())
        return false;
    if (isWriting())
    {
        // Parts of the maximum size, one after the other.
        if (m_nMaxPartSize <= 0)
            return false;
        const s64 index = position / m_nMaxPartSize;
        // Keeps index + 1 representable as an int, because openPart stores it as the part count.
        if (index > INT32_MAX - 1)
            return false;
        *partIndex = static_cast<int>(index);
        *partStart = index * m_nMaxPartSize;
        return true;
    }
    s64 start = 0;
    for (int i = 0; i < m_nPartCount; ++i)
    {
        const s64 size = getPartSize(i);
        if (size <= 0)
            return false;
        s64 end = 0;
        // Clamps the running end instead of wrapping when the part sizes add up past the s64
        // range.
        if (__builtin_add_overflow(start, size, &end))
            end = INT64_MAX;
        const bool lastPart = i + 1 >= m_nPartCount;
        // Example: with parts of 100 and 50 bytes, position 100 maps to part 1 starting at 100,
        // and position 150 also maps to part 1, because it is the end of the last part.
        if (position < end || (position == end && lastPart))
        {
            // The exact end of the last part is that part's end; any other part's end is the
            // next part's start.
            *partIndex = i;
            *partStart = start;
            return true;
        }
        start = end;
    }
    // The position lies past the end of the last part.
    return false;
}

// Makes a part current, opening its file if needed, but leaves the part's position alone; callers
// follow up with enterPart. Reading may open only indexes below the known count and rejects empty
// files. Writing may open any index, which grows both the part table and the part count.
bool FileContainerStorage::openPart(int index)
{
    if (index < 0 || !isOpen())
        return false;
    if (index < static_cast<int>(m_arrParts.size()) && m_arrParts[index])
    {
        m_nCurrentPart = index;
        // A part's logical start is the sum of the sizes of every part before it.
        m_nCurrentPartStart = getPartsSize(index);
        return true;
    }
    if (index >= m_nPartCount && !isWriting())
        return false;
    auto storage = std::make_unique<FileStorage>();
    // Only the read and write bits of the mode reach the part file.
    if (!storage->open(partPath(index), m_nMode & eMode_ReadWrite, m_nLockMode))
        return false;
    if (!isWriting() && storage->getSize() == 0)
        return false;
    if (index >= static_cast<int>(m_arrParts.size()))
        m_arrParts.resize(static_cast<std::size_t>(index) + 1);
    m_arrParts[index] = std::move(storage);
    if (index >= m_nPartCount)
        m_nPartCount = index + 1;
    m_nCurrentPart = index;
    m_nCurrentPartStart = getPartsSize(index);
    if (index == 0 && isWriting())
        writePartBlock();
    return true;
}

// Resets the base first (parts, position, mode, state), then every field that open or parsing
// fills, so the next open starts from nothing.
void FileContainerStorage::close()
{
    MultiPartStorage<FileStorage>::close();
    clearChildren();
    m_arrTocs.clear();
    m_arrMtdBlocks.clear();
    m_strSubpath.clear();
    m_strDirectory.clear();
    m_strName.clear();
    m_strExtension.clear();
    m_strOpenSubpath.clear();
    m_pFileType = nullptr;
    m_strContainerName.clear();
    m_nContainerId = 0;
    m_nBlockFlags = 0;
    m_nTotalSize = 0;
    m_nPartCount = 0;
    m_nFormat = 0;
}

// Flushes only the current part. Bit 0 of the flags, set here, is cleared again by getTotalSize.
void FileContainerStorage::flush()
{
    if (FileStorage* p = part(m_nCurrentPart))
        p->flush();
    m_nFlags |= 1u;
}

// Before open or after close, nothing is transferred and the base is not reached.
int FileContainerStorage::read(void* buffer, int size)
{
    return isOpen() ? MultiPartStorage<FileStorage>::read(buffer, size) : 0;
}

int FileContainerStorage::write(const void* data, int size)
{
    return isOpen() ? MultiPartStorage<FileStorage>::write(data, size) : 0;
}

// Seeking on a closed storage is ignored.
void FileContainerStorage::seek64(s64 offset, int whence)
{
    if (isOpen())
        MultiPartStorage<FileStorage>::seek64(offset, whence);
}

// Splits a 64-bit request into pieces of at most INT32_MAX bytes for the int-sized read, and stops
// at the first short piece. Example: 5,000,000,000 bytes are requested as 2,147,483,647 +
// 2,147,483,647 + 705,032,706.
s64 FileContainerStorage::read64(void* buffer, s64 size)
{
    u8* out = static_cast<u8*>(buffer);
    s64 total = 0;
    while (total < size)
    {
        const s64 piece = std::min<s64>(size - total, INT32_MAX);
        const int count = read(out + total, static_cast<int>(piece));
        total += count;
        if (count < piece)
            break;
    }
    return total;
}

// Uses the same splitting as read64; the result counts only the bytes actually written.
s64 FileContainerStorage::write64(const void* data, s64 size)
{
    const u8* in = static_cast<const u8*>(data);
    s64 total = 0;
    while (total < size)
    {
        const s64 piece = std::min<s64>(size - total, INT32_MAX);
        const int count = write(in + total, static_cast<int>(piece));
        total += count;
        if (count < piece)
            break;
    }
    return total;
}

// Converts an item's logical start into an offset within its part and works out how much of the
// item lies in that part. Example: part 1 starts at 1000 and holds 500 bytes; an item at 1400 of
// size 300 gets offset 400 and a first piece of 100, with the rest in the next part. A zero-size
// item still fills the range but returns false.
bool FileContainerStorage::bindItem(const tItemInfo& item, tStorageRange& out)
{
    out = tStorageRange{};
    const int index = static_cast<int>(item.partIndex);
    const s64 partStart = getPartsSize(index);
    out.partIndex = index;
    out.partOffset = item.start - partStart;
    out.size = item.size;
    const s64 partSize = getPartSize(index);
    out.firstPieceSize = out.partOffset + item.size > partSize
                             ? std::max<s64>(partSize - out.partOffset, 0)
                             : item.size;
    return item.size != 0;
}

// Returns null when no nested item is open, that is, when the innermost parser is this storage
// itself.
const FileContainerParser::tItemInfo* FileContainerStorage::getInnermostItem()
{
    FileContainerParser* innermost = getInnermost();
    return innermost == this ? nullptr : &innermost->getItem();
}

// Parses first if no tables are known yet. For each table it seeks to the table start, its data
// area and the end of its data; any seek that leaves the storage not good fails the check.
bool FileContainerStorage::checkIntegrity()
{
    if (m_arrTocs.empty() && !parse())
        return false;
    const s64 saved = getPosition64();
    bool ok = true;
    for (const tToc& toc : m_arrTocs)
    {
        const s64 entrySize = entrySizeOf(toc.format);
        const s64 mapping = toc.hasMapping ? static_cast<s64>(toc.itemCount) * 8 : 0;
        // The data area follows an optional 8-byte-per-item mapping and item count + 2 entries.
        // Example: 10 items with a mapping and 16-byte entries, table at 0: 80 + 12 × 16 = 272.
        const s64 dataArea =
            toc.position + mapping + (static_cast<s64>(toc.itemCount) + 2) * entrySize;
        for (const s64 target : {toc.position, dataArea, dataArea + toc.dataSize})
        {
            seek64(target, eWhence_Start);
            if (!isGood())
                ok = false;
        }
        if (!ok)
            break;
    }
    // A negative saved position means the position was unknown, so it is not restored.
    if (saved >= 0)
        seek64(saved, eWhence_Start);
    return ok;
}

bool FileContainerStorage::open(const FilePath& path, int mode, int reserved, s64 maxPartSize)
{
    (void)reserved;
    if (isOpen())
        close();
    // Read access is always added, so a write-only request can still read back what it wrote.
    mode |= eMode_Read;
    const String& full = path.getFullPath();
    const String& subpath = path.getSubpath();
    const String fullAndSubpath = full;
    std::vector<tMtdBlock> blocks;
    // The block chain is collected before any member is set and is applied only if the file proves
    // to be a container.
    const bool container = !full.empty() && isFileContainer(full, &blocks);

    m_nMode = mode & eMode_ReadWrite;
    if (mode & eMode_Write)
    {
        if (maxPartSize <= 0)
            return failOpen(
                formatMessage("Error: open failed - open part (new file: %1%).", {full}));
        m_nMaxPartSize = maxPartSize;
    }
    m_strDirectory = path.getDirectory(true);
    m_strName = path.getFileName(false);
    m_strExtension = path.getExtension();
    m_strOpenSubpath = subpath;
    m_pFileType = path.getFileType();
    // The state is good from here on so the steps below can run; any step that fails closes the
    // storage again.
    m_nState = eState_Good;

    if (container)
    {
        m_arrMtdBlocks = blocks;
        u32 declaredParts = 1;
        for (const tMtdBlock& block : blocks)
        {
            const u32 type = le32(block.data() + kMtdTypeOffset);
            if (type == kMtdTypePart)
            {
                // Only the first part block sets the declared count and the id; later part blocks
                // only set the flag bit.
                if (!(m_nBlockFlags & 2u))
                {
                    // A declared count of 0 is taken as 1.
                    declaredParts = std::max<u32>(le32(block.data() + kMtdPartCountOffset), 1);
                    m_nContainerId = le32(block.data() + kMtdIdOffset);
                }
                m_nBlockFlags |= 2u;
            }
            else if (type == kMtdTypeNamed)
            {
                m_strContainerName = utf16Field(block.data() + kMtdNameOffset, kMtdNameBytes);
                m_nBlockFlags |= 1u;
            }
            else
            {
                m_nBlockFlags |= 4u;
            }
        }
        // The declared count is believed only as far as the part files exist.
        m_nPartCount = 1;
        // Example: with 3 parts declared and only the ".part1" file present, the count stops at 2.
        // A gap ends the count even if higher parts exist.
        while (static_cast<u32>(m_nPartCount) < declaredParts && partSizeOnDisk(m_nPartCount) > 0)
            ++m_nPartCount;
        if (!checkIntegrity())
            return failOpen(formatMessage(
                "Error: open failed - integrity check (existing file: %1%).", {full}));
        if (!openPart(0))
            return failOpen(
                formatMessage("Error: open failed - open part (existing file: %1%).", {full}));
        if (!subpath.empty() && !openContentFromSubpath(subpath, -1))
            return failOpen(formatMessage(
                "Error: open failed - open subpath (existing file: %1%, subpath: %2%).",
                {full, subpath}));
    }
    else
    {
        // A path that is not a container may be missing only when writing; openPart then opens it
        // with write access.
        const DWORD attributes =
            full.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(full.c_str());
        const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
        if (!exists && !(mode & eMode_Write))
            return failOpen(formatMessage("Error: open failed (new file: %1%, subpath: %2%).",
                                          {full, subpath}));
        m_nPartCount = 1;
        if (!openPart(0))
            return failOpen(
                formatMessage("Error: open failed - open part (new file: %1%).", {full}));
        if (!subpath.empty() && !openContentFromSubpath(subpath, -1))
            return failOpen(
                formatMessage("Error: open failed - open subpath (new file: %1%, subpath: %2%).",
                              {full, subpath}));
    }
    // Computing the total size here also clears flag bit 0.
    m_nTotalSize = getTotalSize();
    // An error left by the steps above, such as a seek made during the integrity check, does not
    // outlive a successful open.
    if (m_nState == eState_Error)
        m_nState = eState_Good;
    return true;
}

// Rereads the block chain from part 0 itself, replacing the list taken at open, and refreshes the
// id, name and flag bits from it. The walk needs a whole block before each read and stops at a
// short read or at a block without the marker.
void FileContainerStorage::readMtdChainForWriting()
{
    FileStorage* first = part(0);
    if (!first)
        return;
    m_arrMtdBlocks.clear();
    s64 position = 0;
    const s64 size = first->getSize();
    while (size - position >= kMtdBlockSize)
    {
        tMtdBlock block;
        first->seek64(position, eWhence_Start);
        if (first->read(block.data(), kMtdBlockSize) != kMtdBlockSize ||
            !hasMarker(block.data(), kMtdMarker))
            break;
        m_arrMtdBlocks.push_back(block);
        const u32 type = le32(block.data() + kMtdTypeOffset);
        position += kMtdBlockSize;
        if (type == kMtdTypePart)
        {
            m_nContainerId = le32(block.data() + kMtdIdOffset);
            m_nBlockFlags |= 2u;
            continue; // its skip count is not applied
        }
        if (type == kMtdTypeNamed)
        {
            m_strContainerName = utf16Field(block.data() + kMtdNameOffset, kMtdNameBytes);
            m_nBlockFlags |= 1u;
        }
        else
        {
            m_nBlockFlags |= 4u;
        }
        position += le32(block.data() + kMtdSkipOffset);
    }
}

// Writes the part block into part 0, right after the leading run of named blocks, over whatever
// lies there. It then stores the block in place of any known part block in the list and puts part
// 0's position back.
void FileContainerStorage::writePartBlock()
{
    FileStorage* first = part(0);
    if (!first)
        return;
    const s64 saved = first->getPosition64();
    readMtdChainForWriting();
    // The part block goes behind the named blocks.
    s64 position = 0;
    for (const tMtdBlock& block : m_arrMtdBlocks)
    {
        if (le32(block.data() + kMtdTypeOffset) != kMtdTypeNamed)
            break;
        // Each named block spans its own size plus its skip count. Example: named blocks with
        // skips 0 and 16 place the part block at twice the block size plus 16.
        position += kMtdBlockSize + le32(block.data() + kMtdSkipOffset);
    }
    tMtdBlock block{};
    std::memcpy(block.data(), kMtdMarker, sizeof(kMtdMarker));
    putLe32(block.data() + kMtdTypeOffset, kMtdTypePart);
    putLe32(block.data() + kMtdIdOffset, m_nContainerId);
    putLe32(block.data() + kMtdZeroOffset, 0);
    // A part count of 0 is written as 1, matching how open reads it back.
    putLe32(block.data() + kMtdPartCountOffset, static_cast<u32>(std::max(m_nPartCount, 1)));
    putLe32(block.data() + kMtdSkipOffset, 0);
    first->seek64(position, eWhence_Start);
    first->write(block.data(), kMtdBlockSize);
    m_nBlockFlags |= 2u;
    bool replaced = false;
    for (tMtdBlock& known : m_arrMtdBlocks)
    {
        if (le32(known.data() + kMtdTypeOffset) == kMtdTypePart)
        {
            known = block;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_arrMtdBlocks.push_back(block);
    first->flush();
    // An unknown saved position returns to the start of the part.
    first->seek64(saved >= 0 ? saved : 0, eWhence_Start);
}

// Decides whether a file is a container: it must start with a marked metadata block or with a
// table header. When a list is given, the whole chain is collected, each next block starting at
// the previous start plus the block size plus its skip count.
bool isFileContainer(const String& path, std::vector<FileContainerParser::tMtdBlock>* blocks)
{
    FileStorage file;
    if (!file.open(FilePath(path), IStorage::eMode_Read, FileStorage::eLock_None))
        return false;
    FileContainerParser::tMtdBlock block;
    int count = file.read(block.data(), FileContainerParser::kMtdBlockSize);
    if (blocks)
    {
        const s64 size = file.getSize();
        s64 position = 0;
        bool appended = false;
        // Each block moves on by at least its own size, so the walk ends at the file's end.
        while (count == FileContainerParser::kMtdBlockSize && hasMarker(block.data(), kMtdMarker))
        {
            blocks->push_back(block);
            appended = true;
            position += FileContainerParser::kMtdBlockSize + le32(block.data() + kMtdSkipOffset);
            // Stops once a whole block no longer fits before the end of the file.
            if (position > size - FileContainerParser::kMtdBlockSize)
                break;
            file.seek64(position, IStorage::eWhence_Start);
            count = file.read(block.data(), FileContainerParser::kMtdBlockSize);
        }
        if (appended)
            return true;
    }
    else if (count == FileContainerParser::kMtdBlockSize && hasMarker(block.data(), kMtdMarker))
    {
        return true;
    }
    // With no block chain, the first small entry is read. If it names the large format, the rest
    // of a large entry is read too, and the header test decides.
    u8 header[FileContainerParser::kLargeEntrySize];
    file.seek64(0, IStorage::eWhence_Start);
    if (file.read(header, FileContainerParser::kSmallEntrySize) !=
        FileContainerParser::kSmallEntrySize)
        return false;
    if (le32(header) == kLargeEntryFormat &&
        file.read(header + FileContainerParser::kSmallEntrySize,
                  FileContainerParser::kLargeEntrySize - FileContainerParser::kSmallEntrySize) !=
            FileContainerParser::kLargeEntrySize - FileContainerParser::kSmallEntrySize)
        return false;
    return isTocHeader(header);
}

// Returns true only when path plus subpath opens for reading and leads to a nested item. A plain
// file, or a container opened without reaching an item, gives false. The maximum part size is used
// only in write mode, so it has no effect here.
bool existsInContainer(const String& path, const String& subpath)
{
    FileContainerStorage container(FileStorage::eLock_None);
    FilePath full(path + subpath);
    return container.open(full, IStorage::eMode_Read, 0, INT64_MAX) &&
           container.getInnermostItem() != nullptr;
}
} // namespace QX::GP
