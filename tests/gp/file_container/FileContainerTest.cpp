// File containers written by the test writer and read back: names, ids, mappings, versions,
// both entry sizes, MTD blocks, nested containers and several parts.
#include "ContainerFixture.h"

#include "qx/gp/FileSystem.h"

#include <filesystem>

using namespace QX::GP;
using namespace QXTest;

namespace
{
// The second TOC's ids 9 and 3 come in reverse order, so only its sorted mapping finds them by id.
class FileContainerTest : public ContainerFixture
{
protected:
    // Two TOCs: the first without a mapping, the second with one and ids out of entry order.
    Bytes twoTocs(std::vector<tTocLayout>* layouts = nullptr)
    {
        tToc first;
        first.items = {item(u"alpha", 1, "first item"), item(u"bravo", 2, "second item")};
        tToc second;
        second.withMapping = true;
        second.items = {item(u"charlie", 9, "third"), item(u"delta", 3, "the last item")};
        return containerBytes({tMtdBlock{}}, {first, second}, layouts);
    }
};

TEST_F(FileContainerTest, ItemsAreFoundByNameAndByIdWithAndWithoutMapping)
{
    m_folder.writeFile("skin.dat", twoTocs());
    const struct
    {
        const char16_t* subpath;
        const char* content;
    } cases[] = {
        {u"<alpha", "first item"},  {u"<bravo", "second item"},   {u"<<1>", "first item"},
        {u"<<2>", "second item"},   {u"<charlie", "third"},       {u"<<9>", "third"},
        {u"<<3>", "the last item"}, {u"<delta", "the last item"},
    };
    // Each item must be found by name and by id, exist, and report its payload's length as its
    // size.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ascii(c.subpath));
        bool ok = false;
        EXPECT_EQ(readItem("skin.dat", c.subpath, &ok), c.content);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(fileExists(FilePath(path("skin.dat", c.subpath))));
        EXPECT_EQ(getFileSize(FilePath(path("skin.dat", c.subpath))),
                  static_cast<s64>(std::string(c.content).size()));
    }
    // Name matching is case-sensitive ("<Alpha"), and a missing item neither opens nor exists, and
    // has size 0.
    for (const char16_t* missing : {u"<echo", u"<<4>", u"<Alpha", u"<<99999>"})
    {
        SCOPED_TRACE(ascii(missing));
        bool ok = true;
        readItem("skin.dat", missing, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(fileExists(FilePath(path("skin.dat", missing))));
        EXPECT_EQ(getFileSize(FilePath(path("skin.dat", missing))), 0);
    }
}

TEST_F(FileContainerTest, ItemRecordsCarryTheirWordsAndPositions)
{
    tToc toc;
    toc.items = {item(u"", 5, "unnamed"), item(u"words", 6, "w", 4)};
    // words[0] and words[3] come back as wordB and wordE.
    toc.items[1].words[0] = 0xB;
    toc.items[1].words[3] = 0xE;
    std::vector<tTocLayout> layouts;
    m_folder.writeFile("c.dat", containerBytes({}, {toc}, &layouts));

    FileContainerStorage container(FileStorage::eLock_None);
    ASSERT_TRUE(container.open(FilePath(path("c.dat")), IStorage::eMode_Read, 0, INT64_MAX));
    FileContainerParser::tItemInfo info;
    ASSERT_TRUE(container.findItemById(6, -1, info));
    EXPECT_EQ(info.name, u"words");
    EXPECT_EQ(info.version, 4u);
    EXPECT_EQ(info.wordB, 0xBu);
    EXPECT_EQ(info.wordE, 0xEu);
    // The second item starts after "unnamed", seven bytes into the data area.
    EXPECT_EQ(info.start, static_cast<s64>(layouts[0].data + 7));
    EXPECT_EQ(info.size, 1); // the last item: D minus its offset
    EXPECT_EQ(info.tocPosition, 0);
    EXPECT_EQ(info.partIndex, 0u);
    ASSERT_TRUE(container.findItemById(5, -1, info));
    // An empty name is not reported empty but as the string shown.
    EXPECT_EQ(info.name, u"/\\/\\");
    EXPECT_EQ(info.size, 7);
}

TEST_F(FileContainerTest, TheHighestVersionWinsUnlessOneIsAskedFor)
{
    tToc first;
    first.items = {item(u"x", 1, "x version 1", 1), item(u"y", 2, "y version 1", 1),
                   item(u"y", 2, "y version 5", 5)};
    tToc second;
    second.items = {item(u"x", 1, "x version 3", 3), item(u"x", 1, "x version 2", 2)};
    m_folder.writeFile("v.dat", containerBytes({}, {first, second}));

    FileContainerStorage container(FileStorage::eLock_None);
    ASSERT_TRUE(container.open(FilePath(path("v.dat")), IStorage::eMode_Read, 0, INT64_MAX));
    const struct
    {
        const char16_t* name;
        int wanted;
        bool byId;
        bool found;
        u32 version;
    } cases[] = {
        {u"x", -1, false, true, 3}, {u"x", 2, false, true, 2},  {u"x", 1, true, true, 1},
        {u"x", -1, true, true, 3},  {u"x", 4, false, false, 0}, {u"y", -1, false, true, 5},
        {u"y", -1, true, true, 5},  {u"y", 1, false, true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ascii(c.name) + " " + std::to_string(c.wanted) + (c.byId ? " id" : ""));
        FileContainerParser::tItemInfo info;
        // By id, x is id 1 and y is id 2.
        const bool found = c.byId
                               ? container.findItemById(c.name[0] == u'x' ? 1 : 2, c.wanted, info)
                               : container.findItemByName(c.name, c.wanted, info);
        EXPECT_EQ(found, c.found);
        if (found)
        {
            EXPECT_EQ(info.version, c.version);
        }
    }
    bool ok = false;
    // A subpath without a version reads the highest one.
    EXPECT_EQ(readItem("v.dat", u"<y", &ok), "y version 5");
}

TEST_F(FileContainerTest, LargeEntriesAndMtdSkipsPlaceEveryTocWhereTheFormatSays)
{
    tToc large;
    large.largeEntries = true;
    large.withMapping = true;
    large.items = {item(u"big", 4, "large entry item"), item(u"two", 5, "second")};
    tToc small;
    small.items = {item(u"after", 6, "after the large toc")};
    tMtdBlock named;
    named.type = 1;
    named.name = u"Skin Pack";
    named.skip = 512;
    tMtdBlock part;
    part.id = 0x1234;
    std::vector<tTocLayout> layouts;
    m_folder.writeFile("l.dat", containerBytes({named, part}, {large, small}, &layouts));

    std::vector<FileContainerParser::tMtdBlock> blocks;
    EXPECT_TRUE(isFileContainer(path("l.dat"), &blocks));
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(isFileContainer(path("l.dat"), nullptr));

    FileContainerStorage container(FileStorage::eLock_None);
    ASSERT_TRUE(container.open(FilePath(path("l.dat")), IStorage::eMode_Read, 0, INT64_MAX));
    EXPECT_EQ(container.getContainerName(), u"Skin Pack");
    EXPECT_EQ(container.getContainerId(), 0x1234u);
    // Both a named block and a part block are present here.
    EXPECT_EQ(container.getBlockFlags(), 3u);
    ASSERT_EQ(container.getTocs().size(), 2u);
    // The named block is 256 bytes plus its 512-byte skip, and the part block adds 256, giving
    // 1024.
    EXPECT_EQ(container.getTocs()[0].position, static_cast<s64>(256 + 512 + 256));
    EXPECT_EQ(container.getTocs()[0].format, 1u);
    // The large TOC is a 640-byte header, a 16-byte mapping and three 640-byte entries, followed
    // by 22 bytes of data ("large entry item" and "second").
    EXPECT_EQ(container.getTocs()[1].position,
              static_cast<s64>(256 + 512 + 256 + 640 * (2 + 2) + 8 * 2 + 22));
    EXPECT_EQ(container.getTocs()[1].position, static_cast<s64>(layouts[1].header));

    EXPECT_EQ(readItem("l.dat", u"<<5>"), "second");
    EXPECT_EQ(readItem("l.dat", u"<after"), "after the large toc");
}

TEST_F(FileContainerTest, NestedContainersAreReachedThroughSubpaths)
{
    tToc inner;
    inner.withMapping = true;
    inner.items = {item(u"seven", 7, "inner item seven"), item(u"eight", 8, "inner eight")};
    const Bytes innerBytes = containerBytes({}, {inner});
    tToc outer;
    outer.items = {item(u"readme", 1, "outer text"), item(u"fonts", 2, innerBytes),
                   item(u"tail", 3, "behind the nested container")};
    m_folder.writeFile("skin.dat", containerBytes({tMtdBlock{}}, {outer}));

    EXPECT_EQ(readItem("skin.dat", u"<fonts<<7>"), "inner item seven");
    EXPECT_EQ(readItem("skin.dat", u"<<2><eight"), "inner eight");
    // Text after a closing '>' is ignored.
    EXPECT_EQ(readItem("skin.dat", u"<fonts<<7>ignored"), "inner item seven");
    EXPECT_EQ(readItem("skin.dat", u"<tail"), "behind the nested container");

    FileContainerStorage container(FileStorage::eLock_None);
    ASSERT_TRUE(container.open(FilePath(path("skin.dat", u"<fonts<<7>")), IStorage::eMode_Read, 0,
                               INT64_MAX));
    String subpath;
    EXPECT_TRUE(container.getInnermost()->getSubpath(subpath));
    // The subpath is rebuilt from names even where the open went by id.
    EXPECT_EQ(subpath, u"<fonts<seven");
    EXPECT_TRUE(container.getInnermost()->getParentSubpath(subpath));
    EXPECT_EQ(subpath, u"<fonts");

    const struct
    {
        const char16_t* subpath;
        const char* message;
    } failures[] = {
        {u"<fonts<<7", "malformed/no id sep"},
        {u"<fonts<<>", "malformed/no id"},
        {u"<fonts<<x>", "malformed/no id"},
        {u"<fonts<<9>", "error/id not found"},
        {u"<fonts<nine", "error/name not found"},
        {u"<readme<<1>", "error/id not found"}, // "outer text" holds no TOC
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(ascii(f.subpath));
        EXPECT_TRUE(readItem("skin.dat", f.subpath).empty());
        FileContainerParser::tItemInfo unused;
        // The container is reopened at the top level each time, so every failing subpath is
        // resolved from the outer file.
        ASSERT_TRUE(container.open(FilePath(path("skin.dat")), IStorage::eMode_Read, 0, INT64_MAX));
        EXPECT_FALSE(container.openContentFromSubpath(f.subpath, -1));
        EXPECT_NE(ascii(container.getLastError()).find(f.message), std::string::npos)
            << ascii(container.getLastError());
        // A failed subpath leaves no child container behind.
        EXPECT_EQ(container.getChild(), nullptr);
    }
}

TEST_F(FileContainerTest, AContainerInThreePartsReadsAcrossTheBoundaries)
{
    tToc toc;
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += static_cast<char>('a' + i % 26);
    toc.items = {item(u"head", 1, "head"), item(u"long", 2, longText), item(u"end", 3, "end!")};
    tMtdBlock part;
    part.partCount = 3;
    const Bytes whole = containerBytes({part}, {toc});
    // Rounding up yields exactly three parts, the last one possibly shorter.
    const std::size_t partSize = (whole.size() + 2) / 3;
    const std::vector<Bytes> parts = splitIntoParts(whole, partSize);
    ASSERT_EQ(parts.size(), 3u);
    m_folder.writeFile("multi.dat", parts[0]);
    m_folder.writeFile("multi.part1", parts[1]);
    m_folder.writeFile("multi.part2", parts[2]);

    EXPECT_EQ(readItem("multi.dat", u"<long"), longText);
    EXPECT_EQ(readItem("multi.dat", u"<end"), "end!");

    FileContainerStorage container(FileStorage::eLock_None);
    ASSERT_TRUE(container.open(FilePath(path("multi.dat")), IStorage::eMode_Read, 0, INT64_MAX));
    EXPECT_EQ(container.getPartCount(), 3);
    EXPECT_EQ(container.getPartName(2), u"multi.part2");
    EXPECT_EQ(container.getLogicalSize(), static_cast<s64>(whole.size()));
    int index = -1;
    s64 start = -1;
    // The first byte of the second part maps to index 1, starting at partSize.
    ASSERT_TRUE(container.locatePosition(static_cast<s64>(partSize), &index, &start));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(start, static_cast<s64>(partSize));
    // The logical end maps to the last part; one byte past it maps to none.
    ASSERT_TRUE(container.locatePosition(static_cast<s64>(whole.size()), &index, &start));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(container.locatePosition(static_cast<s64>(whole.size()) + 1, &index, &start));

    // Reading to the logical end reports the end; the exact end is a valid seek target.
    container.seek64(static_cast<s64>(whole.size()) - 10, IStorage::eWhence_Start);
    Bytes tail(10);
    EXPECT_EQ(container.read(tail.data(), 10), 10);
    // Reading exactly up to the end sets End, not Error.
    EXPECT_EQ(container.getState(), IStorage::eState_End);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.end() - 10));
    container.seek64(0, IStorage::eWhence_End);
    EXPECT_EQ(container.getState(), IStorage::eState_End);
    EXPECT_EQ(container.getPosition64(), static_cast<s64>(whole.size()));
    // A read at the end returns 0 and turns the state into Error.
    EXPECT_EQ(container.read(tail.data(), 1), 0);
    EXPECT_EQ(container.getState(), IStorage::eState_Error);
    container.seek64(static_cast<s64>(whole.size()) + 1, IStorage::eWhence_Start);
    EXPECT_EQ(container.getState(), IStorage::eState_Error);

    // The whole space in one read, across both boundaries.
    container.seek64(0, IStorage::eWhence_Start);
    Bytes all(whole.size());
    // One read that crosses both part boundaries must return the whole container unchanged.
    EXPECT_EQ(container.read64(all.data(), static_cast<s64>(all.size())),
              static_cast<s64>(all.size()));
    EXPECT_EQ(all, whole);

    // A missing last part: the container ends with the parts that exist.
    std::filesystem::remove(m_folder.native("multi.part2"));
    bool ok = true;
    readItem("multi.dat", u"<end", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(FileContainerTest, FilesThatAreNoContainersAndMissingFiles)
{
    m_folder.writeText("plain.dat", "just some text that is not a container at all");
    FileContainerStorage container(FileStorage::eLock_None);
    EXPECT_FALSE(isFileContainer(path("plain.dat"), nullptr));
    // A plain file is not a container, yet it opens without a subpath and shows no TOCs.
    EXPECT_TRUE(container.open(FilePath(path("plain.dat")), IStorage::eMode_Read, 0, INT64_MAX));
    EXPECT_TRUE(container.getTocs().empty());
    EXPECT_EQ(container.getInnermostItem(), nullptr);
    EXPECT_FALSE(
        container.open(FilePath(path("plain.dat", u"<a")), IStorage::eMode_Read, 0, INT64_MAX));
    // A subpath into a plain file fails with "open subpath" in the message, while a missing file
    // fails with the open itself.
    EXPECT_EQ(ascii(container.getLastError()),
              "Error: open failed - open subpath (new file: D:\\plain.dat, subpath: <a).");

    EXPECT_FALSE(
        container.open(FilePath(path("none.dat", u"<a")), IStorage::eMode_Read, 0, INT64_MAX));
    EXPECT_EQ(ascii(container.getLastError()),
              "Error: open failed (new file: D:\\none.dat, subpath: <a).");
    EXPECT_FALSE(container.isOpen());
    EXPECT_FALSE(fileExists(FilePath(path("none.dat", u"<a"))));
}

TEST_F(FileContainerTest, WritingMakesANewOnePartContainerWithItsPartBlock)
{
    const FileTypeRegistry::tBlock block = FileTypeRegistry::beginRegistration();
    FileType* dat = nullptr;
    // Registering "dat" gives the path a file type once updateFileType runs.
    FileTypeRegistry::registerFileType(&dat, u"Skin Pack", u"Skin Packs", u"dat");
    FileTypeRegistry::endRegistration(block);

    FilePath target(path("new.dat"));
    target.updateFileType();
    FileContainerStorage container(FileStorage::eLock_None);
    ASSERT_TRUE(container.open(target, IStorage::eMode_Write, 0, 1000));
    EXPECT_EQ(container.getMode(), IStorage::eMode_ReadWrite);
    // A write open reads and writes and sets flag 2, the flag that goes with the part block it
    // writes.
    EXPECT_EQ(container.getBlockFlags() & 2u, 2u);
    // The first 256 bytes are the part block the open wrote, so the TOC follows them.
    container.seek64(256, IStorage::eWhence_Start);
    tToc toc;
    toc.items = {item(u"hello", 1, "hello world")};
    const Bytes tocData = tocBytes(toc);
    EXPECT_EQ(container.write64(tocData.data(), static_cast<s64>(tocData.size())),
              static_cast<s64>(tocData.size()));
    container.close();

    const Bytes written = m_folder.readFile("new.dat");
    ASSERT_EQ(written.size(), 256 + tocData.size());
    EXPECT_EQ(std::string(written.begin(), written.begin() + 16), "/\\ QX FC MTD  /\\");
    EXPECT_EQ(get32(written, 132), 2u);
    EXPECT_EQ(get32(written, 144), 1u);
    EXPECT_EQ(readItem("new.dat", u"<hello"), "hello world");

    // Past the maximum part size the writing goes on in the next part file.
    FilePath split(path("split.dat"));
    split.updateFileType();
    // One small item gives a 491-byte TOC (160 + 2 * 160 + 11), so 747 bytes split into parts of
    // 300, 300 and 147.
    ASSERT_TRUE(container.open(split, IStorage::eMode_Write, 0, 300));
    container.seek64(256, IStorage::eWhence_Start);
    EXPECT_EQ(container.write64(tocData.data(), static_cast<s64>(tocData.size())),
              static_cast<s64>(tocData.size()));
    container.close();
    const std::size_t total = 256 + tocData.size();
    std::size_t sum = 0;
    for (const char* part : {"split.dat", "split.part1", "split.part2"})
    {
        const std::size_t size = std::filesystem::file_size(m_folder.native(part));
        EXPECT_EQ(size, std::min<std::size_t>(300, total - sum)) << part;
        sum += size;
    }
    EXPECT_EQ(sum, total);
    // Restores the registry to its state before this test's file type was added.
    FileTypeRegistry::revertRegistration(block);
}

TEST_F(FileContainerTest, AnEmptyItemExistsButCannotBeStreamed)
{
    tToc toc;
    toc.items = {item(u"full", 1, "x"), item(u"empty", 2, "")};
    m_folder.writeFile("e.dat", containerBytes({}, {toc}));
    EXPECT_TRUE(fileExists(FilePath(path("e.dat", u"<empty"))));
    EXPECT_EQ(getFileSize(FilePath(path("e.dat", u"<empty"))), 0);
    bool ok = true;
    readItem("e.dat", u"<empty", &ok);
    // An empty item exists with size 0, but no stream can be opened on it.
    EXPECT_FALSE(ok);
}
} // namespace
