/*
 * Locates and opens items inside a file container by walking a chain of table-of-contents blocks
 * (TOCs). parse scans either the whole storage or the range of the item this parser stands for:
 * MTD blocks at its start are skipped, then consecutive TOCs are read and checked against the
 * range before any is kept. readEntry and makeItem turn a TOC entry into an item's absolute start
 * and size, and the find methods search every TOC by name or id, keeping the highest version
 * unless one is asked for. openContentFromSubpath follows a '<'-separated path and builds one
 * child parser per step, so each nested item is searched through the parser of the item that holds
 * it.
 */
#include "ContainerFormat.h"

#include "qx/gp/FileContainer.h"

#include <algorithm>

namespace QX::GP
{
using namespace DETAIL;

namespace
{
// Given to items whose entry holds an empty name.
const char16_t kEmptyItemName[] = u"/\\/\\";

// A negative term or an overflow sets the flag and returns INT64_MAX, so callers that only compare
// the sum with a limit still reject it; {INT64_MAX, 1} fails at the second term.
s64 checkedSum(std::initializer_list<s64> values, bool& overflow)
{
    s64 sum = 0;
    for (s64 value : values)
    {
        if (value < 0 || __builtin_add_overflow(sum, value, &sum))
        {
            overflow = true;
            return INT64_MAX;
        }
    }
    return sum;
}

// Reads exactly size bytes at a logical position.
bool readAt(IStorage& storage, s64 position, void* buffer, int size)
{
    // Nothing is read if the seek leaves the storage in a bad state, and a short read counts as a
    // failure.
    storage.seek64(position, IStorage::eWhence_Start);
    if (!storage.isGood())
        return false;
    return storage.read(buffer, size) == size;
}

// Reads at most size bytes at a position without passing end; returns the count read.
int readUpTo(IStorage& storage, s64 position, s64 end, u8* buffer, int size)
{
    const s64 available = end - position;
    if (available <= 0)
        return 0;
    // Example: with 100 bytes left before end and size 160, only 100 bytes are asked for.
    const int wanted = available < size ? static_cast<int>(available) : size;
    storage.seek64(position, IStorage::eWhence_Start);
    if (!storage.isGood())
        return 0;
    const int count = storage.read(buffer, wanted);
    return count > 0 ? count : 0;
}

// A TOC header at position: 160 bytes, 480 more for the large-entry format. Returns the bytes
// read, which make a whole header when they equal entrySizeOf(format).
int readTocHeader(IStorage& storage, s64 position, s64 end, u8* header)
{
    const int first =
        readUpTo(storage, position, end, header, FileContainerParser::kSmallEntrySize);
    // Only a first word equal to the large format reads the other 480 bytes; a short first read is
    // returned as it is, and the caller rejects it.
    if (first < FileContainerParser::kSmallEntrySize || le32(header) != kLargeEntryFormat)
        return first;
    return first + readUpTo(storage, position + first, end, header + first,
                            FileContainerParser::kLargeEntrySize - first);
}

s64 mappingBytesOf(const FileContainerParser::tToc& toc)
{
    // One 8-byte record per item, and only when the mapping flag is set.
    return toc.hasMapping ? static_cast<s64>(toc.itemCount) * kMappingRecordSize : 0;
}
} // namespace

FileContainerParser::FileContainerParser(FileContainerStorage* container,
                                         FileContainerParser* parent, const tItemInfo* item)
    : m_pContainer(container), m_pParent(parent)
{
    // Without an item, the parser covers the whole storage.
    if (item)
    {
        m_item = *item;
        m_bHasItem = true;
    }
}

FileContainerParser::~FileContainerParser() = default;

void FileContainerParser::clearChildren()
{
    // Each parser owns its child, so this destroys the whole chain below it.
    m_pChild.reset();
}

FileContainerParser* FileContainerParser::getInnermost()
{
    FileContainerParser* parser = this;
    while (parser->m_pChild)
        parser = parser->m_pChild.get();
    return parser;
}

bool FileContainerParser::parse()
{
    m_arrTocs.clear();
    if (m_bHasItem)
        return getAvailableTocsFromRange(m_arrTocs, m_item.start, m_item.size);
    return getAvailableTocsFromRange(m_arrTocs, 0, INT64_MAX);
}

bool FileContainerParser::getAvailableTocsFromRange(std::vector<tToc>& out, s64 offset, s64 length)
{
    FileContainerStorage* container = m_pContainer;
    if (!container)
        return false;
    // The caller's position is restored on success and on every failure after this point.
    const s64 saved = container->isOpen() ? container->getPosition64() : -1;
    // Each failure restores the position, records a message naming the step and the range, and
    // returns false.
    const auto fail = [&](const char* what)
    {
        if (saved >= 0)
            container->seek64(saved, IStorage::eWhence_Start);
        const std::string pattern = std::string("Error: getAvailableTocsFromRange failed (") +
                                    what + "), range offset = %1%, length = %2%";
        container->setError(
            formatMessage(pattern.c_str(), {numberText(offset), numberText(length)}));
        return false;
    };
    if (!container->isOpen())
        return fail("stream error");
    if (offset < 0 || length < 0)
        return fail("stream read error");

    s64 rangeEnd = 0;
    // An overflowing end is clamped, so the INT64_MAX length used by parse works at any offset.
    if (__builtin_add_overflow(offset, length, &rangeEnd))
        rangeEnd = INT64_MAX;
    const s64 total = container->getTotalSize();
    // Reading stops at the end of the storage even when the range claims more.
    const s64 end = std::min(rangeEnd, total);
    if (offset >= end)
        return fail("stream read error");

    // The MTD blocks at the start of the range are skipped; each one moves on by at least its
    // own size.
    s64 position = offset;
    u8 block[kMtdBlockSize];
    // Example: an MTD block at the offset with a skip word of 100 moves the position to offset +
    // kMtdBlockSize + 100.
    while (end - position >= kMtdBlockSize)
    {
        if (!readAt(*container, position, block, kMtdBlockSize))
            return fail(position == offset ? "stream read error" : "stream seek error");
        // The first block without the marker is where the TOC chain must begin.
        if (!hasMarker(block, kMtdMarker))
            break;
        bool overflow = false;
        const s64 next = checkedSum(
            {position, kMtdBlockSize, static_cast<s64>(le32(block + kMtdSkipOffset))}, overflow);
        if (overflow || next > end)
            return fail("stream seek error");
        position = next;
    }

    std::vector<tToc> found;
    u8 header[kLargeEntrySize];
    int headerBytes = readTocHeader(*container, position, end, header);
    while (true)
    {
        // The first header must be whole and valid, or the whole scan fails.
        if (headerBytes < kSmallEntrySize || !isTocHeader(header) ||
            headerBytes < entrySizeOf(le32(header)))
            return fail("stream read marker error");

        tToc toc;
        toc.position = position;
        toc.format = le32(header + kTocFormatOffset);
        toc.itemCount = le32(header + kTocCountOffset);
        toc.hasMapping = (le32(header + kTocFlagsOffset) & kTocFlagMapping) != 0;
        const u64 dataSize = le64(header + kTocDataSizeOffset);
        const s64 entrySize = entrySizeOf(toc.format);
        if (dataSize > static_cast<u64>(INT64_MAX))
            return fail("stream seek data error");
        toc.dataSize = static_cast<s64>(dataSize);

        // Every count is weighed against the bytes the range still holds before it is used.
        bool overflow = false;
        // itemCount + 1 entries: the extra closing entry holds the offset that ends the last item.
        // Example: 3 items in the small format take 4 x 160 = 640 bytes.
        const s64 entriesBytes = (static_cast<s64>(toc.itemCount) + 1) * entrySize;
        const s64 tocEnd = checkedSum(
            {position, entrySize, mappingBytesOf(toc), entriesBytes, toc.dataSize}, overflow);
        // Passing the requested range and passing the end of the storage are reported with
        // different messages.
        if (overflow || tocEnd > rangeEnd)
            return fail("stream read outside range error");
        if (tocEnd > end)
            return fail("stream seek data error");

        if (toc.hasMapping)
        {
            std::vector<u8> records(static_cast<std::size_t>(mappingBytesOf(toc)));
            if (!records.empty() && !readAt(*container, position + entrySize, records.data(),
                                            static_cast<int>(records.size())))
                return fail("stream read mapping error");
            // Each mapping record is checked before the table is kept, so later lookups can trust
            // the index and the order.
            toc.mapping.resize(toc.itemCount);
            for (u32 i = 0; i < toc.itemCount; ++i)
            {
                toc.mapping[i].entryIndex = le32(records.data() + i * kMappingRecordSize);
                toc.mapping[i].itemId = le32(records.data() + i * kMappingRecordSize + 4);
                // Indices name entries of this table; ids are sorted for the binary search.
                if (toc.mapping[i].entryIndex >= toc.itemCount ||
                    (i > 0 && toc.mapping[i].itemId < toc.mapping[i - 1].itemId))
                    return fail("stream read mapping error");
            }
        }

        // The item offsets must rise and stay inside the data area.
        const s64 entriesStart = position + entrySize + mappingBytesOf(toc);
        u64 previous = 0;
        // The closing entry is included; a closing offset of 0 means the data runs to dataSize, so
        // it is exempt from the rising rule.
        for (u32 i = 0; i <= toc.itemCount; ++i)
        {
            u8 offsetBytes[8];
            if (!readAt(*container, entriesStart + static_cast<s64>(i) * entrySize, offsetBytes, 8))
                return fail("stream read data error");
            const u64 itemOffset = le64(offsetBytes);
            const bool closing = i == toc.itemCount;
            if (itemOffset > dataSize || (!closing && itemOffset < previous) ||
                (closing && itemOffset != 0 && itemOffset < previous))
                return fail("stream read data error");
            previous = itemOffset;
        }

        found.push_back(std::move(toc));
        // Holds the format of the last TOC read.
        m_nFormat = found.back().format;

        // The chain ends cleanly at the range's end, or with a header cut short.
        position = tocEnd;
        // A TOC that ends exactly at the end stops the chain cleanly.
        if (position >= end)
            break;
        headerBytes = readTocHeader(*container, position, end, header);
        // A following header that is whole but fails isTocHeader is caught at the top of the loop
        // and fails the whole scan.
        if (headerBytes < kSmallEntrySize || headerBytes < entrySizeOf(le32(header)))
            break;
    }

    if (saved >= 0)
        container->seek64(saved, IStorage::eWhence_Start);
    // Tables are appended only when the whole chain passed, so a failure leaves out unchanged.
    out.insert(out.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
    return true;
}

bool FileContainerParser::readEntry(const tToc& toc, u32 index, tEntry& out)
{
    // index may equal itemCount, which reads the closing entry.
    if (!m_pContainer || index > toc.itemCount)
        return false;
    const int entrySize = entrySizeOf(toc.format);
    // Example: small format, no mapping, TOC at 1000: entry 2 sits at 1000 + 160 + 2 x 160 = 1480.
    const s64 position =
        toc.position + entrySize + mappingBytesOf(toc) + static_cast<s64>(index) * entrySize;
    u8 entry[kLargeEntrySize];
    if (!readAt(*m_pContainer, position, entry, entrySize))
        return false;
    const u64 offset = le64(entry + kEntryOffsetOffset);
    if (offset > static_cast<u64>(toc.dataSize))
        return false;
    out.offset = static_cast<s64>(offset);
    tItemInfo& info = out.info;
    // Reset first, so fields that are not read here, such as start and size, carry no stale
    // values.
    info = tItemInfo{};
    info.id = le32(entry + kEntryWordsOffset);
    info.version = le32(entry + kEntryWordsOffset + 4);
    info.wordB = le32(entry + kEntryWordsOffset + 8);
    info.wordC = le32(entry + kEntryWordsOffset + 12);
    info.wordD = le32(entry + kEntryWordsOffset + 16);
    info.wordE = le32(entry + kEntryWordsOffset + 20);
    // The name never runs past its entry, terminated or not.
    info.name = utf16Field(entry + kEntryNameOffset, entrySize - kEntryNameOffset);
    return true;
}

// The size comes from the following entry's offset, or runs to the end of the data area when that
// offset is 0.
bool FileContainerParser::makeItem(const tToc& toc, u32 index, const tEntry& entry, tItemInfo& out)
{
    tEntry following;
    if (index >= toc.itemCount || !readEntry(toc, index + 1, following))
        return false;
    s64 size = 0;
    if (following.offset != 0)
    {
        if (following.offset < entry.offset)
            return false;
        size = following.offset - entry.offset;
    }
    else
    {
        size = toc.dataSize - entry.offset;
    }
    const int entrySize = entrySizeOf(toc.format);
    bool overflow = false;
    // The data area follows the header, the mapping and itemCount + 1 entries, hence itemCount + 2
    // entry sizes. Example: small format, 3 items, no mapping, TOC at 1000, entry offset 50 gives
    // 1000 + 5 x 160 + 50 = 1850.
    const s64 start = checkedSum({toc.position, mappingBytesOf(toc),
                                  (static_cast<s64>(toc.itemCount) + 2) * entrySize, entry.offset},
                                 overflow);
    if (overflow)
        return false;
    int partIndex = -1;
    s64 partStart = 0;
    // The item is rejected when the container cannot locate its start in one of its parts.
    if (!m_pContainer->locatePosition(start, &partIndex, &partStart))
        return false;
    out = entry.info;
    if (out.name.empty())
        out.name = String(kEmptyItemName);
    out.partIndex = static_cast<u32>(partIndex);
    out.start = start;
    out.size = size;
    out.tocPosition = toc.position;
    return true;
}

bool FileContainerParser::prepareSearch()
{
    // A parser that already has a child does not search; the TOCs are parsed on the first search
    // and reused afterwards.
    if (m_pChild || !m_pContainer || !m_pContainer->isOpen())
        return false;
    if (m_arrTocs.empty() && !parse())
        return false;
    return !m_arrTocs.empty();
}

bool FileContainerParser::findItemByName(const String& name, int wantedVersion, tItemInfo& out)
{
    if (!prepareSearch())
        return false;
    // Entries are read in TOC order, and a read or size failure at any entry ends the search with
    // false, even after a match.
    bool found = false;
    tItemInfo best;
    for (const tToc& toc : m_arrTocs)
    {
        for (u32 i = 0; i < toc.itemCount; ++i)
        {
            tEntry entry;
            if (!readEntry(toc, i, entry))
                return false;
            if (entry.info.name != name ||
                (wantedVersion != -1 && entry.info.version != static_cast<u32>(wantedVersion)))
                continue;
            tItemInfo item;
            if (!makeItem(toc, i, entry, item))
                return false;
            // With no version asked for, the highest version wins, and of equal versions the first
            // one found stays.
            if (!found || item.version > best.version)
            {
                best = item;
                found = true;
            }
            // A specific version returns at its first match.
            if (wantedVersion != -1)
            {
                out = best;
                return true;
            }
        }
    }
    if (found)
        out = best;
    return found;
}

bool FileContainerParser::findItemById(u32 id, int wantedVersion, tItemInfo& out)
{
    if (!prepareSearch())
        return false;
    bool found = false;
    tItemInfo best;
    // Shares the match and best-version rule between the mapped and the plain scan.
    const auto consider = [&](const tToc& toc, u32 index, const tEntry& entry) -> int
    {
        // -1: damaged table, 0: no match, 1: match, 2: match that ends the search
        if (entry.info.id != id ||
            (wantedVersion != -1 && entry.info.version != static_cast<u32>(wantedVersion)))
            return 0;
        tItemInfo item;
        if (!makeItem(toc, index, entry, item))
            return -1;
        if (!found || item.version > best.version)
        {
            best = item;
            found = true;
        }
        return wantedVersion != -1 ? 2 : 1;
    };
    for (const tToc& toc : m_arrTocs)
    {
        if (toc.hasMapping)
        {
            // In a mapped TOC the sorted ids are binary-searched, and only the run of equal ids is
            // read.
            auto it =
                std::lower_bound(toc.mapping.begin(), toc.mapping.end(), id,
                                 [](const tMapping& m, u32 value) { return m.itemId < value; });
            for (; it != toc.mapping.end() && it->itemId == id; ++it)
            {
                tEntry entry;
                if (!readEntry(toc, it->entryIndex, entry))
                    return false;
                const int result = consider(toc, it->entryIndex, entry);
                if (result < 0)
                    return false;
                if (result == 2)
                    break;
            }
        }
        else
        {
            for (u32 i = 0; i < toc.itemCount; ++i)
            {
                tEntry entry;
                if (!readEntry(toc, i, entry))
                    return false;
                const int result = consider(toc, i, entry);
                if (result < 0)
                    return false;
                if (result == 2)
                    break;
            }
        }
        // Later TOCs are searched only when no version was asked for or no match has been found
        // yet.
        if (found && wantedVersion != -1)
            break;
    }
    if (found)
        out = best;
    return found;
}

bool FileContainerParser::openItemById(u32 id, int wantedVersion, tStorageRange& out)
{
    tItemInfo item;
    // Binding is attempted only after a successful find.
    return findItemById(id, wantedVersion, item) && m_pContainer->bindItem(item, out);
}

bool FileContainerParser::openItemByName(const String& name, int wantedVersion, tStorageRange& out)
{
    tItemInfo item;
    return findItemByName(name, wantedVersion, item) && m_pContainer->bindItem(item, out);
}

bool FileContainerParser::getSubpath(String& out)
{
    // Without an item, the parser returns the path from its last successful
    // openContentFromSubpath, or false if there is none.
    if (!m_bHasItem)
    {
        out = m_strSubpath;
        return !out.empty();
    }
    // Example: for an item B inside item A, the parser for B gives "<A<B"; the walk stops at the
    // first ancestor without an item.
    String subpath = u"<" + m_item.name;
    for (const FileContainerParser* parent = m_pParent; parent && parent->m_bHasItem;
         parent = parent->m_pParent)
        subpath = u"<" + parent->m_item.name + subpath;
    out = subpath;
    return true;
}

bool FileContainerParser::getParentSubpath(String& out)
{
    return m_pParent ? m_pParent->getSubpath(out) : false;
}

bool FileContainerParser::openContentFromSubpath(const String& subpath, int wantedVersion)
{
    // Any earlier chain and path are dropped before the new path is followed.
    clearChildren();
    m_strSubpath.clear();
    const auto fail = [&](const char* what)
    {
        clearChildren();
        m_strSubpath.clear();
        const std::string pattern =
            std::string("Error: openContentFromSubpath failed (%1% - ") + what + ").";
        if (m_pContainer)
            m_pContainer->setError(formatMessage(pattern.c_str(), {subpath}));
        return false;
    };
    if (!m_pContainer)
        return false;

    FileContainerParser* current = this;
    std::size_t pos = 0;
    // Each step starts with '<'; parsing stops at the first step that does not, and the rest of
    // the text is ignored.
    while (pos < subpath.size() && subpath[pos] == u'<')
    {
        tItemInfo item;
        if (pos + 1 < subpath.size() && subpath[pos + 1] == u'<')
        {
            // "<<" digits ">": an item by id.
            std::size_t digitsEnd = pos + 2;
            u64 id = 0;
            while (digitsEnd < subpath.size() && subpath[digitsEnd] >= u'0' &&
                   subpath[digitsEnd] <= u'9')
            {
                id = id * 10 + (subpath[digitsEnd] - u'0');
                // Checked after each digit, so an overlong number fails long before the u64 could
                // overflow.
                if (id > UINT32_MAX)
                    return fail("malformed/no id");
                ++digitsEnd;
            }
            if (digitsEnd == pos + 2)
                return fail("malformed/no id");
            if (digitsEnd >= subpath.size() || subpath[digitsEnd] != u'>')
                return fail("malformed/no id sep");
            if (!current->findItemById(static_cast<u32>(id), wantedVersion, item))
                return fail("error/id not found");
            pos = digitsEnd + 1;
        }
        else
        {
            // A name runs to the next '<' or to the end, so "<A<B" yields A and then B.
            std::size_t nameEnd = subpath.find(u'<', pos + 1);
            if (nameEnd == String::npos)
                nameEnd = subpath.size();
            const String name = subpath.substr(pos + 1, nameEnd - pos - 1);
            if (!current->findItemByName(name, wantedVersion, item))
                return fail("error/name not found");
            pos = nameEnd;
        }
        tStorageRange range;
        m_pContainer->bindItem(item, range);
        // The child covers only this item's range, so the next step searches inside it.
        current->m_pChild = std::make_unique<FileContainerParser>(m_pContainer, current, &item);
        current = current->m_pChild.get();
    }
    // An empty path, or one that does not start with '<', makes no child and fails.
    if (!m_pChild)
        return fail("error/no valid subpath");
    // The stored path is rebuilt from item names, so an id step comes back as the item's name.
    current->getSubpath(m_strSubpath);
    return true;
}
} // namespace QX::GP
