// Walking folders with file-type filters, recursion and links.
#include "testsupport/TempFolder.h"

#include "qx/gp/DirectoryIterator.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using namespace QX::GP;
using QXTest::TempFolder;

namespace
{
// Builds a small tree under a temporary folder on drive D, with hidden entries and a folder link
// pointing back at the root, then walks it with DirectoryIterator under different filters and
// flags. The walk helper turns each reported path into text relative to the root and can record
// depths, so tests compare plain lists. File types are registered in SetUp and removed in
// TearDown, because the type filters depend on them.
class DirectoryIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileTypeRegistry::registerBuiltInTypes();
        // The files are written out of name order, so results in name order show that the walk
        // sorts entries itself; names starting with a dot are hidden.
        for (const char* name :
             {"root/b.wav", "root/a.txt", "root/sub/c.wav", "root/sub/deeper/d.aif",
              "root/.hidden.wav", "root/.secret/e.wav", "root/z.mid"})
            m_folder.writeText(name, "x");
        // A link back up the tree: a walk that followed it would never end.
        std::filesystem::create_directory_symlink(m_folder.native("root"),
                                                  m_folder.native("root/sub/loop"));
    }
    void TearDown() override
    {
        FileTypeRegistry::unregisterBuiltInTypes();
        qxwin::resetDrives();
    }

    // A template, so that either a FileType or a FileTypeGroup can serve as the filter.
    template <class TFilter>
    std::vector<std::string> walk(const TFilter* filter, int flags,
                                  std::vector<int>* depths = nullptr)
    {
        DirectoryIterator iterator(filter, FilePath(String(m_folder.windows("root")) + u"\\"),
                                   flags);
        std::vector<std::string> found;
        FilePath entry;
        int depth = 0;
        // The cap of 100 ends a walk that would otherwise never stop, such as one that followed
        // the link.
        while (iterator.next(entry, &depth) && found.size() < 100)
        {
            // Relative to the root, folders with their trailing separator.
            std::string text = QXTest::ascii(entry.getFullPath()).substr(8);
            found.push_back(text);
            if (depths)
                depths->push_back(depth);
        }
        return found;
    }

    const FileType* type(const char16_t* extension)
    {
        return FileTypeRegistry::findByExtension(extension);
    }

    TempFolder m_folder{u'D'};
};

TEST_F(DirectoryIteratorTest, ARecursiveWalkReportsEachFolderBeforeItsContentsAndSkipsHiddenOnes)
{
    std::vector<int> depths;
    const std::vector<std::string> found =
        walk(FileTypeRegistry::getUnknownType(), DirectoryIterator::eFlag_Recurse, &depths);
    const std::vector<std::string> expected = {"a.txt",       "b.wav",         "sub\\",
                                               "sub\\c.wav",  "sub\\deeper\\", "sub\\deeper\\d.aif",
                                               "sub\\loop\\", "z.mid"};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(depths, (std::vector<int>{1, 1, 2, 2, 3, 3, 2, 1}));
}

TEST_F(DirectoryIteratorTest, FiltersAdmitTheirOwnEntries)
{
    const FileTypeGroup* wavGroup = type(u"wav")->getGroup();
    EXPECT_EQ(walk(type(u"wav"), DirectoryIterator::eFlag_Recurse),
              (std::vector<std::string>{"b.wav", "sub\\c.wav"}));
    EXPECT_EQ(walk(wavGroup, DirectoryIterator::eFlag_Recurse),
              (std::vector<std::string>{"b.wav", "sub\\c.wav"}));
    // Only folders pass the directory type, and the link counts as one.
    EXPECT_EQ(walk(FileTypeRegistry::getDirectoryType(), DirectoryIterator::eFlag_Recurse),
              (std::vector<std::string>{"sub\\", "sub\\deeper\\", "sub\\loop\\"}));
    EXPECT_EQ(walk(FileTypeRegistry::getAllFilesGroup(), 0),
              (std::vector<std::string>{"a.txt", "b.wav", "sub\\", "z.mid"}));
    EXPECT_EQ(walk(type(u"wav"), 0), (std::vector<std::string>{"b.wav"}));

    const FileType* audio = nullptr;
    // Found by its display name rather than by an extension.
    for (const FileType* candidate : FileTypeRegistry::getTypes())
    {
        if (candidate->getName() == u"Audio File")
            audio = candidate;
    }
    ASSERT_NE(audio, nullptr);
    // It admits the wav and aif files but not z.mid.
    EXPECT_EQ(walk(audio, DirectoryIterator::eFlag_Recurse),
              (std::vector<std::string>{"b.wav", "sub\\c.wav", "sub\\deeper\\d.aif"}));
}

TEST_F(DirectoryIteratorTest, AMissingRootEndsTheWalkAtOnce)
{
    DirectoryIterator iterator(FileTypeRegistry::getUnknownType(), FilePath(u"D:\\missing\\"),
                               DirectoryIterator::eFlag_Recurse);
    FilePath entry;
    EXPECT_FALSE(iterator.next(entry));
    // Once the walk has ended, a second call stays false.
    EXPECT_FALSE(iterator.next(entry));
}

TEST_F(DirectoryIteratorTest, FilesOfAWalkCarryTheirTypes)
{
    DirectoryIterator iterator(type(u"wav"), FilePath(String(m_folder.windows("root")) + u"\\"), 0);
    FilePath entry;
    // With a wav filter the first entry is b.wav, which arrives with its type already set and the
    // file kind.
    ASSERT_TRUE(iterator.next(entry));
    EXPECT_EQ(entry.getFileType(), type(u"wav"));
    EXPECT_EQ(entry.getKind(), FilePath::eKind_File);
}
} // namespace
