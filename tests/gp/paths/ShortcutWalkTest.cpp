// Walks that resolve shortcuts: shell-link files written here byte by byte (to a file, to a
// folder, to a missing target, with and without link information, cut short in each section,
// with sizes that lie) and what a walk reports for them under each combination of flags.
#include "testsupport/TempFolder.h"

#include "qx/gp/DirectoryIterator.h"

#include "win/ComInit.h"
#include "win/ErrorMode.h"
#include "win/ShellLink.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace QX::GP;
using QXTest::TempFolder;

namespace
{
// Little-endian bytes, written one by one.
class ByteWriter
{
public:
    void u8(unsigned value) { m_bytes.push_back(static_cast<unsigned char>(value)); }
    void u16(unsigned value)
    {
        u8(value & 0xFF);
        u8((value >> 8) & 0xFF);
    }
    void u32(unsigned long value)
    {
        u16(value & 0xFFFF);
        u16((value >> 16) & 0xFFFF);
    }
    void u64(unsigned long long value)
    {
        u32(value & 0xFFFFFFFFu);
        u32(value >> 32);
    }
    void ansiZ(const std::string& text)
    {
        for (char c : text)
            u8(static_cast<unsigned char>(c));
        u8(0);
    }
    void utf16Z(const std::u16string& text)
    {
        for (char16_t c : text)
            u16(c);
        u16(0);
    }
    void put32At(std::size_t offset, unsigned long value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
    std::size_t size() const { return m_bytes.size(); }
    std::vector<unsigned char>& bytes() { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

struct tLinkLayout
{
    bool idList = true;
    std::optional<std::string> localBasePath; // link information with this path
    std::string commonPathSuffix;
    std::optional<std::u16string> unicodeBasePath; // a header of 0x24 with UTF-16 copies
    std::u16string name = u"A shortcut";
    bool extraData = true;
    bool wrongClass = false;
};

// Where each section of a written link begins.
struct tSections
{
    std::size_t idList = 0;
    std::size_t linkInfo = 0;
    std::size_t strings = 0;
    std::size_t extraData = 0;
};

std::vector<unsigned char> writeLink(const tLinkLayout& layout, tSections* sections = nullptr)
{
    ByteWriter out;
    DWORD flags = 0x80; // IsUnicode
    if (layout.idList)
        flags |= 0x1;
    if (layout.localBasePath)
        flags |= 0x2;
    if (!layout.name.empty())
        flags |= 0x4;

    out.u32(0x4C);
    // {00021401-0000-0000-C000-000000000046}, its first three fields little-endian
    const unsigned char classId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    for (unsigned char b : classId)
        out.u8(layout.wrongClass && b == 0x14 ? 0x15 : b);
    out.u32(flags);
    out.u32(0x20); // attributes
    out.u64(0);    // creation, access and write times
    out.u64(0);
    out.u64(0);
    out.u32(1234); // target size
    out.u32(0);    // icon index
    out.u32(1);    // show normally
    out.u16(0);    // hot key
    out.u16(0);
    out.u32(0);
    out.u32(0);

    tSections at;
    at.idList = out.size();
    if (layout.idList)
    {
        out.u16(20 + 2); // one item of 20 bytes and the terminator
        out.u16(20);
        for (int i = 0; i < 18; ++i)
            out.u8(0x1F + i);
        out.u16(0);
    }

    at.linkInfo = out.size();
    if (layout.localBasePath)
    {
        const std::size_t start = out.size();
        const bool unicode = layout.unicodeBasePath.has_value();
        const unsigned headerSize = unicode ? 0x24 : 0x1C;
        const unsigned volumeOffset = headerSize;
        const unsigned volumeSize = 0x11; // four words and an empty label
        const unsigned baseOffset = volumeOffset + volumeSize;
        const unsigned suffixOffset =
            baseOffset + static_cast<unsigned>(layout.localBasePath->size()) + 1;
        const unsigned unicodeBaseOffset =
            suffixOffset + static_cast<unsigned>(layout.commonPathSuffix.size()) + 1;
        const unsigned unicodeSuffixOffset =
            unicode
                ? unicodeBaseOffset + 2 * static_cast<unsigned>(layout.unicodeBasePath->size()) + 2
                : 0;
        out.u32(0); // the size, filled in below
        out.u32(headerSize);
        out.u32(0x1); // volume id and local base path
        out.u32(volumeOffset);
        out.u32(baseOffset);
        out.u32(0); // no network part
        out.u32(suffixOffset);
        if (unicode)
        {
            out.u32(unicodeBaseOffset);
            out.u32(unicodeSuffixOffset);
        }
        out.u32(volumeSize);
        out.u32(3); // a fixed drive
        out.u32(0x1234ABCD);
        out.u32(0x10);
        out.u8(0);
        out.ansiZ(*layout.localBasePath);
        out.ansiZ(layout.commonPathSuffix);
        if (unicode)
        {
            out.utf16Z(*layout.unicodeBasePath);
            out.utf16Z(
                std::u16string(layout.commonPathSuffix.begin(), layout.commonPathSuffix.end()));
        }
        out.put32At(start, static_cast<unsigned long>(out.size() - start));
    }

    at.strings = out.size();
    if (!layout.name.empty())
    {
        out.u16(static_cast<unsigned>(layout.name.size()));
        for (char16_t c : layout.name)
            out.u16(c);
    }

    at.extraData = out.size();
    if (layout.extraData)
    {
        out.u32(12); // a block of an unknown kind
        out.u32(0xA0000099u);
        out.u32(7);
        out.u32(0); // the terminal block
    }
    if (sections)
        *sections = at;
    return out.bytes();
}

std::vector<unsigned char> cutAt(std::vector<unsigned char> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

class ShortcutWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileTypeRegistry::registerBuiltInTypes();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_folder.writeText("targets/song.wav", "RIFF");
        m_folder.writeText("targets/music/inside.wav", "RIFF");
        m_folder.writeText("walk/plain.txt", "x");

        const std::string targets = "W:\\targets\\";
        // A link with link information to a path; the other parts as tLinkLayout has them.
        auto linkTo = [](const std::string& path)
        {
            tLinkLayout layout;
            layout.localBasePath = path;
            return layout;
        };
        tSections s;
        const std::vector<unsigned char> toFile = writeLink(linkTo(targets + "song.wav"), &s);
        m_folder.writeFile("walk/file.lnk", toFile);
        tLinkLayout withSuffix = linkTo(targets);
        withSuffix.commonPathSuffix = "song.wav";
        withSuffix.extraData = false;
        m_folder.writeFile("walk/UPPER.LNK", writeLink(withSuffix));
        tLinkLayout toFolder = linkTo(targets + "wrong");
        toFolder.unicodeBasePath = u"W:\\targets\\music";
        m_folder.writeFile("walk/folder.lnk", writeLink(toFolder));
        m_folder.writeFile("walk/missing.lnk", writeLink(linkTo(targets + "gone.wav")));
        tLinkLayout noInfo;
        noInfo.name.clear();
        m_folder.writeFile("walk/noinfo.lnk", writeLink(noInfo));
        tLinkLayout noIdList = linkTo(targets + "song.wav");
        noIdList.idList = false;
        m_folder.writeFile("walk/noidlist.lnk", writeLink(noIdList));
        tLinkLayout wrongClass = linkTo(targets + "song.wav");
        wrongClass.wrongClass = true;
        m_folder.writeFile("walk/wrongclass.lnk", writeLink(wrongClass));
        // Cut short in each section; cut exactly before the extra data it still reads.
        m_folder.writeFile("walk/cut-header.lnk", cutAt(toFile, 0x40));
        m_folder.writeFile("walk/cut-idlist.lnk", cutAt(toFile, s.idList + 9));
        m_folder.writeFile("walk/cut-linkinfo.lnk", cutAt(toFile, s.linkInfo + 0x30));
        m_folder.writeFile("walk/cut-strings.lnk", cutAt(toFile, s.strings + 5));
        m_folder.writeFile("walk/cut-extra.lnk", cutAt(toFile, s.extraData + 6));
        m_folder.writeFile("walk/end-before-extra.lnk", cutAt(toFile, s.extraData));
        // Sizes that lie: an item list longer than its items, link information longer than the
        // file, a string longer than the file.
        std::vector<unsigned char> lyingList = toFile;
        lyingList[s.idList] += 4;
        m_folder.writeFile("walk/lying-idlist.lnk", lyingList);
        std::vector<unsigned char> lyingInfo = toFile;
        lyingInfo[s.linkInfo + 1] = 0x40;
        m_folder.writeFile("walk/lying-linkinfo.lnk", lyingInfo);
        std::vector<unsigned char> lyingString = toFile;
        lyingString[s.strings + 1] = 0x7F;
        m_folder.writeFile("walk/lying-string.lnk", lyingString);
        qxwin::takeShellLinkResolveCalls();
    }
    void TearDown() override
    {
        CoUninitialize();
        FileTypeRegistry::unregisterBuiltInTypes();
    }

    // Each entry relative to the walked folder's drive, with its nested path after " <- ".
    template <class TFilter> std::vector<std::string> walk(const TFilter* filter, int flags)
    {
        DirectoryIterator iterator(filter, FilePath(u"W:\\walk\\"), flags);
        std::vector<std::string> found;
        FilePath entry;
        while (iterator.next(entry) && found.size() < 100)
        {
            std::string text = QXTest::ascii(entry.getFullPath());
            if (const FilePath* nested = entry.getNestedPath())
                text += " <- " + QXTest::ascii(nested->getFullPath());
            found.push_back(text);
        }
        return found;
    }

    TempFolder m_folder{u'W'};
};

// Every shortcut as the file it is: what a walk reports without resolving.
const std::vector<std::string> kUnresolved = {
    "W:\\walk\\cut-extra.lnk",      "W:\\walk\\cut-header.lnk",   "W:\\walk\\cut-idlist.lnk",
    "W:\\walk\\cut-linkinfo.lnk",   "W:\\walk\\cut-strings.lnk",  "W:\\walk\\end-before-extra.lnk",
    "W:\\walk\\file.lnk",           "W:\\walk\\folder.lnk",       "W:\\walk\\lying-idlist.lnk",
    "W:\\walk\\lying-linkinfo.lnk", "W:\\walk\\lying-string.lnk", "W:\\walk\\missing.lnk",
    "W:\\walk\\noidlist.lnk",       "W:\\walk\\noinfo.lnk",       "W:\\walk\\plain.txt",
    "W:\\walk\\UPPER.LNK",          "W:\\walk\\wrongclass.lnk"};

const std::vector<std::string> kResolved = {
    "W:\\walk\\cut-extra.lnk",
    "W:\\walk\\cut-header.lnk",
    "W:\\walk\\cut-idlist.lnk",
    "W:\\walk\\cut-linkinfo.lnk",
    "W:\\walk\\cut-strings.lnk",
    "W:\\targets\\song.wav <- W:\\walk\\end-before-extra.lnk",
    "W:\\targets\\song.wav <- W:\\walk\\file.lnk",
    "W:\\targets\\music\\ <- W:\\walk\\folder.lnk",
    "W:\\walk\\lying-idlist.lnk",
    "W:\\walk\\lying-linkinfo.lnk",
    "W:\\walk\\lying-string.lnk",
    "W:\\walk\\missing.lnk",
    "W:\\targets\\song.wav <- W:\\walk\\noidlist.lnk",
    "W:\\walk\\noinfo.lnk",
    "W:\\walk\\plain.txt",
    "W:\\targets\\song.wav <- W:\\walk\\UPPER.LNK",
    "W:\\walk\\wrongclass.lnk"};

TEST_F(ShortcutWalkTest, EachFlagCombinationReportsTheShortcutsOrTheirTargets)
{
    using It = DirectoryIterator;
    struct tCase
    {
        int flags;
        const std::vector<std::string>* expected;
    };
    const tCase cases[] = {
        {0, &kUnresolved},
        {It::eFlag_Recurse, &kUnresolved},
        {It::eFlag_ResolveShortcutsSilently, &kUnresolved},
        {It::eFlag_ResolveShortcuts, &kResolved},
        {It::eFlag_ResolveShortcuts | It::eFlag_ResolveShortcutsSilently, &kResolved},
        // A folder reached through a shortcut is never entered.
        {It::eFlag_ResolveShortcuts | It::eFlag_Recurse, &kResolved},
        {It::eFlag_ResolveShortcuts | It::eFlag_ResolveShortcutsSilently | It::eFlag_Recurse,
         &kResolved},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(walk(FileTypeRegistry::getUnknownType(), c.flags), *c.expected);
        const auto calls = qxwin::takeShellLinkResolveCalls();
        // Only the files that load as shortcuts get as far as Resolve: the six with a
        // complete form and the one without link information, which has no target here.
        if (c.flags & It::eFlag_ResolveShortcuts)
        {
            EXPECT_EQ(calls.size(), 7u);
        }
        else
        {
            EXPECT_TRUE(calls.empty());
        }
        // Silently: no user interface and the system's boxes off; otherwise both allowed.
        const bool silently = c.flags & It::eFlag_ResolveShortcutsSilently;
        for (const auto& call : calls)
        {
            EXPECT_EQ(call.window, nullptr);
            EXPECT_EQ(call.flags, silently ? SLR_NO_UI : 0u);
            EXPECT_EQ(call.threadErrorMode,
                      silently ? SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX : 0u);
        }
    }
}

TEST_F(ShortcutWalkTest, ResolvedTargetsPassTheFilterByTheirOwnType)
{
    const FileType* wav = FileTypeRegistry::findByExtension(u"wav");
    EXPECT_EQ(walk(wav, DirectoryIterator::eFlag_ResolveShortcuts),
              (std::vector<std::string>{"W:\\targets\\song.wav <- W:\\walk\\end-before-extra.lnk",
                                        "W:\\targets\\song.wav <- W:\\walk\\file.lnk",
                                        "W:\\targets\\song.wav <- W:\\walk\\noidlist.lnk",
                                        "W:\\targets\\song.wav <- W:\\walk\\UPPER.LNK"}));
    EXPECT_EQ(walk(FileTypeRegistry::getDirectoryType(), DirectoryIterator::eFlag_ResolveShortcuts),
              (std::vector<std::string>{"W:\\targets\\music\\ <- W:\\walk\\folder.lnk"}));

    DirectoryIterator iterator(wav, FilePath(u"W:\\walk\\"),
                               DirectoryIterator::eFlag_ResolveShortcuts);
    FilePath entry;
    ASSERT_TRUE(iterator.next(entry));
    EXPECT_EQ(entry.getFileType(), wav);
    EXPECT_TRUE(entry.isFile());
    ASSERT_NE(entry.getNestedPath(), nullptr);
    EXPECT_TRUE(entry.getNestedPath()->isFile());
}

TEST_F(ShortcutWalkTest, TheWalkKeepsItsOwnErrorModeAroundEachResolution)
{
    DWORD before = 0;
    SetThreadErrorMode(SEM_NOGPFAULTERRORBOX, &before);
    DirectoryIterator iterator(FileTypeRegistry::getUnknownType(), FilePath(u"W:\\walk\\"),
                               DirectoryIterator::eFlag_ResolveShortcuts);
    FilePath entry;
    while (iterator.next(entry))
        EXPECT_EQ(GetThreadErrorMode(), SEM_NOGPFAULTERRORBOX);
    SetThreadErrorMode(before, nullptr);
}

TEST_F(ShortcutWalkTest, WithoutComNoShortcutResolves)
{
    CoUninitialize();
    EXPECT_EQ(walk(FileTypeRegistry::getUnknownType(), DirectoryIterator::eFlag_ResolveShortcuts),
              kUnresolved);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}
} // namespace
