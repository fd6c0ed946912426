// The manuals of the Help menu: the "pdf" files of the Documentation folder beside the program,
// in listing order, at most twenty, with the file type registered only while they are listed.
#include "cplapp/DocumentList.h"

#include "testsupport/TempFolder.h"

#include "qx/gp/FileType.h"
#include "qx/gp/Init.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
using QX::GP::FilePath;
using QX::GP::FileTypeRegistry;

// Every test initializes the GP library again and gets its own temporary folder as drive T, so the
// expected paths can be spelled out exactly, as in "T:\prog\Documentation\".
class DocumentListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so no listing is attempted
        // without the library.
        ASSERT_TRUE(QX::GP::init(0x51584350u, u"Test", QX::GP::kVersion, 0x000F0001));
    }
    // exit pairs with the init in SetUp, so the next test's init starts from nothing.
    void TearDown() override { QX::GP::exit(); }

    // The program file need not exist: most tests never write it, and the listing still finds the
    // folder beside it.
    FilePath programFile() const { return FilePath(m_drive.windows("prog/qorx4cpl.exe")); }

    // The names of the listed files, with their extensions.
    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        // Each call runs a fresh find, so the fixture's checks on every result repeat for every
        // listing.
        for (const FilePath& document : ControlPanelDocuments::find(programFile()))
        {
            // No result keeps a file type, which fits the pdf type being registered only while
            // find runs.
            EXPECT_EQ(document.getFileType(), nullptr);
            // getDirectory(true) ends in a backslash, so the expected folder is given with one
            // added.
            EXPECT_EQ(document.getDirectory(true), m_drive.windows("prog/Documentation") + u"\\");
            // The names are made ASCII so they can be compared with the plain strings of the
            // cases.
            names.push_back(QXTest::ascii(document.getFileName(true)));
        }
        return names;
    }

    void addFile(const std::string& name) const
    {
        // writeText makes the missing folders on the way, which is how "folder.pdf/inner.pdf"
        // becomes a folder whose own name ends in ".pdf".
        m_drive.writeText("prog/Documentation/" + name, "%PDF-1.4\n");
    }

    QXTest::TempFolder m_drive{u'T'};
};

TEST_F(DocumentListTest, TheFolderIsDocumentationBesideTheProgram)
{
    // The full path of a folder ends in a backslash.
    EXPECT_EQ(ControlPanelDocuments::getFolder(programFile()).getFullPath(),
              u"T:\\prog\\Documentation\\");
}

TEST_F(DocumentListTest, OnlyTheFolderspdfFilesAreListedInListingOrder)
{
    // Each case gives the files written and the names expected back, in the expected order.
    const struct
    {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> listed;
    } cases[] = {
        {"two manuals and a text",
         {"Manual.pdf", "Quick Start.pdf", "readme.txt"},
         {"Manual.pdf", "Quick Start.pdf"}},
        {"extensions in any case", {"b.PDF", "a.Pdf", "c.pdfx", "d.pd"}, {"a.Pdf", "b.PDF"}},
        {"folders and their contents stay out",
         {"folder.pdf/inner.pdf", "sub/deep.pdf", "top.pdf"},
         {"top.pdf"}},
        {"no manuals", {"notes.txt"}, {}},
    };
    // Each case builds the folder from scratch and removes it afterwards, so no file reaches the
    // next case.
    for (const auto& entry : cases)
    {
        m_drive.makeFolder("prog/Documentation");
        for (const std::string& file : entry.files)
            addFile(file);
        // The order is by name, not by creation: "b.PDF" is written before "a.Pdf" but listed
        // after it. The extension must be exactly "pdf" in any case, so "c.pdfx" and "d.pd" are
        // left out, a folder named "folder.pdf" is left out, and subfolders are not searched.
        EXPECT_EQ(listedNames(), entry.listed) << entry.name;
        std::filesystem::remove_all(m_drive.native("prog/Documentation"));
    }
}

TEST_F(DocumentListTest, WithoutTheFolderThereAreNoManuals)
{
    // The program is there but the folder is not.
    m_drive.writeText("prog/qorx4cpl.exe", "");
    EXPECT_TRUE(listedNames().empty());
    // A file of that name is no folder.
    m_drive.writeText("prog/Documentation", "");
    EXPECT_TRUE(listedNames().empty());
}

TEST_F(DocumentListTest, AtMostTwentyManualsAreListed)
{
    // Twenty-five files are written, one more than five past the limit.
    for (int index = 1; index <= 25; ++index)
    {
        char name[32];
        // The zero in %02d keeps the order by name equal to the numeric order: "manual10.pdf"
        // comes after "manual09.pdf", where "manual10" would otherwise sort before "manual2".
        std::snprintf(name, sizeof name, "manual%02d.pdf", index);
        addFile(name);
    }
    const std::vector<std::string> names = listedNames();
    // Together with the first and last names, this shows kMaxDocuments is 20 and that the cut
    // keeps the first twenty in listing order, dropping manual21 to manual25.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(ControlPanelDocuments::kMaxDocuments));
    EXPECT_EQ(names.front(), "manual01.pdf");
    // With twenty documents, the check below pins kFirstCommand at 40005, since 40005 + 20 - 1 =
    // 40024.
    EXPECT_EQ(names.back(), "manual20.pdf");
    // The last manual's command stays below the menus' next one.
    EXPECT_EQ(ControlPanelDocuments::kFirstCommand + ControlPanelDocuments::kMaxDocuments - 1,
              40024);
}

TEST_F(DocumentListTest, ThePdfTypeIsRegisteredOnlyWhileListing)
{
    addFile("Manual.pdf");
    // The counts are taken before find, so the comparisons after it show that nothing registered
    // during the listing is left behind.
    const int types = FileTypeRegistry::getTypeCount();
    const int groups = FileTypeRegistry::getGroupCount();
    ASSERT_EQ(ControlPanelDocuments::find(programFile()).size(), 1u);
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), types);
    EXPECT_EQ(FileTypeRegistry::getGroupCount(), groups);
    // Once find returns, the "pdf" extension again resolves to the unknown type.
    EXPECT_EQ(FileTypeRegistry::findByExtension(u"pdf"), FileTypeRegistry::getUnknownType());
    // And again: a second listing registers and reverts its own.
    EXPECT_EQ(ControlPanelDocuments::find(programFile()).size(), 1u);
    // The second find starts from the same counts, so it cannot be relying on a type left from the
    // first.
    EXPECT_EQ(FileTypeRegistry::getTypeCount(), types);
}
} // namespace
