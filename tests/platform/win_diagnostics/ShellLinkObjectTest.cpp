// The shell-link object: created through COM without a registry entry, loading a link with
// 8-bit strings, answering its parts, and resolving only a target that exists.
#include "testsupport/TempFolder.h"

#include "win/ComCreation.h"
#include "win/ComInit.h"
#include "win/Errors.h"
#include "win/ShellLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Appends value in little-endian order, taking bytes bytes and dropping higher ones. For example,
// put(out, 0x1C, 4) appends 1C 00 00 00.
void put(std::vector<unsigned char>& out, unsigned long value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

// A link without an item-id list, with link information and two 8-bit strings.
std::vector<unsigned char> ansiLink(const std::string& target)
{
    std::vector<unsigned char> out;
    put(out, 0x4C, 4);
    const unsigned char classId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    out.insert(out.end(), classId, classId + 16);
    put(out, 0x2 | 0x4 | 0x20, 4); // link info, name, arguments; 8-bit strings
    // Pads the fixed header with zeros up to 0x4C bytes, so the fields below sit at their set
    // offsets.
    out.resize(0x4C, 0);
    out[0x3C] = 7;    // show minimised
    out[0x40] = 0x41; // hot key
    // Marks where the link-information block begins; its size is unknown until the block is
    // complete.
    const std::size_t start = out.size();
    put(out, 0, 4); // size, below
    put(out, 0x1C, 4);
    put(out, 1, 4);
    put(out, 0x1C, 4);                            // volume id
    put(out, 0x1C + 0x11, 4);                     // local base path
    put(out, 0, 4);                               // no network part
    // Points one byte past the target's terminator, where the extra zero pushed below forms the
    // empty suffix.
    put(out, 0x1C + 0x11 + target.size() + 1, 4); // common path suffix (empty)
    // These four 4-byte values and the single zero byte after them make up the 0x11 bytes added to
    // the offsets above.
    put(out, 0x11, 4);
    put(out, 3, 4);
    put(out, 0, 4);
    put(out, 0x10, 4);
    out.push_back(0);
    out.insert(out.end(), target.begin(), target.end());
    out.push_back(0);
    out.push_back(0);
    // Writes the finished block's length back into the four placeholder bytes at its start.
    const unsigned long size = static_cast<unsigned long>(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + i] = static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
    // Each string is a 2-byte character count followed by its 8-bit characters, in the order name,
    // then arguments.
    for (const std::string text : {"Name", "-x 1"})
    {
        put(out, static_cast<unsigned long>(text.size()), 2);
        out.insert(out.end(), text.begin(), text.end());
    }
    // Four zero bytes close the link after its strings.
    put(out, 0, 4);
    return out;
}

class ShellLinkObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Balanced by CoUninitialize in TearDown.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&m_link)),
                  S_OK);
        // Both interfaces belong to one object, so a Load through m_file sets what m_link answers.
        ASSERT_EQ(m_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&m_file)),
                  S_OK);
    }
    void TearDown() override
    {
        // Either pointer can still be null when an ASSERT in SetUp stopped early.
        if (m_file)
            m_file->Release();
        if (m_link)
            m_link->Release();
        CoUninitialize();
    }

    QXTest::TempFolder m_folder{u'S'};
    IShellLinkW* m_link = nullptr;
    IPersistFile* m_file = nullptr;
};

TEST_F(ShellLinkObjectTest, AnswersThePartsOfALinkWithEightBitStrings)
{
    m_folder.writeText("target.txt", "x");
    // The target is written with the drive letter S, given to m_folder, so it names the target.txt
    // created above.
    m_folder.writeFile("a.lnk", ansiLink("S:\\target.txt"));
    ASSERT_EQ(m_file->Load(m_folder.windows("a.lnk").c_str(), STGM_READ), S_OK);

    WCHAR text[MAX_PATH] = {};
    EXPECT_EQ(m_link->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_EQ(std::u16string(text), u"S:\\target.txt");
    // A capacity of 4 keeps three characters plus the terminator, which gives "S:\\".
    EXPECT_EQ(m_link->GetPath(text, 4, nullptr, 0), S_OK);
    EXPECT_EQ(std::u16string(text), u"S:\\");
    EXPECT_EQ(m_link->GetDescription(text, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(text), u"Name");
    EXPECT_EQ(m_link->GetArguments(text, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(text), u"-x 1");
    int show = 0;
    WORD hotKey = 0;
    EXPECT_EQ(m_link->GetShowCmd(&show), S_OK);
    EXPECT_EQ(show, 7);
    EXPECT_EQ(m_link->GetHotkey(&hotKey), S_OK);
    EXPECT_EQ(hotKey, 0x41);
    EXPECT_EQ(m_link->Resolve(nullptr, SLR_NO_UI), S_OK);
    CLSID classId{};
    EXPECT_EQ(m_file->GetClassID(&classId), S_OK);
    EXPECT_TRUE(classId == CLSID_ShellLink);
    // The loaded link is read-only here; changing its path answers E_NOTIMPL.
    EXPECT_EQ(m_link->SetPath(u"S:\\other"), E_NOTIMPL);
}

TEST_F(ShellLinkObjectTest, MissingTargetsAndFilesAreReported)
{
    // Resolve before any Load fails with E_FAIL rather than a file error.
    EXPECT_EQ(m_link->Resolve(nullptr, SLR_NO_UI), E_FAIL); // nothing loaded
    m_folder.writeFile("gone.lnk", ansiLink("S:\\gone.txt"));
    ASSERT_EQ(m_file->Load(m_folder.windows("gone.lnk").c_str(), STGM_READ), S_OK);
    // The link loads even though its target is missing; only Resolve reports that.
    EXPECT_EQ(m_link->Resolve(nullptr, SLR_NO_UI), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A drive the table does not have holds nothing.
    m_folder.writeFile("nodrive.lnk", ansiLink("Q:\\target.txt"));
    ASSERT_EQ(m_file->Load(m_folder.windows("nodrive.lnk").c_str(), STGM_READ), S_OK);
    EXPECT_EQ(m_link->Resolve(nullptr, SLR_NO_UI), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A missing link file fails Load with ERROR_FILE_NOT_FOUND as an HRESULT.
    EXPECT_EQ(m_file->Load(m_folder.windows("none.lnk").c_str(), STGM_READ),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The file is long enough for a header, so E_FAIL below comes from its contents rather than
    // its length.
    m_folder.writeText("text.lnk", "not a link at all, though long enough to hold a header ....."
                                   "...................................");
    EXPECT_EQ(m_file->Load(m_folder.windows("text.lnk").c_str(), STGM_READ), E_FAIL);
}
} // namespace
