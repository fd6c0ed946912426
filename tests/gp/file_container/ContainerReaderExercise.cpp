/*
 * Writes the input bytes as a container file plus a second part, then for each subpath form opens
 * a FileContainerStorage, walks its TOCs, reads the innermost item in chunks, binds it and seeks
 * past the end. It then goes through fileExists, getFileSize and a FileStream for the same path.
 * No result is checked: a crash, hang or sanitizer report is the only failure. The files on disk
 * and one 4096-byte buffer are the only state shared across the subpaths.
 */
#include "ContainerReaderExercise.h"

#include "qx/gp/FileContainer.h"
#include "qx/gp/FileStream.h"
#include "qx/gp/FileSystem.h"

#include <fstream>
#include <vector>

namespace QXTest
{
namespace
{
void writeFile(const std::string& path, const uint8_t* data, std::size_t size)
{
    // Truncating matters because the folder is reused between inputs; binary mode keeps the bytes
    // unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
} // namespace

void exerciseContainerReader(const uint8_t* data, std::size_t size, const std::string& folder,
                             const std::u16string& windowsFolder)
{
    using namespace QX::GP;
    writeFile(folder + "/input.dat", data, size);
    // The part holds the second half; for 5 bytes it gets bytes 2 to 4.
    writeFile(folder + "/input.part1", data + size / 2, size - size / 2);
    const String base = String(windowsFolder) + u"\\input.dat";

    std::vector<FileContainerParser::tMtdBlock> blocks;
    // Called with and without a block list so both branches of the MTD scan run.
    isFileContainer(base, &blocks);
    isFileContainer(base, nullptr);

    // Names, ids, nested forms, malformed ones (no closing '>', empty id, a lone '<') and the id
    // 2^32, one past the 32-bit range.
    static const char16_t* const subpaths[] = {u"",         u"<a",       u"<<1>",         u"<a<b",
                                               u"<<0><<1>", u"<n<<1>",   u"<<7",          u"<<>",
                                               u"<",        u"<n<a<<2>", u"<<4294967296>"};
    std::vector<uint8_t> buffer(4096);
    for (const char16_t* subpath : subpaths)
    {
        const FilePath path(base + subpath);
        FileContainerStorage container(FileStorage::eLock_None);
        if (container.open(path, IStorage::eMode_Read, 0, INT64_MAX))
        {
            for (const auto& toc : container.getTocs())
            {
                FileContainerParser::tItemInfo found;
                // An id taken from the input itself, with -1 for any version, reaches the lookup
                // with unchecked values.
                container.findItemById(toc.itemCount, -1, found);
            }
            if (const FileContainerParser::tItemInfo* item = container.getInnermostItem())
            {
                container.seek64(item->start, IStorage::eWhence_Start);
                s64 left = item->size;
                // Stopping on a bad state or an empty read keeps a damaged item from looping
                // forever.
                while (left > 0 && container.isGood())
                {
                    const int piece = static_cast<int>(std::min<s64>(left, buffer.size()));
                    const int count = container.read(buffer.data(), piece);
                    if (count <= 0)
                        break;
                    left -= count;
                }
                FileContainerParser::tStorageRange range;
                container.bindItem(*item, range);
            }
            container.seek64(0, IStorage::eWhence_End);
            // Seeks to the end and then one past it, which exercises the out-of-range seek path.
            container.seek64(1, IStorage::eWhence_Current);
        }
        fileExists(path);
        getFileSize(path);
        FileStream stream;
        if (stream.openFileOrItem(path, IStorage::eMode_Read, FileStorage::eLock_None))
        {
            // A full buffer means more may follow; the first short read ends the loop.
            while (stream.read(buffer.data(), static_cast<int>(buffer.size())) ==
                   static_cast<int>(buffer.size()))
            {
            }
        }
    }
}
} // namespace QXTest
