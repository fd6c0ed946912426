// Damaged and hostile containers fail cleanly: every field is checked before it is used, so
// under the sanitizers none of these reads outside what was checked, allocates without bound or
// loops.
#include "ContainerFixture.h"

#include "qx/gp/FileSystem.h"

#include <functional>

using namespace QX::GP;
using namespace QXTest;

namespace
{
// One damage applied to the base container, and whether the top-level item and the nested item
// still open after it.
struct tCorruption
{
    const char* what;
    // Receives the bytes and the top-level TOC layouts; the nested offsets come through the
    // nestedStart capture.
    std::function<void(Bytes&, const std::vector<tTocLayout>&)> damage;
    bool topLevelOpens; // "<a" still opens
    bool nestedOpens;   // "<n<<1>" still opens
};

class CorruptContainerTest : public ContainerFixture
{
protected:
    // An MTD part block, a TOC with a mapping (a, b, n: n a nested container), and a second TOC.
    Bytes base(std::vector<tTocLayout>& layouts, std::vector<tTocLayout>& nestedLayouts,
               std::size_t& nestedStart)
    {
        tToc inner;
        inner.items = {item(u"one", 1, "nested one"), item(u"two", 2, "nested two")};
        // The nested container has no MTD blocks, so its TOC header is the first byte of the item
        // n.
        const Bytes nested = containerBytes({}, {inner}, &nestedLayouts);
        tToc first;
        first.withMapping = true;
        first.items = {item(u"a", 1, "item a"), item(u"n", 5, nested), item(u"b", 3, "item b")};
        tToc second;
        second.items = {item(u"c", 4, "item c")};
        Bytes bytes = containerBytes({tMtdBlock{}}, {first, second}, &layouts);
        // Item n follows item a's six bytes, "item a", in the first TOC's data area, so this is
        // where the nested TOC header starts.
        nestedStart = layouts[0].data + 6;
        return bytes;
    }
};

TEST_F(CorruptContainerTest, DamagedFieldsMakeTheOpenFailWithoutReadingOutsideTheFile)
{
    // Entry i of a TOC: its first byte.
    const auto entry = [](const tTocLayout& toc, std::size_t i) { return toc.entries + 160 * i; };
    std::size_t nestedStart = 0;
    // Items a, n and b have ids 1, 5 and 3, so the mapping holds ids 1, 3, 5: setting the first id
    // to 9 breaks their order, and index 3 equals the count. Entry 3 is the closing entry, and
    // offset 3 for b falls before n's offset 6. Parts and unknown MTD types still open, and a cut
    // in the second header leaves the first TOC usable. The nested data size of 30 exceeds its 20
    // bytes, and offset 40 lies inside the nested marker.
    const tCorruption cases[] = {
        {"nothing damaged", [](Bytes&, const auto&) {}, true, true},
        {"item count 0xFFFFFFFF",
         [](Bytes& b, const auto& l) { put32(b, l[0].header + 16, 0xFFFFFFFFu); }, false, false},
        {"item count one too many", [](Bytes& b, const auto& l) { put32(b, l[0].header + 16, 4); },
         false, false},
        {"data size 2^63 - 1",
         [](Bytes& b, const auto& l) { put64(b, l[0].header + 24, 0x7FFFFFFFFFFFFFFFull); }, false,
         false},
        {"data size 2^64 - 1", [](Bytes& b, const auto& l) { put64(b, l[1].header + 24, ~0ull); },
         false, false},
        {"offsets out of order", [&](Bytes& b, const auto& l) { put64(b, entry(l[0], 2), 3); },
         false, false},
        {"offset beyond the data", [&](Bytes& b, const auto& l) { put64(b, entry(l[1], 0), 1000); },
         false, false},
        {"closing entry before the last item",
         [&](Bytes& b, const auto& l) { put64(b, entry(l[0], 3), 2); }, false, false},
        {"mapping index beyond the count",
         [](Bytes& b, const auto& l) { put32(b, l[0].mapping, 3); }, false, false},
        {"mapping ids out of order", [](Bytes& b, const auto& l) { put32(b, l[0].mapping + 4, 9); },
         false, false},
        {"header fill damaged", [](Bytes& b, const auto& l) { put32(b, l[1].header + 8, 0); },
         false, false},
        {"header word 4 not zero", [](Bytes& b, const auto& l) { put32(b, l[0].header + 4, 1); },
         false, false},
        {"format word 1 on small entries",
         [](Bytes& b, const auto& l) { put32(b, l[0].header, 1); }, false, false},
        {"MTD skip beyond the file", [](Bytes& b, const auto&) { put32(b, 148, 0xFFFFFFFFu); },
         false, false},
        {"MTD skip into the TOC", [](Bytes& b, const auto&) { put32(b, 148, 20); }, false, false},
        {"declared parts that do not exist",
         [](Bytes& b, const auto&) { put32(b, 144, 0xFFFFFFFFu); }, true, true},
        {"unknown MTD block type", [](Bytes& b, const auto&) { put32(b, 132, 77); }, true, true},
        {"name without terminator",
         [&](Bytes& b, const auto& l)
         {
             // Overwrites every name byte of item a's entry, terminator slot included, so a can no
             // longer be found by name.
             for (std::size_t i = 32; i < 160; ++i)
                 b[entry(l[0], 0) + i] = 'A';
         },
         false, true},
        {"cut inside the first TOC's entries",
         [](Bytes& b, const auto& l) { b.resize(l[0].entries + 100); }, false, false},
        {"cut inside the last TOC's data", [](Bytes& b, const auto& l) { b.resize(l[1].end - 3); },
         false, false},
        {"cut inside the next header", [](Bytes& b, const auto& l) { b.resize(l[1].header + 100); },
         true, true},
        {"nested TOC larger than its item",
         [&](Bytes& b, const auto&) { put64(b, nestedStart + 24, 30); }, true, false},
        {"nested item count beyond its item",
         [&](Bytes& b, const auto&) { put32(b, nestedStart + 16, 1000); }, true, false},
        {"nested header marker damaged", [&](Bytes& b, const auto&) { b[nestedStart + 40] = 'X'; },
         true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<tTocLayout> layouts, nestedLayouts;
        // The damage changes the bytes in place, so each case starts from a freshly built
        // container.
        Bytes bytes = base(layouts, nestedLayouts, nestedStart);
        c.damage(bytes, layouts);
        m_folder.writeFile("bad.dat", bytes);

        bool ok = false;
        const std::string a = readItem("bad.dat", u"<a", &ok);
        EXPECT_EQ(ok, c.topLevelOpens);
        if (ok)
        {
            EXPECT_EQ(a, "item a");
        }
        const std::string one = readItem("bad.dat", u"<n<<1>", &ok);
        EXPECT_EQ(ok, c.nestedOpens);
        if (ok)
        {
            EXPECT_EQ(one, "nested one");
        }
        // Reaching a nested item by name must follow the same rule as the nested id lookup.
        EXPECT_EQ(fileExists(FilePath(path("bad.dat", u"<n<two"))), c.nestedOpens);
    }
}

TEST_F(CorruptContainerTest, AnUnterminatedNameEndsAtItsEntry)
{
    tToc toc;
    toc.items = {item(std::u16string(63, u'N'), 1, "long name")};
    Bytes bytes = containerBytes({}, {toc});
    // Fill the last character and the terminator too: the name is exactly the field.
    bytes[160 + 32 + 126] = 'N';
    bytes[160 + 32 + 127] = 0;
    m_folder.writeFile("name.dat", bytes);
    const std::u16string subpath = u"<" + std::u16string(64, u'N');
    bool ok = false;
    EXPECT_EQ(readItem("name.dat", subpath.c_str(), &ok), "long name");
    EXPECT_TRUE(ok);
}

TEST_F(CorruptContainerTest, AChainOfManyMtdBlocksEndsAtTheFilesEnd)
{
    Bytes bytes;
    // Two hundred type-9 blocks without skips, 256 bytes each, and nothing after them.
    for (int i = 0; i < 200; ++i)
    {
        tMtdBlock block;
        block.type = 9;
        const Bytes one = mtdBlock(block);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    m_folder.writeFile("mtd.dat", bytes);
    std::vector<FileContainerParser::tMtdBlock> blocks;
    EXPECT_TRUE(isFileContainer(path("mtd.dat"), &blocks));
    EXPECT_EQ(blocks.size(), 200u);
    FileContainerStorage container(FileStorage::eLock_None);
    // The blocks are all recognized, but no TOC follows them, so the open fails.
    EXPECT_FALSE(container.open(FilePath(path("mtd.dat")), IStorage::eMode_Read, 0, INT64_MAX));
    EXPECT_NE(ascii(container.getLastError()).find("integrity check"), std::string::npos);
}
} // namespace
